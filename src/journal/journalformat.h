#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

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

// The formats the program has written, each known by its exact header. Every one is still read.
enum class Format {
    Unknown = 0,
    EightColumns = 1, // the first: trial to measured_reaction_ms
    Events = 2,       // + event, run, session, file, subject, first_trial, last_trial, plan
    Chained = 3,      // + chain
    Software = 4,     // + version, commit, sha256, test_settings before chain: written today
};
inline constexpr Format kWrittenFormat = Format::Software;

// The columns of every format, in their order; a format holds a prefix of them, then `Chain`.
enum class Column {
    Trial,
    Time,
    Guess,
    Target,
    Hit,
    Counter,
    ShownReaction,
    MeasuredReaction,
    Event,
    Run,
    Session,
    File,
    Subject,
    FirstTrial,
    LastTrial,
    Plan,
    Version,
    Commit,
    Sha256,
    TestSettings,
    Chain,
};
inline constexpr int kColumns = int(Column::Chain) + 1;

// The header line of `format`, without byte-order mark or line end.
QByteArray headerLine(Format format);
const char* columnName(Column column);

inline bool isChained(Format format) {
    return format == Format::Chained || format == Format::Software;
}
// The columns before `chain` (or all of them, without one). Read for every field of every row.
inline int plainColumns(Format format) {
    constexpr int kPlain[] = {0, int(Column::MeasuredReaction) + 1, int(Column::Plan) + 1,
                              int(Column::Plan) + 1, int(Column::TestSettings) + 1};
    return kPlain[int(format)];
}
// How many columns `format` has, and where `column` is in it (-1: it has none).
inline int columnCount(Format format) {
    return plainColumns(format) + (isChained(format) ? 1 : 0);
}
inline int columnIndex(Format format, Column column) {
    if (column == Column::Chain)
        return isChained(format) ? plainColumns(format) : -1;
    return int(column) < plainColumns(format) ? int(column) : -1;
}

// A row longer than this was not written by the program. The writer's longest rows name a file
// and a subject, each at most 32 767 characters long as typed, 3 bytes each in UTF-8 and quoted:
// about 200 KiB each. The writer shortens a typed text that would make a row longer than this
// (rowBytes), so that no row it writes is ever refused by its own reader.
inline constexpr qsizetype kLongestRow = qsizetype{1} << 20;

// The program that wrote a journal, as its run row says: its version, the source commit it was
// built from, the SHA-256 of its executable, and every test setting in effect.
struct Software {
    QString version;      // "0.1"
    QString commit;       // 40 hexadecimal digits, "-dirty" after them for changed sources, or
                          // "unknown" for a build outside git
    QString sha256;       // of the running executable; "unknown" when it could not be read
    QString testSettings; // "ESP_RANDOM_SEED=7 ESP_CLOCK_AT=…": settings only tests make; empty
                          // in ordinary use
    bool testRun() const { return !testSettings.isEmpty(); }
    bool operator==(const Software&) const = default;
};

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

    // The run row: the identity of the study plan the run follows, empty without one, and the
    // program that wrote the journal.
    QString plan;
    Software software;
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

// The byte-order mark and the header line.
QByteArray header();
// A row's fields and the comma that ends them: the bytes its chain value covers.
QByteArray rowBytes(const Row& row);
// One whole row: its fields, its chain value (the chain moves on), its line end.
QByteArray line(const Row& row, Chain& chain);
// Header and rows put back together as the file that holds them: each line followed by CR LF.
QByteArray fileBytes(const QByteArray& header, const std::vector<QByteArray>& rows);
// One CSV field: quoted when it holds a separator, a quote or a line break. A text the user
// typed that a spreadsheet would take for a formula (=, +, -, @, tab, CR first) gets a ' in
// front, so opening the journal never runs anything.
QByteArray field(const QString& text, bool typed = false);
// The same for bytes: the only quoting the journal ever holds.
QByteArray quotedField(QByteArrayView bytes);
bool needsQuotes(QByteArrayView bytes);
// ISO 8601 with the offset from UTC: 2026-12-14T10:00:00.000+09:00.
QString journalTime(const QDateTime& time);
// The file's name for a run started at `runStart`; `attempt` > 1 tells apart runs started
// within the same second.
QString journalFileName(const QDateTime& runStart, int attempt = 1);

} // namespace esp::journal
