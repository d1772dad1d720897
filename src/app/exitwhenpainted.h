#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <utility>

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

// Runs `then` once, after `window` has been painted for the first time: work that must not slow
// the window's start-up.
template <typename Then> void whenPainted(QWidget* window, Then then) {
    class Watch : public QObject {
    public:
        Watch(QWidget* watched, Then work) : QObject(watched), m_then(std::move(work)) {
            watched->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                watched->removeEventFilter(this);
                QTimer::singleShot(0, this, [this] {
                    m_then();
                    deleteLater();
                });
            }
            return false;
        }

    private:
        Then m_then;
    };
    new Watch(window, std::move(then));
}

} // namespace esp::app
