#pragma once

#include "platform/textfile.h"
#include "trial/scoring.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace esp::trial {

// The trial journal: one CSV file per run of the program, a row per trial written and flushed to
// disk the moment the trial is scored. Nothing typed into the window is needed for it, so a
// session survives a window closed by mistake, a crash or a power cut up to its last scored
// trial. UTF-8 with a byte-order mark, so a Japanese spreadsheet opens it cleanly; rows end in
// CR LF.

// One scored trial.
struct JournalRow {
    int trial = 0;  // 1 for the first trial of the run
    QDateTime time; // when it was scored
    Response guess = Response::None;
    QString target;                // "o" or "x"
    qint16 counter = 0;            // the counter value whose parity decided the target
    float shownReaction = 0;       // nominal seconds, 0.05 per timer tick, as the averages take it
    qint64 measuredReactionMs = 0; // monotonic milliseconds from "Start" to the response
};

// The byte-order mark and the header line.
QByteArray journalHeader();
// One row: trial,time,guess,target,hit,counter,shown_reaction_s,measured_reaction_ms.
QByteArray journalLine(const JournalRow& row);
// ISO 8601 with the offset from UTC: 2026-12-14T10:00:00.000+09:00.
QString journalTime(const QDateTime& time);
// The file's name for a run started at `runStart`; `attempt` > 1 tells apart runs started
// within the same second.
QString journalFileName(const QDateTime& runStart, int attempt = 1);

// Writes the journal of one run into `folder`, which is created when missing. The file is
// created at the first row, never overwriting another: each row goes out in one write and is
// flushed to disk (fsync) before `record` returns, so a kill at any instant leaves every earlier
// row whole.
class TrialJournal {
public:
    TrialJournal(QString folder, QDateTime runStart);
    ~TrialJournal();
    TrialJournal(const TrialJournal&) = delete;
    TrialJournal& operator=(const TrialJournal&) = delete;

    struct Outcome {
        bool ok = true;
        QString reason; // Japanese, when not ok
    };
    Outcome record(const JournalRow& row);

    // The file written to; empty until it has been created.
    QString path() const { return m_file.path(); }
    QString folder() const { return m_folder; }

private:
    Outcome open();

    QString m_folder;
    QDateTime m_runStart;
    platform::AppendOnlyFile m_file;
};

} // namespace esp::trial
