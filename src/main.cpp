#include "app/sharedstate.h"
#include "app/startup.h"
#include "platform/clock.h"
#include "platform/filechooser.h"
#include "platform/fonts.h"
#include "platform/printing.h"
#include "platform/prompts.h"
#include "platform/random.h"
#include "platform/translations.h"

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
    program.start();
    return application.exec();
}
