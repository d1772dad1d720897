#include "app/commandline.h"
#include "app/exitwhenpainted.h"
#include "app/startup.h"
#include "graph/graphwindow.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/translations.h"
#include "platform/widgets/filechooser.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/printing.h"
#include "platform/widgets/programicon.h"
#include "platform/widgets/prompts.h"
#include "results/session.h"
#include "trial/journal.h"
#include "trial/trialwindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    const esp::app::CommandLine commandLine = esp::app::readCommandLine(argc, argv);
    if (commandLine.action != esp::app::CommandLine::Action::Run)
        return esp::app::printCommandLineAnswer(commandLine);

    // Qt gets none of the arguments: its own options (-reverse, -style, ...) are not the
    // program's, and a file named like one must open as a file.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    esp::platform::installProgramIcon();
    esp::platform::installFontSubstitutes();
    // Message boxes, file dialogs and tooltips in the windows' own family: one Japanese font
    // for everything the program shows, and no second font to load.
    QApplication::setFont(esp::platform::formFont(QApplication::font().pointSizeF()));
    esp::platform::installToolkitTranslations();

    esp::results::Session session;
    esp::platform::SystemClock clock;
    esp::platform::SystemRandom random;
    esp::platform::MessageBoxPrompts prompts;
    esp::platform::DialogFileChooser chooser;
    esp::platform::SystemPrintTarget printer(prompts, chooser);
    // Every scored trial is journaled in the user's data folder, in a file named after the start.
    esp::trial::TrialJournal journal(esp::platform::userDataFolder(QStringLiteral("esptest")),
                                     clock.now());
    esp::app::Program program(session, clock, random, prompts, chooser, printer, journal);
    program.start();
    const bool fileShown = !commandLine.file.isEmpty() && program.showResultsFile(commandLine.file);
    if (!qEnvironmentVariableIsEmpty("ESP_QUIT_WHEN_SHOWN")) // bench/startup.sh, bench/bigfile.sh
        new esp::app::ExitWhenPainted(fileShown ? static_cast<QWidget*>(&program.graphWindow())
                                                : &program.trialWindow());
    return application.exec();
}
