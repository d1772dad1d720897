#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace esp::app {

// For timing start-up (bench/startup.sh, bench/bigfile.sh): ends the process as soon as `window`
// has been painted once. The program and the bare Qt program it is compared with stop the same
// way. It skips the usual teardown (tens of milliseconds), which would otherwise be timed as
// start-up. It prints "painted <the window's object name>", so a script can tell which window it
// timed (with a file that cannot be read, the trial window instead of the graph window).
class ExitWhenPainted : public QObject {
public:
    explicit ExitWhenPainted(QWidget* window) : QObject(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            std::printf("painted %s\n", qPrintable(watched->objectName()));
            std::fflush(stdout);
            // The frame is flushed by the time the timer runs.
            QTimer::singleShot(0, qApp, [] { std::_Exit(0); });
        }
        return false;
    }
};

} // namespace esp::app
