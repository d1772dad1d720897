// The trial engine without any window: what it says, in order, for sequences of presses, dialogs
// and closes, and the trials the run scores from them. The clock is a fake one that moves 0.25 s
// at each reading, so pauses take no real time and measured reaction times are exact.

#include "run/runmodel.h"
#include "run/trialengine.h"
#include "support/fakes.h"
#include "support/qtprinters.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using esp::run::TrialEngine;
using esp::trial::Response;
using Phase = TrialEngine::Phase;

namespace {

class EngineRun {
public:
    EngineRun() : m_model(m_clock, m_random) {
        TrialEngine& engine = m_model.engine();
        QObject::connect(&engine, &TrialEngine::symbolShown, &engine,
                         [this](const QString& symbol) { m_log << symbol; });
        QObject::connect(&engine, &TrialEngine::counterShown, &engine,
                         [this](qint16 counter) { m_log << QString::number(counter); });
        QObject::connect(&engine, &TrialEngine::responded, &engine,
                         [this](Response response, const std::optional<QString>& hits) {
                             m_log << QStringLiteral("responded %1 %2")
                                          .arg(esp::trial::guessLetter(response),
                                               hits.value_or(QStringLiteral("-")));
                         });
        QObject::connect(&engine, &TrialEngine::trialScored, &engine,
                         [this] { m_log << QStringLiteral("scored"); });
        QObject::connect(&engine, &TrialEngine::trialEnded, &engine,
                         [this] { m_log << QStringLiteral("ended"); });
    }

    TrialEngine& engine() { return m_model.engine(); }

