#include "app/commandline.h"
#include "app/exitwhenpainted.h"
#include "app/software.h"
#include "app/startup.h"
#include "app/startuptext.h"
#include "deposit/address.h"
#include "deposit/labclient.h"
#include "journal/journalwriter.h"
#include "messages/plantext.h"
#include "plan/studyplan.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/translations.h"
#include "platform/widgets/filechooser.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/oncepainted.h"
#include "platform/widgets/printing.h"
#include "platform/widgets/programicon.h"
#include "platform/widgets/prompts.h"
#include "run/runmodel.h"
#include "windows/graphwindow.h"
#include "windows/runtext.h"
#include "windows/trialwindow.h"

#include <QApplication>
#include <QRandomGenerator>

#include <memory>
#include <optional>

namespace {

// A run's id: 128 random bits from the system, in hexadecimal, so that journals of different
// runs and stations never share one.
QString newRunId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString id;
    for (const quint32 word : words)
        id += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return id;
}

} // namespace

int main(int argc, char* argv[]) {
    // A stream closed at start (`2>&-`) would hand its number to the journal, and Qt's warnings
    // would go into it.
    esp::platform::claimStandardStreams();
    const esp::app::CommandLine commandLine = esp::app::readCommandLine(argc, argv);
    if (commandLine.action != esp::app::CommandLine::Action::Run)
        return esp::app::printCommandLineAnswer(commandLine);

    // Qt gets none of the arguments: its own options (-reverse, -style, ...) are not the
    // program's, and a file named like one must open as a file.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    esp::platform::installFontSubstitutes();
    // Message boxes, file dialogs and tooltips in the windows' own family: one Japanese font
    // for everything the program shows, and no second font to load.
    QApplication::setFont(esp::platform::formFont(QApplication::font().pointSizeF()));
    esp::platform::installToolkitTranslations();

    // Runs that must repeat exactly (scripts/windows-check.sh compares a run on Windows with one
    // on Linux): a fixed seed, a stopped clock. The journal's run row names them.
    const esp::app::TestSettings testSettings = esp::app::readTestSettings();
    std::unique_ptr<esp::platform::Clock> clockSource;
    if (testSettings.clockAt.isValid())
        clockSource = std::make_unique<esp::platform::StoppedWallClock>(testSettings.clockAt);
    else
        clockSource = std::make_unique<esp::platform::SystemClock>();
    std::unique_ptr<esp::platform::RandomSource> randomSource;
    if (testSettings.randomSeed)
        randomSource = std::make_unique<esp::platform::SeededRandom>(*testSettings.randomSeed);
    else
        randomSource = std::make_unique<esp::platform::SystemRandom>();
    // The program's name for its journal; the executable is hashed once the window is up.
    esp::app::SoftwareIdentity software(esp::app::SoftwareIdentity::runningExecutable(),
                                        testSettings.text());
    esp::platform::Clock& clock = *clockSource;
    esp::platform::RandomSource& random = *randomSource;
    esp::platform::MessageBoxPrompts prompts;
    esp::platform::DialogFileChooser chooser;
    esp::platform::SystemPrintTarget printer(chooser);
    std::optional<esp::plan::StudyPlan> plan;
    if (!commandLine.plan.isEmpty()) {
        esp::plan::PlanReading reading = esp::plan::readPlan(commandLine.plan);
        if (!reading.plan) {
            // Trials run under no plan would look planned to nobody; better not to start.
            prompts.inform(esp::messages::planTitle(),
                           esp::messages::planProblemText(reading.problem));
            return 1;
        }
        plan = std::move(reading.plan);
    }
    // The lab server named on the command line, or else by the plan.
    const QString server = !commandLine.deposit.isEmpty() ? commandLine.deposit
                           : plan                         ? plan->deposit
                                                          : QString();
    // The lab client is loaded only now that a server is named: a run that deposits nothing never
    // loads libpq and what it brings.
    esp::deposit::LabClient* lab = nullptr;
    if (!server.isEmpty()) {
        const esp::deposit::LabClientLoading loading = esp::deposit::loadLabClient();
        if (!loading.client) {
            // A study that asks for its trials to be deposited must not run without it.
            prompts.inform(esp::app::labTitle(), esp::app::labClientMissing(loading));
            return 1;
        }
        lab = loading.client;
        // An address libpq cannot read, or one holding a password, is refused before the first
        // trial.
        if (const esp::deposit::AddressFault fault = lab->checkAddress(server);
            fault != esp::deposit::AddressFault::None) {
            prompts.inform(esp::app::labTitle(), esp::deposit::addressFaultText(fault));
            return 1;
        }
    }

    // Every scored trial is journaled in the user's data folder, in a file named after the start.
    const QString data = esp::platform::userDataFolder(QStringLiteral("esptest"));
    esp::journal::JournalWriter journal(data, clock.now());
    std::unique_ptr<esp::deposit::StationDeposit> depositor;
    if (lab) {
        esp::deposit::DepositOptions options;
        options.server = server;
        options.recordFolder = data + QStringLiteral("/deposit");
        depositor = lab->depositor(options);
    }
    esp::run::RunModel model(clock, random, &journal, newRunId());
    model.nameSoftware([&software] { return software.value(); });
    if (plan)
        model.followPlan(*plan);
    if (depositor) {
        model.depositTo(*depositor);
        depositor->start(); // earlier runs' rows first, then this run's as they are written
    }
    esp::app::Program program(model, prompts, chooser, printer);
    program.start();
    esp::platform::installProgramIconOncePainted(&program.trialWindow());
    const bool fileShown = !commandLine.file.isEmpty() && program.showResultsFile(commandLine.file);
    if (!qEnvironmentVariableIsEmpty("ESP_QUIT_WHEN_SHOWN")) // bench/startup.sh, bench/bigfile.sh
        new esp::app::ExitWhenPainted(fileShown ? static_cast<QWidget*>(&program.graphWindow())
                                                : &program.trialWindow());
    else
        esp::platform::oncePainted(&program.trialWindow(), [&software] { software.start(); });
    const int status = QApplication::exec();
    // Rows the journal could not write yet get a last chance; any left are reported.
    if (const std::optional<esp::run::UnwrittenRows> unwritten = model.finish())
        prompts.inform(esp::windows::journalTitle(), esp::windows::unwrittenRowsText(*unwritten));
    return status;
}
