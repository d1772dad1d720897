#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace esp::journal {

// The trial journal: one CSV file per run of the program, with a row for every scored trial and
// for every results file and subject the run wrote. Trials are journaled the moment they are
// scored, so a session survives a window closed by mistake, a crash or a power cut; the save and
// subject rows tie each results file to the trials its record holds. UTF-8 with a byte-order
// mark, so a Japanese spreadsheet opens it cleanly; rows end in CR LF; quoting as RFC 4180.

// What a row records.
enum class Event {
    Run,     // the first row: when the run started, its id, its plan
    Trial,   // one scored trial
    Save,    // "記録する" wrote a results file
    Subject, // "次" appended a subject's details to it
};

// One row. Every row has every column; those that do not apply to its event stay empty.
struct Row {
    Event event = Event::Trial;
    QDateTime time;  // when it happened (the run row: when the run started)
    QString run;     // the run's id
    int session = 0; // the subject's number in this run, from 1; 0 leaves the column empty

    // Trial rows.
    int trial = 0;                 // 1 for the first trial of the run; never restarts
    QString guess;                 // "o" or "x"
    QString target;                // "o" or "x"
    qint16 counter = 0;            // the counter value whose parity decided the target
    float shownReaction = 0;       // nominal seconds, 0.05 per timer tick, as the averages take it
    qint64 measuredReactionMs = 0; // monotonic milliseconds from "Start" to the response

    // Save and subject rows.
    QString file;       // the results file, absolute
    QString subject;    // the name written (subject rows)
    int firstTrial = 0; // the trials the file's record holds; 0 when it holds none
    int lastTrial = 0;

    // The run row: the identity of the study plan the run follows, empty without one.
    QString plan;
};

// The byte-order mark and the header line.
QByteArray header();
// One row with its line end.
QByteArray line(const Row& row);
// One CSV field: quoted when it holds a separator, a quote or a line break. A text the user
// typed that a spreadsheet would take for a formula (=, +, -, @, tab, CR first) gets a ' in
// front, so opening the journal never runs anything.
QByteArray field(const QString& text, bool typed = false);
// ISO 8601 with the offset from UTC: 2026-12-14T10:00:00.000+09:00.
QString journalTime(const QDateTime& time);
// The file's name for a run started at `runStart`; `attempt` > 1 tells apart runs started
// within the same second.
QString journalFileName(const QDateTime& runStart, int attempt = 1);

} // namespace esp::journal
