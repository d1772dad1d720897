#include "app/sharedstate.h"
#include "app/startup.h"
#include "platform/clock.h"
#include "platform/filechooser.h"
#include "platform/fonts.h"
#include "platform/printing.h"
#include "platform/prompts.h"
#include "platform/random.h"
#include "platform/translations.h"
#include "trial/trialwindow.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {

// With ESP_QUIT_WHEN_SHOWN set, the program ends as soon as the trial window has been painted
// once, so that bench/startup.sh can time start-up and read its peak memory; bench/bareqt.cpp
// stops its empty window the same way. It ends without the usual teardown (tens of
// milliseconds), which would otherwise be timed as start-up.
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
    esp::platform::installFontSubstitutes();
    esp::platform::installToolkitTranslations();

    esp::app::SharedState shared;
    esp::platform::SystemClock clock;
    esp::platform::SystemRandom random;
    esp::platform::MessageBoxPrompts prompts;
    esp::platform::DialogFileChooser chooser;
    esp::platform::SystemPrintTarget printer(prompts, chooser);
    esp::app::Program program(shared, clock, random, prompts, chooser, printer);
    if (!qEnvironmentVariableIsEmpty("ESP_QUIT_WHEN_SHOWN"))
        new ExitWhenPainted(&program.trialWindow());
    program.start();
    return application.exec();
}
