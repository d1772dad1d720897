#include "app/sharedstate.h"
#include "app/startup.h"
#include "platform/clock.h"
#include "platform/fonts.h"
#include "platform/prompts.h"
#include "platform/random.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    esp::platform::installFontSubstitutes();

    esp::app::SharedState shared;
    esp::platform::SystemClock clock;
    esp::platform::SystemRandom random;
    esp::platform::MessageBoxPrompts prompts;
    esp::app::Program program(shared, clock, random, prompts);
    program.start();
    return application.exec();
}
