// Fairness of the trial window's targets: runs many real trials, each answered at a random
// moment, and checks that odd ("×") and even ("○") targets come up equally often.

#include "offscreen.h"

#include "platform/clock.h"
#include "platform/random.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/prompts.h"
#include "platform/widgets/textbox.h"
#include "run/runmodel.h"
#include "trial/scoring.h"
#include "windows/trialcontrols.h"
#include "windows/trialwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using esp::platform::TextBox;
using namespace esp::trial;

// Every reading is a second past the last, so the pause after each trial ends at once.
class InstantPauseClock final : public esp::platform::Clock {
public:
    double monotonicSeconds() override { return m_seconds += 1.0; }
    QDateTime now() override { return QDateTime::currentDateTime(); }
    void rest() override {}

private:
    double m_seconds = 0;
};

template <typename T> T* child(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        std::fprintf(stderr, "espfairness: no control %s\n", name);
    return found;
}

// Distance of a share from one half, in standard errors of a fair coin over n trials.
double standardErrorsFromHalf(double share, long n) {
    return (share - 0.5) / std::sqrt(0.25 / n);
}

} // namespace

int main(int argc, char* argv[]) {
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
    parser.process(application);
    bool ok = false;
    const long trials = parser.value(trialsOption).toLong(&ok);
    if (!ok || trials <= 0) {
        std::fprintf(stderr, "espfairness: --trials needs a positive number\n");
        return 2;
    }

    InstantPauseClock clock;
    esp::platform::SystemRandom random;
    esp::platform::MessageBoxPrompts prompts; // never asked: nothing is saved
    esp::run::RunModel model(clock, random, prompts);
    esp::trial::TrialWindow window(model);
    window.show();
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
        const bool guessOdd = rng->bounded(2) == 1;
        QPushButton* response = guessOdd ? cross : circle;
        bool responded = false;
        // Real time, not the fake clock: the answer lands somewhere in the flicker.
        QTimer::singleShot(rng->bounded(5, 51), Qt::PreciseTimer, response, [&responded, response] {
            responded = true;
            QTest::mouseClick(response, Qt::LeftButton);
        });
        // Returns once the whole trial, scoring and pause included, has run.
        QTest::mouseClick(start, Qt::LeftButton);
        if (!responded || window.isTrialUnderWay()) {
            std::fprintf(stderr, "espfairness: trial %ld did not run to its end\n", trial);
            return 1;
        }

        const bool oddTarget = symbolBox->text() == esp::trial::kMissMark;
        const long counter = counterBox->text().toLong();
        oddTargets += oddTarget;
        hits += guessOdd == oddTarget;
        parityMismatches += (counter % 2 == 1) != oddTarget;
        counterSum += counter;
        counterMin = std::min(counterMin, counter);
        counterMax = std::max(counterMax, counter);

        if (trial % 1000 == 0)
            std::fprintf(stderr, "%ld trials, %.0f s\n", trial, elapsed.elapsed() / 1000.0);
    }

    const double oddShare = static_cast<double>(oddTargets) / trials;
    const double hitRate = static_cast<double>(hits) / trials;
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
    return fair && parityMismatches == 0 ? 0 : 1;
}