    // Runs the event loop until the engine is in `phase`.
    void until(Phase phase) {
        const QDeadlineTimer deadline(10'000);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (engine().phase() == phase || deadline.hasExpired())
                loop.quit();
        });
        poll.start(0);
        loop.exec();
        ASSERT_EQ(engine().phase(), phase);
    }
    // Runs the event loop for `ms` milliseconds of real time.
    static void wait(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Each scored trial: guess, target, counter, shown and measured reaction time.
    QStringList trials() const {
        QStringList trials;
        for (const esp::run::Trial& trial : m_model.trials())
            trials << QStringLiteral("%1%2 at %3, %4 s shown, %5 ms")
                          .arg(trial.guessLetter(), trial.target)
                          .arg(trial.counter)
                          .arg(double(trial.shownReaction))
                          .arg(trial.measuredReactionMs);
        return trials;
    }

    esp::test::FakeClock m_clock;
    esp::test::FakeRandom m_random; // 0.7: the counter starts at 1, the first cycle shows 2
    esp::run::RunModel m_model;
    QStringList m_log;
};

using Step = std::function<void(EngineRun&)>;

// The test's own actions, in the log beside what the engine says.
// A press is logged before what it sets off; one that is refused sets off nothing.
Step start() {
    return [](EngineRun& run) {
        run.m_log << QStringLiteral("Start");
        if (!run.engine().start())
            run.m_log.last() += QStringLiteral(" refused");
    };
}
Step press(Response response) {
    return [response](EngineRun& run) {
        run.m_log << esp::trial::guessLetter(response);
        if (!run.engine().respond(response))
            run.m_log.last() += QStringLiteral(" refused");
    };
}
Step until(Phase phase) {
    return [phase](EngineRun& run) { run.until(phase); };
}
Step dialog(bool up) {
    return [up](EngineRun& run) {
        run.m_log << (up ? QStringLiteral("dialog up") : QStringLiteral("dialog gone"));
        run.engine().setDialogUp(up);
    };
}
Step stop() {
    return [](EngineRun& run) {
        run.m_log << QStringLiteral("closed");
        run.engine().stop();
    };
}
// Real time passes (the reaction timer would tick twice in it), and the clock moves on.
Step aWhile(double clockSeconds) {
    return [clockSeconds](EngineRun& run) {
        run.m_clock.m_seconds += clockSeconds;
        EngineRun::wait(100);
    };
}

const QStringList kCycle2 = {"×", "○", "2"}; // the first cycle, after a draw above one half

QStringList operator+(QStringList list, const char* item) {
    list << QString::fromUtf8(item);
    return list;
}
QStringList operator+(const char* item, const QStringList& list) {
    return QStringList{QString::fromUtf8(item)} + list;
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    QStringList log;    // the test's actions and what the engine said, in order
    QStringList trials; // as the run scored them
    int trialsBegun;    // draws of the random source
};

TEST(TrialEngine, WhatItSaysAndScores) {
    const Case cases[] = {
        {"a response in the first cycle",
         {start(), press(Response::Circle), until(Phase::Idle)},
         "Start" + kCycle2 + "o" + "responded o 1" + "scored" + "ended",
         {"oo at 2, 0 s shown, 250 ms"},
         1},
        {"responses while no cycle waits are refused: idle, a second one, in the pause",
         {press(Response::Circle), start(), press(Response::Cross), press(Response::Circle),
          until(Phase::Pause), press(Response::Circle), until(Phase::Idle), press(Response::Cross)},
         QStringList{"o refused", "Start"} + kCycle2 + "x" + "responded x 1" + "o refused" +
             "scored" + "o refused" + "ended" + "x refused",
         {"xo at 2, 0 s shown, 250 ms"},
         1},
        {"Start during a cycle and during the pause is refused; after it, a new trial",
         {start(), start(), press(Response::Cross), until(Phase::Pause), start(),
          until(Phase::Idle), start(), press(Response::Circle), until(Phase::Idle)},
         "Start" + kCycle2 + "Start refused" + "x" + "responded x 1" + "scored" + "Start refused" +
             "ended" + "Start" + kCycle2 + "o" + "responded o 1" + "scored" + "ended",
         {"xo at 2, 0 s shown, 250 ms", "oo at 2, 0 s shown, 250 ms"},
         2},
        {"closed while a cycle waits: nothing scored, and the next Start works",
         {start(), stop(), start(), press(Response::Circle), until(Phase::Idle)},
         "Start" + kCycle2 + "closed" + "ended" + "Start" + kCycle2 + "o" + "responded o 1" +
             "scored" + "ended",
         {"oo at 2, 0 s shown, 250 ms"},
         2},
        {"closed after the response, before its scoring: the answer is kept",
         {start(), press(Response::Cross), stop()},
         "Start" + kCycle2 + "x" + "responded x 1" + "closed" + "scored" + "ended",
         {"xo at 2, 0 s shown, 250 ms"},
         1},
        {"closed during the pause: the trial stays scored",
         {start(), press(Response::Circle), until(Phase::Pause), stop()},
         "Start" + kCycle2 + "o" + "responded o 1" + "scored" + "closed" + "ended",
         {"oo at 2, 0 s shown, 250 ms"},
         1},
        // Start reads the clock at 0, the dialog at 0.25, its end at 4.5 (after 4 s more), the
        // response at 4.75: 0.5 s of reaction time, the 4.25 s under the dialog left out. Real
        // time under the dialog neither ticks nor cycles.
        {"a dialog mid-trial: no cycle, no tick, no measured time under it",
         {start(), dialog(true), aWhile(4), dialog(false), press(Response::Circle),
          until(Phase::Idle)},
         "Start" + kCycle2 + "dialog up" + "dialog gone" + "o" + "responded o 1" + "scored" +
             "ended",
         {"oo at 2, 0 s shown, 500 ms"},
         1},
        {"a dialog over the pause: the trial ends once it has gone",
         {start(), press(Response::Circle), until(Phase::Pause), dialog(true), aWhile(5),
          dialog(false)},
         "Start" + kCycle2 + "o" + "responded o 1" + "scored" + "dialog up" + "dialog gone" +
             "ended",
         {"oo at 2, 0 s shown, 250 ms"},
         1},
        {"a dialog between the response and its scoring holds the scoring",
         {start(), press(Response::Cross), dialog(true), aWhile(0), dialog(false),
          until(Phase::Idle)},
         "Start" + kCycle2 + "x" + "responded x 1" + "dialog up" + "dialog gone" + "scored" +
             "ended",
         {"xo at 2, 0 s shown, 250 ms"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run;
        for (const Step& step : c.steps)
            step(run);
        EXPECT_EQ(run.m_log, c.log);
        EXPECT_EQ(run.trials(), c.trials);
        EXPECT_EQ(run.m_random.m_reseeds, c.trialsBegun);
        EXPECT_EQ(run.engine().phase(), Phase::Idle);
        EXPECT_FALSE(run.m_model.trialUnderWay());
        EXPECT_FALSE(run.engine().reactionTimerRunning());
    }
}

// The reaction timer runs exactly while a cycle waits for its response, and its ticks show the
// nominal time less one tick, from the second cycle's counter on.
TEST(TrialEngine, ReactionTimerRunsWhileACycleWaits) {
    EngineRun run;
    QStringList shown;
    QObject::connect(&run.engine(), &TrialEngine::reactionTimeShown, &run.engine(),
                     [&](const QString& text) { shown << text; });
    EXPECT_FALSE(run.engine().reactionTimerRunning());
    ASSERT_TRUE(run.engine().start());
    EXPECT_TRUE(run.engine().reactionTimerRunning());
    const QDeadlineTimer deadline(10'000);
    while (shown.size() < 3 && !deadline.hasExpired())
        EngineRun::wait(10);
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown.mid(0, 3),
              (QStringList{"7.45058056916825E-10", "0.0500000014901161", "0.100000005960464"}));
    run.engine().setDialogUp(true);
    EXPECT_FALSE(run.engine().reactionTimerRunning());
    run.engine().setDialogUp(false);
    EXPECT_TRUE(run.engine().reactionTimerRunning());
    ASSERT_TRUE(run.engine().respond(Response::Circle));
    EXPECT_FALSE(run.engine().reactionTimerRunning());
    run.until(Phase::Idle);
    EXPECT_NEAR(run.m_model.trials().at(0).shownReaction, 0.05 * double(shown.size()), 1e-6);
}

} // namespace
