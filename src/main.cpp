#include "app/commandline.h"
#include "app/exitwhenpainted.h"
#include "app/startup.h"
#include "graph/graphwindow.h"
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

#include <cstdint>
#include <memory>
#include <optional>

int main(int argc, char* argv[]) {
    if (const std::optional<int> status = esp::app::answerHelpOrVersion(argc, argv))
        return *status;

    QApplication application(argc, argv);
    // Qt has taken its own options (-platform, -style, ...) out of what remains.
    const esp::app::CommandLine commandLine =
        esp::app::parseCommandLine(QApplication::arguments().mid(1));
    if (commandLine.action != esp::app::CommandLine::Action::Run)
        return esp::app::printCommandLineAnswer(commandLine);
    esp::platform::installFontSubstitutes();
    // Message boxes, file dialogs and tooltips in the windows' own family: one Japanese font
    // for everything the program shows, and no second font to load.
    QApplication::setFont(esp::platform::formFont(QApplication::font().pointSizeF()));
    esp::platform::installToolkitTranslations();

    esp::results::Session session;
    // Runs that must repeat exactly (scripts/windows-smoke.sh compares a run on Windows with one
    // on Linux): ESP_RANDOM_SEED fixes the draws, ESP_CLOCK_AT (ISO 8601) stops the wall clock.
    std::unique_ptr<esp::platform::Clock> clockSource;
    if (const QString at = qEnvironmentVariable("ESP_CLOCK_AT"); !at.isEmpty())
        clockSource = std::make_unique<esp::platform::StoppedWallClock>(
            QDateTime::fromString(at, Qt::ISODate));
    else
        clockSource = std::make_unique<esp::platform::SystemClock>();
    std::unique_ptr<esp::platform::RandomSource> randomSource;
    if (bool seeded = false; qEnvironmentVariableIntValue("ESP_RANDOM_SEED", &seeded), seeded)
        randomSource = std::make_unique<esp::platform::SeededRandom>(
            static_cast<std::uint32_t>(qEnvironmentVariableIntValue("ESP_RANDOM_SEED")));
    else
        randomSource = std::make_unique<esp::platform::SystemRandom>();
    esp::platform::Clock& clock = *clockSource;
    esp::platform::RandomSource& random = *randomSource;
    esp::platform::MessageBoxPrompts prompts;
    esp::platform::DialogFileChooser chooser;
    esp::platform::SystemPrintTarget printer(prompts, chooser);
    // Every scored trial is journaled in the user's data folder, in a file named after the start.
    esp::trial::TrialJournal journal(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation), clock.now());
    esp::app::Program program(session, clock, random, prompts, chooser, printer, journal);
    program.start();
    const bool fileShown = !commandLine.file.isEmpty() && program.showResultsFile(commandLine.file);
    if (!qEnvironmentVariableIsEmpty("ESP_QUIT_WHEN_SHOWN")) // bench/startup.sh, bench/bigfile.sh
        new esp::app::ExitWhenPainted(fileShown ? static_cast<QWidget*>(&program.graphWindow())
                                                : &program.trialWindow());
    return application.exec();
}
