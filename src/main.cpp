#include "app/exitwhenpainted.h"
#include "app/startup.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/translations.h"
#include "platform/widgets/filechooser.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/printing.h"
#include "platform/widgets/prompts.h"
#include "results/session.h"
#include "trial/journal.h"
#include "trial/trialwindow.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    esp::platform::installFontSubstitutes();
    esp::platform::installToolkitTranslations();

    esp::results::Session session;
    esp::platform::SystemClock clock;
    esp::platform::SystemRandom random;
    esp::platform::MessageBoxPrompts prompts;
    esp::platform::DialogFileChooser chooser;
    esp::platform::SystemPrintTarget printer(prompts, chooser);
    // Every scored trial is journaled in the user's data folder, in a file named after the start.
    esp::trial::TrialJournal journal(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation), clock.now());
    esp::app::Program program(session, clock, random, prompts, chooser, printer, journal);
    if (!qEnvironmentVariableIsEmpty("ESP_QUIT_WHEN_SHOWN")) // bench/startup.sh
        new esp::app::ExitWhenPainted(&program.trialWindow());
    program.start();
    return application.exec();
}
