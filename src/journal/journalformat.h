#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace esp::journal {

// The trial journal: one CSV file per run of the program, with a row for every scored trial and
// for every results file and subject the run wrote. Trials are journaled the moment they are
// scored, so a session survives a window closed by mistake, a crash or a power cut; the save and
// subject rows tie each results file to the trials its record holds. UTF-8 with a byte-order
// mark, so a Japanese spreadsheet opens it cleanly; rows end in CR LF; quoting as RFC 4180.
//
// Every row ends in a chain value, so that an edit anywhere shows: the SHA-256 of the previous
// row's value and this row's own bytes. Changing, inserting, deleting or reordering a row breaks
// the chain from there on. A journal deleted whole, cut at its end or written afresh with a
// recomputed chain does not show: a lab server that takes every row as it happens closes that.

// What a row records.
enum class Event {
    Run,     // the first row: when the run started, its id, its plan
    Trial,   // one scored trial
    Save,    // "記録する" wrote a results file
    Subject, // "次" appended a subject's details to it
    Session, // under a study plan: a subject's session ended, complete or not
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
    QString subject;    // the name written (subject rows); "complete" or "incomplete" (session)
    int firstTrial = 0; // the trials the file's record holds; 0 when it holds none
    int lastTrial = 0;

    // The run row: the identity of the study plan the run follows, empty without one.
    QString plan;
};

// SHA-256 of two pieces one after the other, into `digest`; false when it could not be worked out.
// The chain is hashed with Qt's own, which every program of ours has loaded; a program that has a
// faster one loaded anyway (esptest-analyze: OpenSSL's, through libpq) passes it in. Either gives
// the same values.
using Sha256 = bool (*)(QByteArrayView first, QByteArrayView second, unsigned char (&digest)[32]);

// The chain of rows: each value is 64 lowercase hexadecimal digits.
class Chain {
public:
    // The value before a run's first row: from the identity of the plan it follows (empty: none),
    // its id, and its start as the run row writes it.
    static QByteArray seed(const QString& planIdentity, const QString& runId,
                           const QString& startTime);

    explicit Chain(QByteArray seed, Sha256 hash = nullptr)
        : m_value(std::move(seed)), m_hash(hash) {}
    // The value of the next row, whose bytes up to and including the comma before its chain
    // field are `row`.
    const QByteArray& link(QByteArrayView row);
    const QByteArray& value() const { return m_value; }

private:
    QByteArray m_value;
    Sha256 m_hash;
};

// Checks a journal's chain line by line, as a reader streams it: the header, then each row. A
// line is given without its line end (and the header without the byte-order mark).
class ChainVerifier {
public:
    explicit ChainVerifier(Sha256 hash = nullptr) : m_hash(hash) {}
    // False when the chain breaks at this line: a changed header, a row changed, inserted,
    // deleted or moved (at the first row after the change), or a row without a chain value.
    bool next(QByteArrayView line);
    // Lines checked so far, the header included: the line number of the last one given.
    int lines() const { return m_lines; }

private:
    Sha256 m_hash;
    int m_lines = 0;
    std::optional<Chain> m_chain;
};

// The byte-order mark and the header line.
QByteArray header();
// A row's fields and the comma that ends them: the bytes its chain value covers.
QByteArray rowBytes(const Row& row);
// One whole row: its fields, its chain value (the chain moves on), its line end.
QByteArray line(const Row& row, Chain& chain);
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
