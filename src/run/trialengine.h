#pragma once

#include "trial/scoring.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace esp::platform {
class Clock;
class RandomSource;
} // namespace esp::platform

namespace esp::run {

class RunModel;

// Runs the run's trials, one at a time, from the event loop: the flicker cycle, the response,
// the reaction timer, the scoring (by the run) and the one-second pause after it. It never
// waits and never nests an event loop: each step is a timer's, and it says what changed through
// its signals. The trial window shows them and forwards "Start", "×" and "○".
//
//   start()      "Start": the run takes a trial; a draw sets where the counter starts, and the
//                first cycle runs at once
//   runCycle()   then once per pass of the event loop (a zero-interval timer) until a response;
//                the 40 ms reaction timer adds 0.05 s a tick meanwhile
//   respond()    "○" or "×" while a cycle waits: the reaction timer stops; the next pass has the
//                run score the trial (the target from the counter's parity) and the pause begins
//   the pause    a timer, one second on the run's clock; then "Start" takes the next trial
//
// While a modal dialog is up over the trial window (setDialogUp), the cycle, the reaction timer
// and the measured reaction time stand still, and a pause that is over ends only once the dialog
// has gone: no dialog's time counts as reaction time.
class TrialEngine : public QObject {
    Q_OBJECT

public:
    enum class Phase {
        Idle,      // no trial: "Start" takes one
        Cycling,   // the flicker cycle waits for a response
        Responded, // the response is in; the next pass of the event loop scores it
        Pause,     // scored; the second after it
    };

    TrialEngine(RunModel& model, platform::Clock& clock, platform::RandomSource& random);

    Phase phase() const { return m_phase; }
    // From "Start" until the pause after its trial is over.
    bool trialUnderWay() const { return m_phase != Phase::Idle; }
    bool awaitingResponse() const { return m_phase == Phase::Cycling; }
    qint16 counter() const { return m_counter; }
    bool reactionTimerRunning() const { return m_reactionTimer.isActive(); }

    // "Start": false, and nothing happens, while a trial is under way or when the run takes no
    // trial now (under a plan, a session that has all its trials).
    bool start();
    // "○" or "×": false, and nothing changes, unless a cycle waits for a response.
    bool respond(trial::Response response);
    // A modal dialog or message is up over the trial window, or has gone.
    void setDialogUp(bool up);
    // The trial window closed: a trial under way ends now. One already answered is scored
    // first, so no answer is lost; one still cycling is not scored.
    void stop();

    // One flicker cycle: the counter's next value, "×" then "○" (each shown for one symbol
    // pause), then the counter. A trial runs one per pass of the event loop; public so that a
    // cycle can be drawn and measured alone.
    void runCycle();

signals:
    // The symbol box shows "×" or "○" now, in the flicker.
    void symbolShown(const QString& symbol);
    // The counter box shows this value now, at the end of a cycle.
    void counterShown(qint16 counter);
    // The reaction-time box after a tick of the reaction timer.
    void reactionTimeShown(const QString& text);
    // A response was taken. The button's hit box shows `provisionalHits` at once (none: it is
    // left as it is); scoring writes the true count a moment later.
    void responded(trial::Response response, const std::optional<QString>& provisionalHits);
    // The run scored the trial (its last in trials()), and the pause began.
    void trialScored();
    // The trial is over: the pause has ended, or the window closed.
    void trialEnded();

private:
    void step();
    void tick();
    void score();
    void waitOutPause();
    void pauseStep();
    void end();
    // Starts and stops the timers as the phase and the dialog ask.
    void runTimers();
    // Closes the span of reaction time a dialog held, if one is open.
    void closeHeldSpan(double now);

    RunModel& m_model;
    platform::Clock& m_clock;
    platform::RandomSource& m_random;

    QTimer m_cycleTimer;    // zero interval: a cycle, or the scoring, each pass of the event loop
    QTimer m_reactionTimer; // 40 ms while a cycle waits
    QTimer m_pauseTimer;    // the pause after scoring

    Phase m_phase = Phase::Idle;
    trial::Response m_response = trial::Response::None;
    qint16 m_counter = 0;
    float m_reactionTime = 0;          // nominal seconds, 0.05 a tick
    double m_startSeconds = 0;         // monotonic, at "Start"
    double m_responseSeconds = 0;      // monotonic, at the response
    double m_heldSeconds = 0;          // of those between, the time dialogs were up
    std::optional<double> m_heldSince; // a dialog is up over a cycle waiting since then
    double m_pauseEnd = 0;             // monotonic
    bool m_dialogUp = false;
    bool m_pauseDue = false; // the pause is over, but a dialog is up
};

} // namespace esp::run
