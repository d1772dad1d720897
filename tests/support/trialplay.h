#pragma once

// Playing one trial through the run's trial engine, as a subject does: "Start", the response in
// a cycle of one's choosing, and back once the trial is over, its pause included. The tests, the
// drivers and the benchmarks all play their trials through here.

#include "run/trialengine.h"
#include "trial/scoring.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace esp::test {

struct TrialPlay {
    // Presses "Start"; none: the engine's own start().
    std::function<void()> start;
    // Gives the response; none: something else does (a timer, the test's own handlers).
    std::function<void()> respond;
    // Whether to respond in the cycle that has just shown `counter`; none: in the first.
    std::function<bool(qint16 counter)> respondAt;
};

// Plays one trial through `engine`, running the event loop until the trial is over. The response
// is given at once in the chosen cycle, before the event loop runs again, so its counter is the
// one the target comes from. False when no trial began, or when one was still under way after
// `timeout`.
inline bool playTrial(run::TrialEngine& engine, const TrialPlay& play,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    bool responded = false;
    const QMetaObject::Connection cycles =
        QObject::connect(&engine, &run::TrialEngine::counterShown, &engine, [&](qint16 counter) {
            if (responded || !play.respond || (play.respondAt && !play.respondAt(counter)))
                return;
            responded = true;
            play.respond();
        });
    QEventLoop loop;
    QObject::connect(&engine, &run::TrialEngine::trialEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    if (play.start)
        play.start();
    else
        engine.start();
    const bool began = engine.trialUnderWay();
    if (began)
        loop.exec();
    QObject::disconnect(cycles);
    return began && !engine.trialUnderWay();
}

// The cycles whose counter is odd (a "x" target) or even (an "o" target).
inline std::function<bool(qint16)> counterOdd(bool odd) {
    return [odd](qint16 counter) { return (counter % 2 == 1) == odd; };
}

// A trial answered with `response` straight to the engine: in the first cycle whose counter has
// the given parity, or in the very first cycle.
inline bool playTrial(run::TrialEngine& engine, trial::Response response,
                      std::optional<bool> odd = std::nullopt) {
    TrialPlay play;
    play.respond = [&engine, response] { engine.respond(response); };
    if (odd)
        play.respondAt = counterOdd(*odd);
    return playTrial(engine, play);
}

} // namespace esp::test
