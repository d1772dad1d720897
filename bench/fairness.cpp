// Fairness of the trial window's targets: runs many real trials, each answered at a random
// moment, and checks that odd ("×") and even ("○") targets come up equally often.
// With --deposit live or --deposit silent, the trials are journaled and deposited as a station
// does, to a lab server of its own or to one that never answers: neither may change the figures.

#include "offscreen.h"
#include "quietprompts.h"

#include "journal/journalwriter.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/prompts.h"
#include "platform/widgets/textbox.h"
#include "run/runmodel.h"
#include "run/trialengine.h"
#include "support/fakes.h"
#include "support/trialplay.h"
#include "trial/scoring.h"
#include "windows/trialcontrols.h"
#include "windows/trialwindow.h"

#ifdef ESP_HAVE_DEPOSIT
#include "deposit/depositor.h"
#include "support/chainedjournal.h"
#include "support/labserver.h"
#include "support/silentserver.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

using esp::platform::TextBox;
using namespace esp::trial;
using namespace esp::windows;

// Looks up a control by its object name and reports a missing one on stderr, returning null; main
// checks all six lookups together before any trial runs, so one missing control stops the bench
// with exit code 1.
template <typename T> T* child(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        std::fprintf(stderr, "espfairness: no control %s\n", name);
    return found;
}

// Distance of a share from one half, in standard errors of a fair coin over n trials.
double standardErrorsFromHalf(double share, long n) {
    // The standard error of a fair coin's share over n trials is sqrt(0.25 / n). For n = 10000
    // that is 0.005, so a share of 0.51 lies +2.00 standard errors from one half.
    return (share - 0.5) / std::sqrt(0.25 / n);
}

} // namespace

int main(int argc, char* argv[]) {
    // This must run before the QApplication below is constructed, because the platform is chosen
    // when the application object is created.
    useOffscreenPlatformByDefault();
    QApplication application(argc, argv);
    esp::platform::installFontSubstitutes();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Runs real trials answered at random moments and reports the share of "
                       "odd targets."));
    parser.addHelpOption();
    const QCommandLineOption trialsOption(QStringLiteral("trials"),
                                          QStringLiteral("Number of trials (default 10000)."),
                                          QStringLiteral("N"), QStringLiteral("10000"));
    parser.addOption(trialsOption);
    const QCommandLineOption depositOption(
        QStringLiteral("deposit"),
        QStringLiteral("Journal and deposit every trial: \"live\" to a lab server of its own, "
                       "\"silent\" to one that never answers."),
        QStringLiteral("SERVER"));
    parser.addOption(depositOption);
    parser.process(application);
    bool ok = false;
    const long trials = parser.value(trialsOption).toLong(&ok);
    // A non-numeric value fails toLong and leaves ok false; zero and negative counts are also
    // refused. Argument errors exit with 2, setup failures with 1.
    if (!ok || trials <= 0) {
        std::fprintf(stderr, "espfairness: --trials needs a positive number\n");
        return 2;
    }

    esp::test::InstantPauseClock clock; // the pause after each trial ends at once
    esp::platform::SystemRandom random;
    QuietPrompts prompts; // nothing is saved
    // The temporary folder holds the journal and the depositor's records. It is removed when main
    // returns.
    QTemporaryDir data;
    std::unique_ptr<esp::journal::JournalWriter> journal;
    QString runId; // only a journal needs one
    const QString deposit = parser.value(depositOption);
#ifdef ESP_HAVE_DEPOSIT
    std::unique_ptr<esp::test::LabServer> lab;
    std::unique_ptr<esp::test::SilentServer> silent;
    std::unique_ptr<esp::deposit::Depositor> depositor;
    // A journal, a depositor and a run id exist only when --deposit is given. Otherwise the model
    // below receives a null journal and an empty run id.
    if (!deposit.isEmpty()) {
        esp::deposit::DepositOptions options;
        if (deposit == QStringLiteral("live")) {
            lab = std::make_unique<esp::test::LabServer>();
            // A live lab server that failed to start counts as a setup failure (exit code 1), not
            // as a bad argument.
            if (!lab->running()) {
                std::fprintf(stderr, "espfairness: no lab server (scripts/lab-server.sh)\n");
                return 1;
            }
            options.server = lab->stationUrl();
        } else if (deposit == QStringLiteral("silent")) {
            silent = std::make_unique<esp::test::SilentServer>();
            options.server = silent->address();
        } else {
            std::fprintf(stderr, "espfairness: --deposit is live or silent\n");
            return 2;
        }
        options.recordFolder = data.filePath(QStringLiteral("deposit"));
        depositor = std::make_unique<esp::deposit::Depositor>(options);
        journal = std::make_unique<esp::journal::JournalWriter>(data.path(), clock.now());
        runId = esp::test::newRunId();
    }
#else
    if (!deposit.isEmpty()) {
        std::fprintf(stderr, "espfairness: built without the lab server\n");
        return 2;
    }
#endif
    esp::run::RunModel model(clock, random, journal.get(), runId);
#ifdef ESP_HAVE_DEPOSIT
    // The model is attached to the depositor first, and only then is the depositor started.
    if (depositor) {
        model.depositTo(*depositor);
        depositor->start();
    }
