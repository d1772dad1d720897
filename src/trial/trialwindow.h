#pragma once

#include "platform/widgets/formlayout.h"
#include "trial/scoring.h"

#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;
class QTimer;

namespace esp::results {
struct Session;
}
namespace esp::platform {
class Clock;
class Prompts;
class RandomSource;
class TextBox;
} // namespace esp::platform

namespace esp::trial {

class TrialJournal;

// Layout of the trial window, in twips.
const platform::FormSpec& trialFormSpec();
std::span<const platform::ControlSpec> trialControlSpecs();

// The trial window ("試行数"): runs the guessing trials and keeps every tally.
//
// "Start" runs the flicker cycle inside its click handler, yielding once per cycle so the
// response buttons and the reaction timer can run; a response ends the loop, the trial is
// scored, recorded, and the window holds for one second.
class TrialWindow : public QWidget {
    Q_OBJECT

public:
    // Each scored trial goes to `journal`; without one (tests and benchmarks that do not look
    // at it) trials are not journaled.
    TrialWindow(results::Session& session, platform::Clock& clock, platform::RandomSource& random,
                platform::Prompts& prompts, TrialJournal* journal = nullptr,
                QWidget* parent = nullptr);

    // True from "Start" until its trial is scored and the pause after it has ended.
    bool isTrialUnderWay() const { return m_trialUnderWay; }

    // One flicker cycle: advance the counter, flash "×" then "○", show the counter and yield.
    // The Start handler runs it until a response arrives; public so it can be measured alone.
    void runCycle();

signals:
    // A save went through (or there was no file name): the details window comes up.
    void detailsRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addKey(const char* buttonName, const char* key);
    void load();
    void start();
    void respondCross();
    void respondCircle();
    void timerTick();
    void showCounterAndYield();
    void score();
    void showHitTime();
    void recordTrialAndPause();
    void journalTrial();
    void pauseAfterTrial();
    void followFileName();
    void showChance();
    void save();

    results::Session& m_session;
    platform::Clock& m_clock;
    platform::RandomSource& m_random;
    platform::Prompts& m_prompts;
    TrialJournal* m_journal;

    platform::FormControls m_controls;
    platform::TextBox* m_trialCountBox;
    platform::TextBox* m_probabilityBox;
    platform::TextBox* m_totalHitsBox;
    platform::TextBox* m_counterBox;
    platform::TextBox* m_symbolBox;
    platform::TextBox* m_crossHitsBox;
    platform::TextBox* m_circleHitsBox;
    platform::TextBox* m_recordBox;
    platform::TextBox* m_commentBox;
    platform::TextBox* m_fileNameBox;
    platform::TextBox* m_degreeBox;
    platform::TextBox* m_hitTimeBox;
    platform::TextBox* m_missTimeBox;
    platform::TextBox* m_reactionBox;
    QTimer* m_timer;

    // Window state. Unset letters are empty texts.
    TrialTally m_tally;
    Response m_response = Response::None;
    QString m_guessLetter;
    QString m_targetLetter;
    qint16 m_cycleCounter = 0;
    float m_reactionTime = 0;
    std::optional<double> m_chanceProbability;
    double m_cycleStartSeconds = 0;     // monotonic, when "Start" began the cycle loop
    double m_responseSeconds = 0;       // monotonic, when the response button was pressed
    bool m_journalFailureShown = false; // the user hears once per run that trials are not kept

    // Guards against the re-entry that yielding allows.
    bool m_trialUnderWay = false; // a second "Start" must not nest a trial inside this one
    bool m_cycling = false;       // responses count only while a cycle waits for one
    bool m_closing = false;       // the window was closed: every yielding loop ends
};

} // namespace esp::trial
