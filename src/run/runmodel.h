#pragma once

#include "journal/journalformat.h"
#include "plan/studyplan.h"
#include "run/outcomes.h"
#include "run/trialengine.h"
#include "trial/scoring.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace esp::platform {
class Clock;
class RandomSource;
} // namespace esp::platform
namespace esp::journal {
class JournalWriter;
}
namespace esp::results {
struct ResultsText;
}
namespace esp::deposit {
class DepositSink;
}

namespace esp::run {

// One scored trial, as it was played.
struct Trial {
    int number = 0; // in this run, from 1
    trial::Response guess = trial::Response::None;
    QString target; // "o" or "x"
    qint16 counter = 0;
    float shownReaction = 0;       // nominal seconds, as the averages take it
    qint64 measuredReactionMs = 0; // monotonic, from "Start" to the response
    QDateTime time;                // when it was scored

    QString guessLetter() const { return trial::guessLetter(guess); }
    bool hit() const { return guessLetter() == target; }
    QString mark() const { return trial::markFor(guessLetter(), target); }
};

// The results file the run last wrote.
struct SavedFile {
    QString path;
    int firstTrial = 0; // the trials its record holds; both 0 when it holds none
    int lastTrial = 0;
};

// What the graph window shows: one results file, its text and the marks of its record. The walk
// is always that of the file whose text is shown.
struct ShownFile {
    enum class Source {
        None,  // nothing yet
        Saved, // the file this run saved, as it is on disk (red boxes)
        Other, // a file chosen with "別のファイル" or named on the command line (blue boxes)
    };
    Source source = Source::None;
    QString path;
    QString text;                  // the file's text, when it was read
    bool read = false;             // `text` is the file's
    platform::FileProblem problem; // why it could not be read, when it could not
    QString marks;                 // the marks of its record
    bool cut = false; // the record stops short: the file ends before the results line does
};

// The details the subject gives, as typed, and the date and time of the experiment.
struct SubjectDetails {
    QString name;
    QString birthDate;
    QString date;
    QString time;
};

// The model of one run of the program: everything the windows show and everything the program
// writes. The windows are views: they show what it holds and send it the user's actions, and
// nothing they show is read back to be saved, plotted or journaled. It never asks or tells the
// user anything itself: its actions return what came of them, and what it has to tell (a session
// that is full, trouble with the journal or the lab server) it signals, as values.
//
// Its trial engine runs the trials (the cycle, the response, the timers); the run takes each
// trial the engine begins, scores it into the tally, the record and the journal, and hears when
// it is over. Every step is quick and never waits for the disk.
class RunModel : public QObject {
    Q_OBJECT

public:
    // Journals every trial, save and subject to `journal` (none: nothing is journaled), under
    // the run id `runId`.
    RunModel(platform::Clock& clock, platform::RandomSource& random,
             journal::JournalWriter* journal = nullptr, QString runId = {},
             QObject* parent = nullptr);
    ~RunModel() override;

    // Runs the trials under a study plan: each subject's session holds exactly its number of
    // trials, "次" begins the next session afresh, and the journal names the plan. Called before
    // anything else happens in the run.
    void followPlan(const plan::StudyPlan& plan);
    const std::optional<plan::StudyPlan>& plan() const { return m_plan; }
    // Names the software in the journal's run row: asked once, when that row is written (it may
    // wait a moment for the executable's hash the first time). Called before anything else
    // happens in the run.
    void nameSoftware(std::function<journal::Software()> software) {
        m_software = std::move(software);
    }
    // Hands every journal row, once it is on disk, to a lab server's depositor, and follows how
    // the deposit goes. The trial never waits for it. Called before anything else happens in the
    // run.
    void depositTo(deposit::DepositSink& sink);
    // Reads the depositor's status again; depositTo() has it called whenever the status changes.
    void refreshDeposit();
    // Journal rows not yet on the lab server; nothing when the run deposits to none.
    std::optional<qint64> rowsAwaitingDeposit() const;

    // The last outage of the journal and of the lab server, over or not; none while there has
    // been none.
    const std::optional<Outage>& outage(Outage::Sink sink) const;

    // Trials of the subject's session so far; under a plan, how many it still lacks.
    int sessionTrials() const;
    int sessionTrialsLeft() const;

    // ---- The trial under way ----

    // What runs the trials: "Start", the responses and the flicker go through it.
    TrialEngine& engine() { return m_engine; }
    // True from "Start" until the pause after its trial is over.
    bool trialUnderWay() const { return m_underWay; }

    // ---- What the trial window shows ----

    const trial::TrialTally& tally() const { return m_tally; }
    // Guess, target and mark of each trial, in order, with nothing between them.
    const QString& record() const { return m_record; }
    // "○"/"×" of every trial of this run, oldest first.
    const QString& markHistory() const { return m_markHistory; }
    const std::vector<Trial>& trials() const { return m_trials; }
    // The chance probability and the psychic degree as shown and saved; both empty until worked
    // out for the trials as they now stand.
    const QString& probabilityText() const { return m_probabilityText; }
    const QString& degreeText() const { return m_degreeText; }
    // "偶然で出る率・超能力度": works the figures out for the current count.
    void workOutChance();

    // ---- What the user types into the trial window ----