#endif
    esp::windows::TrialWindow window(model, prompts);
    window.show();
    // The bench simulates mouse clicks on the window's buttons, so it waits until the window is
    // exposed.
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "espfairness: the trial window was never exposed\n");
        return 1;
    }

    auto* start = child<QPushButton>(window, kStartButton);
    auto* cross = child<QPushButton>(window, kCrossButton);
    auto* circle = child<QPushButton>(window, kCircleButton);
    TextBox* symbolBox = TextBox::of(child<QWidget>(window, kSymbolBox));
    TextBox* counterBox = TextBox::of(child<QWidget>(window, kCounterBox));
    TextBox* trialCountBox = TextBox::of(child<QWidget>(window, kTrialCountBox));
    if (!start || !cross || !circle || !symbolBox || !counterBox || !trialCountBox)
        return 1;

    // Guesses and answer delays come from Qt's global generator. This keeps them apart from the
    // random source handed to the model.
    QRandomGenerator* rng = QRandomGenerator::global();
    long oddTargets = 0;
    long hits = 0;
    long parityMismatches = 0; // the final counter's parity disagrees with the target shown
    double counterSum = 0;
    long counterMin = std::numeric_limits<long>::max();
    long counterMax = 0;
    QElapsedTimer elapsed;
    elapsed.start();

    for (long trial = 1; trial <= trials; ++trial) {
        // Each trial guesses at random: an odd guess presses the cross button, an even guess
        // presses the circle button.
        const bool guessOdd = rng->bounded(2) == 1;
        QPushButton* response = guessOdd ? cross : circle;
        bool responded = false;
        // Real time, not the fake clock: the answer lands somewhere in the flicker.
        QTimer::singleShot(rng->bounded(5, 51), Qt::PreciseTimer, response, [&responded, response] {
            responded = true;
            QTest::mouseClick(response, Qt::LeftButton);
        });
        esp::test::TrialPlay play;
        play.start = [start] { QTest::mouseClick(start, Qt::LeftButton); };
        // Returns once the whole trial, scoring and pause included, has run.
        const bool played = esp::test::playTrial(model.engine(), play);
        // A trial is counted only when playTrial reports it played, the queued click has fired,
        // and the window shows no trial under way. Any other outcome ends the bench with exit code
        // 1.
        if (!played || !responded || window.isTrialUnderWay()) {
            std::fprintf(stderr, "espfairness: trial %ld did not run to its end\n", trial);
            return 1;
        }

        // The target is read from the symbol box after the trial ends: a box showing kMissMark
        // counts as an odd target, and anything else counts as even.
        const bool oddTarget = symbolBox->text() == esp::trial::kMissMark;
        const long counter = counterBox->text().toLong();
        oddTargets += oddTarget;
        // A hit is a guess whose parity equals the target's parity. Guesses are drawn apart from
        // the model, so the hit rate should also stay near one half.
        hits += guessOdd == oddTarget;
        // The final counter's parity must match the target. For example, a counter of 37 shown
        // with an even target adds one mismatch.
        parityMismatches += (counter % 2 == 1) != oddTarget;
        counterSum += counter;
        counterMin = std::min(counterMin, counter);
        counterMax = std::max(counterMax, counter);

        // Progress goes to stderr every 1000 trials, which leaves stdout for the report alone.
        if (trial % 1000 == 0)
            std::fprintf(stderr, "%ld trials, %.0f s\n", trial, elapsed.elapsed() / 1000.0);
    }

    const double oddShare = static_cast<double>(oddTargets) / trials;
    const double hitRate = static_cast<double>(hits) / trials;
    // The band is a fixed ±0.015 whatever the trial count. With the default 10000 trials this is
    // three standard errors; with 1000 trials it is under one.
    const bool fair = std::abs(oddShare - 0.5) <= 0.015;
    std::printf("trials                %ld (trial-count box: %s)\n", trials,
                qPrintable(trialCountBox->text()));
    std::printf(
        "odd-target share      %.4f  (%+.2f standard errors from 0.5; band 0.5 ± 0.015: %s)\n",
        oddShare, standardErrorsFromHalf(oddShare, trials), fair ? "inside" : "OUTSIDE");
    std::printf("hit rate              %.4f  (%+.2f standard errors from 0.5)\n", hitRate,
                standardErrorsFromHalf(hitRate, trials));
    std::printf("final counter         mean %.1f, min %ld, max %ld; parity mismatches %ld\n",
                counterSum / trials, counterMin, counterMax, parityMismatches);
    std::printf("wall time             %.1f s\n", elapsed.elapsed() / 1000.0);
#ifdef ESP_HAVE_DEPOSIT
    if (depositor) {
        // The backlog is read before waiting, so the report shows the rows still waiting at the
        // last trial. The depositor then gets up to a minute to finish.
        const qint64 waiting = depositor->status().waiting;
        const bool deposited = depositor->waitUntilDeposited(std::chrono::seconds(60));
        std::printf("deposit (%s)         %lld rows waiting at the last trial; %s\n",
                    qPrintable(deposit), static_cast<long long>(waiting),
                    deposited ? "all deposited within a minute after"
                              : "rows still waiting a minute after");
    }
#endif
    // Only the odd-target band and the parity check decide the exit code. The hit rate and the
    // deposit outcome are printed but not enforced.
    return fair && parityMismatches == 0 ? 0 : 1;
}
