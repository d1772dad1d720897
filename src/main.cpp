#include "app/exitwhenpainted.h"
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
    if (!qEnvironmentVariableIsEmpty("ESP_QUIT_WHEN_SHOWN")) // bench/startup.sh
        new esp::app::ExitWhenPainted(&program.trialWindow());
    program.start();
    return application.exec();
}
