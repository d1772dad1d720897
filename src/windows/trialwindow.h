#pragma once

#include "platform/widgets/formlayout.h"
#include "trial/scoring.h"

#include <QWidget>

class QPushButton;
class QTimer;

namespace esp::platform {
class Prompts;
class TextBox;
} // namespace esp::platform
namespace esp::run {
class RunModel;
}

namespace esp::trial {

class TrialNotices;

// Layout of the trial window, in twips.
const platform::FormSpec& trialFormSpec();
std::span<const platform::ControlSpec> trialControlSpecs();

// The trial window ("試行数"): a view of the run. It shows the run's tallies, figures and record,
// and sends it the subject's actions.
//
// "Start" runs the flicker cycle inside its click handler, yielding once per cycle so the
// response buttons and the reaction timer can run; a response ends the loop, the run scores the
// trial, and the window holds for one second.
class TrialWindow : public QWidget {
    Q_OBJECT

public:
    // Questions and what went wrong are put to the user through `prompts`; trouble with the
    // journal or the lab server only ever shows in the window's status lines (notices()).
    TrialWindow(run::RunModel& model, platform::Prompts& prompts, QWidget* parent = nullptr);

    // True from "Start" until its trial is scored and the pause after it has ended.
    bool isTrialUnderWay() const;

    // One flicker cycle: advance the counter, flash "×" then "○", show the counter and yield.
    // The Start handler runs it until a response arrives; public so it can be measured alone.
    void runCycle();

    // The status lines below the form.
    TrialNotices& notices() const { return *m_notices; }

signals:
    // The key that brings back the graph window was pressed.
    void graphRequested();
    // The window closed, after the run agreed to quit: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addKey(const char* buttonName, const char* key);
    void addGraphKey();
    void start();
    void respond(Response response);
    void timerTick();
    void showCounterAndYield();
    void showScoredTrial();
    // The caption, with the plan followed and the rows waiting for the lab server.
    void showTitle();
    // Every tally, the record and the figures as the run holds them (a new session's: empty).
    void showTallies();
    void pauseAfterTrial();
    void showChance();
    void save();

    run::RunModel& m_model;
    platform::Prompts& m_prompts;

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
    QPushButton* m_startButton;
    QTimer* m_timer;
    TrialNotices* m_notices;

    bool m_closing = false; // the window was closed: every yielding loop ends
};

} // namespace esp::trial
