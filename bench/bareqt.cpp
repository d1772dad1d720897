// A bare Qt program: one empty window and nothing of ours. bench/startup.sh compares the
// program's start-up time and peak memory with this one's.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {

// The same switch as in src/main.cpp, so that both programs stop at the same moment: the
// first paint of their window after it was shown, without the teardown.
class ExitWhenPainted : public QObject {
public:
    explicit ExitWhenPainted(QWidget* window) : QObject(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // The frame is flushed by the time the timer runs.
            QTimer::singleShot(0, qApp, [] { std::_Exit(0); });
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    if (!qEnvironmentVariableIsEmpty("ESP_QUIT_WHEN_SHOWN"))
        new ExitWhenPainted(&window);
    window.show();
    return application.exec();
}
