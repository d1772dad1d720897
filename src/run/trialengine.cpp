#include "run/trialengine.h"

#include "platform/clock.h"
#include "platform/periodictimer.h"
#include "platform/random.h"
#include "run/runmodel.h"

namespace esp::run {

using trial::Response;

TrialEngine::TrialEngine(RunModel& model, platform::Clock& clock, platform::RandomSource& random)
    : m_model(model), m_clock(clock), m_random(random) {
    m_cycleTimer.setInterval(0);
    m_pauseTimer.setSingleShot(true);
    m_pauseTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_cycleTimer, &QTimer::timeout, this, &TrialEngine::step);
    connect(&m_reactionTimer, &QTimer::timeout, this, &TrialEngine::tick);
    connect(&m_pauseTimer, &QTimer::timeout, this, &TrialEngine::pauseStep);
}

bool TrialEngine::start() {
    // A trial never nests inside another.
    if (m_phase != Phase::Idle || !m_model.beginTrial())
        return false;
    m_phase = Phase::Cycling;
    m_response = Response::None;
    m_reactionTime = 0;
    m_random.reseed();
    m_counter = trial::initialCounter(m_random.draw());
    m_startSeconds = m_clock.monotonicSeconds();
    m_heldSeconds = 0;
    m_heldSince.reset();
    if (m_dialogUp)
        m_heldSince = m_startSeconds; // the first cycle waits for the dialog to go
    else
        runCycle(); // the click's own: a response can come from the first cycle on
    runTimers();
    return true;
}

void TrialEngine::runCycle() {
    m_counter = trial::nextCounter(m_counter);
    emit symbolShown(trial::kMissMark);
    trial::symbolPause();
    emit symbolShown(trial::kHitMark);
    trial::symbolPause();
    emit counterShown(m_counter);
}

void TrialEngine::step() {
    if (m_phase == Phase::Responded)
        score();
    else
        runCycle();
}

bool TrialEngine::respond(Response response) {
    // Only a cycle waiting for its response takes one: no stray or second response.
    if (m_phase != Phase::Cycling || response == Response::None)
        return false;
    m_responseSeconds = m_clock.monotonicSeconds();
    closeHeldSpan(m_responseSeconds);
    m_response = response;
    m_phase = Phase::Responded;
    runTimers();
    const trial::TrialTally& tally = m_model.tally();
    emit responded(response, response == Response::Cross
                                 ? tally.provisionalCrossHitsText()
                                 : std::optional(tally.provisionalCircleHitsText()));
    return true;
}

void TrialEngine::tick() {
    // The reaction time is nominal: each tick adds 0.05 s however late it comes, so the figures
    // mean the same on a slow machine as on a fast one.
    m_reactionTime = trial::tickReactionTime(m_reactionTime);
    emit reactionTimeShown(trial::reactionTimeText(m_reactionTime, m_counter));
}

void TrialEngine::score() {
    m_phase = Phase::Pause;
    runTimers();
    const double measured = m_responseSeconds - m_startSeconds - m_heldSeconds;
    m_model.scoreTrial(m_response, m_counter, m_reactionTime, qRound64(measured * 1000));
    m_pauseEnd = m_clock.monotonicSeconds() + trial::kPauseAfterTrialSeconds;
    emit trialScored();
    waitOutPause();
}

void TrialEngine::waitOutPause() {
    m_pauseTimer.start(m_clock.millisecondsUntil(m_pauseEnd));
}

void TrialEngine::pauseStep() {
    // The run's clock decides: a timer may fire a little early.
    if (m_clock.monotonicSeconds() < m_pauseEnd) {
        waitOutPause();
        return;
    }
    // Not under a dialog: "Start" comes back only once the user is back at the window.
    if (m_dialogUp) {
        m_pauseDue = true;
        return;
    }
    end();
}

void TrialEngine::end() {
    m_phase = Phase::Idle;
    m_pauseDue = false;
    m_heldSince.reset();
    m_pauseTimer.stop();
    runTimers();
    m_model.endTrial();
    emit trialEnded();
}

void TrialEngine::setDialogUp(bool up) {
    if (up == m_dialogUp)
        return;
    m_dialogUp = up;
    if (up) {
        if (m_phase == Phase::Cycling)
            m_heldSince = m_clock.monotonicSeconds();
        runTimers();
        return;
    }
    if (m_heldSince)
        closeHeldSpan(m_clock.monotonicSeconds());
    runTimers();
    if (m_pauseDue)
        end();
}

void TrialEngine::stop() {
    if (m_phase == Phase::Idle)
        return;
    if (m_phase == Phase::Responded)
        score();
    end();
}

void TrialEngine::runTimers() {
    const bool stepping = !m_dialogUp && (m_phase == Phase::Cycling || m_phase == Phase::Responded);
    if (!stepping)
        m_cycleTimer.stop();
    else if (!m_cycleTimer.isActive())
        m_cycleTimer.start();
    // Setting the period it runs with leaves the reaction timer's count alone.
    const bool ticking = !m_dialogUp && m_phase == Phase::Cycling;
    platform::setTimerPeriod(m_reactionTimer, ticking ? trial::kReactionTimerPeriodMs : 0);
}

void TrialEngine::closeHeldSpan(double now) {
    if (!m_heldSince)
        return;
    m_heldSeconds += now - *m_heldSince;
    m_heldSince.reset();
}

} // namespace esp::run
