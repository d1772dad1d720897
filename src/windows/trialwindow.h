#pragma once

#include "platform/widgets/formlayout.h"
#include "trial/scoring.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;

namespace esp::platform {
class Prompts;
class TextBox;
} // namespace esp::platform
namespace esp::run {
class RunModel;
class TrialEngine;
} // namespace esp::run

namespace esp::windows {

class TrialNotices;

// Layout of the trial window, in twips.
const platform::FormSpec& trialFormSpec();
std::span<const platform::ControlSpec> trialControlSpecs();

// The trial window ("試行数"): a view of the run. It shows the run's tallies, figures and record,
// and sends it the subject's actions.
//
// The run's trial engine runs each trial: "Start", "×" and "○" go to it, and the window shows
// what it says (the flicker, the counter, the reaction time, the scored trial). While a modal
// dialog is up over the window, the engine is told, so that no dialog's time counts as reaction
// time.
class TrialWindow : public QWidget {
    Q_OBJECT

public:
    // Questions and what went wrong are put to the user through `prompts`; trouble with the
    // journal or the lab server only ever shows in the window's status lines (notices()).
    TrialWindow(run::RunModel& model, platform::Prompts& prompts, QWidget* parent = nullptr);

    // True from "Start" until its trial is scored and the pause after it has ended.
    bool isTrialUnderWay() const;

    // The status lines below the form.
    TrialNotices& notices() const { return *m_notices; }

signals:
    // The key that brings back the graph window was pressed.
    void graphRequested();
    // The window closed, after the run agreed to quit: the program ends.
    void closed();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void addKey(const char* buttonName, const char* key);
    void addGraphKey();
    void showSymbol(const QString& symbol);
    void showCounter(qint16 counter);
    void showReactionTime(const QString& text);
    void showResponse(trial::Response response, const std::optional<QString>& provisionalHits);
    void showScoredTrial();
    void showTrialEnded();
    // The caption, with the plan followed and the rows waiting for the lab server.
    void showTitle();
    // Every tally, the record and the figures as the run holds them (a new session's: empty).
    void showTallies();
    void showChance();
    void save();

    run::RunModel& m_model;
    run::TrialEngine& m_engine;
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
    TrialNotices* m_notices;

    // Where the focus was when the pause took it from "Start", to give it back after.
    bool m_startHadFocus = false;
    QPointer<QWidget> m_focusInPause;
};

} // namespace esp::windows