    void setComment(const QString& comment) { m_comment = comment; }
    const QString& comment() const { return m_comment; }
    // The results file's name, as typed; it follows each keystroke.
    void setFileName(const QString& name) { m_fileName = name; }
    const QString& fileName() const { return m_fileName; }

    // ---- Saving ----

    // "記録する": writes the results line to the file named. An existing file is replaced only
    // when `overwrite` allows it; otherwise the outcome asks for the question. Empty chance
    // figures are worked out first, as the button would, so a trial count is never saved beside
    // blank figures.
    SaveOutcome save(results::Overwrite overwrite = results::Overwrite::Ask);
    const std::optional<SavedFile>& savedFile() const { return m_saved; }
    // Trials that no results file written in this run holds.
    int unsavedTrials() const;

    // ---- The subject's details ----

    const SubjectDetails& details() const { return m_details; }
    void setName(const QString& name);
    void setBirthDate(const QString& birthDate);
    void setDate(const QString& date);
    // The time box shows the current time, whatever is typed into it.
    void keepTimeCurrent();
    // The date and time of now: each time the details window comes up, and after each "次".
    void showCurrentDateAndTime();
    // "次": appends the details line to the file the last save wrote; without a name only when
    // `nameless` allows it (otherwise the outcome asks for the question). Then the name and
    // birth date empty for the next subject, and the graph shows the file as written; under a
    // plan the next subject's session begins, with an empty tally and record.
    AppendOutcome appendSubject(Nameless nameless = Nameless::Ask);

    // ---- The file the graph window shows ----

    const ShownFile& shownFile() const { return m_shown; }
    // Shows the file this run saved, read afresh. When there is none, shows what was shown
    // before. False when there is nothing to show: no file saved, none shown.
    bool showSavedFile();
    // "別のファイル" and the command line: shows the file. When it cannot be read, the outcome
    // says why, and what is shown stays.
    FileOpening openFile(const QString& path);

    // ---- Quitting ----

    // The question to ask before quitting would leave trials in no saved results file (the
    // journal keeps them: the question says where); none when nothing would be left.
    std::optional<QuitQuestion> quitQuestion() const;
    // Ends the run: under a plan, a session left unfinished is journaled as incomplete. Then
    // writes what the journal still holds, waiting a few seconds at most; the rows that could not
    // be written, if any.
    std::optional<UnwrittenRows> finish();

signals:
    void chanceChanged();
    void saved();
    void detailsChanged();
    void subjectAppended();
    void shownFileChanged();
    // Under a plan, the next subject's session began: every tally, the record and the figures
    // are empty again.
    void sessionStarted();
    // How many rows wait for the lab server changed.
    void depositChanged();
    // "Start" under a plan whose session has all its trials: nothing began.
    void sessionFull(int trialsPerSession);
    // An outage of the journal or the lab server began, ended, or changed its cause; read it
    // with outage(). Each outage begins and ends once, however long it lasts.
    void outageBegan(run::Outage::Sink sink);
    void outageEnded(run::Outage::Sink sink);
    void outageChanged(run::Outage::Sink sink);

private:
    friend class TrialEngine;
    // The engine's "Start": false (no trial) while a trial is under way, and, under a plan, once
    // the session has all its trials (sessionFull() is signalled, so that the user is told what
    // comes next).
    bool beginTrial();
    // Scores the engine's trial: the target from the counter, the tally, the record, the marks,
    // the journal row. The chance figures empty, since they belong to the count before.
    const Trial& scoreTrial(trial::Response guess, qint16 counter, float shownReaction,
                            qint64 measuredReactionMs);
    // The pause is over (or the window closed during the trial).
    void endTrial();

    void journal(journal::Row row);
    // A journal row of the subject's session, as of now.
    journal::Row rowNow(journal::Event event);
    // The first and last trial of the subject's session; both 0 while it has none.
    std::pair<int, int> sessionRange() const;
    void endSession();
    void journalFailed(int error);
    void journalRecovered();
    void readShownFile(ShownFile::Source source, const QString& path);
    // Shows `file`, as read from `path`; one that could not be read says why.
    void showFile(ShownFile::Source source, const QString& path, results::ResultsText file);

    platform::Clock& m_clock;
    journal::JournalWriter* m_journal;
    QString m_runId;
    QDateTime m_runStart;

    // The trial under way.
    bool m_underWay = false;

    // The run.
    std::vector<Trial> m_trials;
    trial::TrialTally m_tally;
    QString m_record;
    QString m_markHistory;
    QString m_probabilityText;
    QString m_degreeText;
    QString m_comment;
    QString m_fileName;
    std::optional<SavedFile> m_saved;
    int m_lastSavedTrial = 0;    // the highest trial any saved file holds
    int m_session = 1;           // the subject's number in this run
    int m_sessionFirstTrial = 1; // the number the session's first trial has or will have
    std::optional<plan::StudyPlan> m_plan;
    SubjectDetails m_details;
    ShownFile m_shown;

    // The journal.
    std::optional<journal::Chain> m_chain; // from the run's first row on
    std::optional<Outage> m_journalOutage;
    std::function<journal::Software()> m_software;

    // The lab server.
    deposit::DepositSink* m_deposit = nullptr;
    qint64 m_depositWaiting = 0;
    std::optional<Outage> m_depositOutage;

    TrialEngine m_engine; // last, so it goes first: no trial runs on into a run taken apart
};

} // namespace esp::run
