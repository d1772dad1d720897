#pragma once

#include "journal/journalformat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace esp::journal {

// The journal's one reader. It takes the text exactly as the writer writes it, a piece at a time,
// with memory that does not grow with the journal: rows end in CR LF (or LF), a field is quoted
// only when it holds a comma, a quote or a line break, and a quote inside it is doubled. Text
// the writer never makes cannot be read as whole rows, and the journal cannot be read from that
// line on: a quote anywhere else, a CR without its LF, a NUL byte, a row longer than kLongestRow.
// Only the final bytes of a file, with no line end after them, may be a row torn by a crash.

// Why a journal cannot be read from a line on.
struct ReadFault {
    enum class Kind {
        None,
        Empty,              // not even a header
        UnknownFormat,      // a header the program never wrote: see column, found, expected
        StrayQuote,         // a quote where the writer puts none
        LoneCarriageReturn, // a CR without the LF of a line end after it
        Nul,                // a NUL byte
        TooLong,            // a row longer than the writer ever makes
        OpenQuote,          // a quoted field still open where the file ends
    };
    Kind kind = Kind::None;
    qint64 line = 0; // where the record it is in starts (the header is line 1)
    // UnknownFormat: the first column (from 1) that differs from the nearest format, what the
    // header has there and what that format has (either may be empty: a column too many or
    // too few).
    int column = 0;
    QByteArray found;
    QByteArray expected;

    explicit operator bool() const { return kind != Kind::None; }
};

// One record of a journal file: a line, or several where a quoted field holds a line break.
struct Record {
    QByteArrayView bytes; // without its line end
    qint64 line = 0;      // the file line it starts on
    qint64 end = 0;       // the offset just after its line end
    // Its fields, quotes undone; valid until the next record.
    const std::vector<QByteArrayView>* fields = nullptr;
};

// Cuts bytes into whole records, checking each against the writer's quoting. It may start at
// any record's start: `line` and `offset` are that record's.
class RecordSplitter {
public:
    explicit RecordSplitter(qint64 line = 1, qint64 offset = 0) : m_line(line), m_offset(offset) {}

    // Hands each whole record to `take`; bytes of a record not yet ended wait for the next
    // piece. Nothing more is taken after a fault.
    void feed(QByteArrayView piece, const std::function<void(const Record&)>& take);
    // The end of the file: bytes after the last line end are a torn row (its line in torn()),
    // unless they hold a line end inside a quoted field, which no crash leaves: OpenQuote.
    void finish();

    const ReadFault& fault() const { return m_fault; }
    qint64 torn() const { return m_torn; }
    // The offset just after the last whole record, and the file line after it.
    qint64 offset() const { return m_offset; }
    qint64 line() const { return m_line; }
    // Bytes kept of a record not yet ended.
    const QByteArray& waiting() const { return m_partial; }

private:
    enum class Scan { Whole, More, Fault };
    // Looks at one record from the start of `text`: Whole sets m_length (its bytes without the
    // line end) and m_lineEnd, and splits its fields.
    Scan scan(QByteArrayView text);
    Scan plain(QByteArrayView line);
    Scan quoted(QByteArrayView text);
    void fail(ReadFault::Kind kind);
    void deliver(QByteArrayView record, const std::function<void(const Record&)>& take);

    qint64 m_line;
    qint64 m_offset;
    QByteArray m_partial;
    ReadFault m_fault;
    qint64 m_torn = 0;
    qsizetype m_length = 0;
    qsizetype m_lineEnd = 0;
    qint64 m_breaks = 0; // line feeds inside the record's quoted fields
    std::vector<QByteArrayView> m_fields;
    std::vector<std::pair<qsizetype, qsizetype>> m_spans; // into the record, or m_unquoted (< 0)
    QByteArray m_unquoted;
};

// Whether the chain of a journal holds.
enum class ChainCheck {
    None,   // a format without a chain
    Ok,     // every row's value agrees with the rows before it
    Broken, // at chainLine: a row changed, inserted, deleted or moved, or text no row can be
};

// One row of a journal, as read: exactly its format's number of fields.
struct RowView {
    qint64 line = 0;
    QByteArrayView bytes; // without its line end
    Format format = Format::Unknown;
    const std::vector<QByteArrayView>* fields = nullptr;
    // The field of `column`, quotes undone; empty where the format has no such column.
    QByteArrayView operator[](Column column) const {
        const int at = columnIndex(format, column);
        return at < 0 ? QByteArrayView() : (*fields)[size_t(at)];
    }
};

// What the reader finds besides its rows.
struct ReadResult {
    Format format = Format::Unknown;
    ChainCheck chain = ChainCheck::None;
    qint64 chainLine = 0; // Broken: the first line where it breaks (the header is line 1)
    ReadFault fault;      // the line from which nothing can be read; the chain breaks there too
    qint64 torn = 0;      // the line of a last row cut by a crash, left out
    qint64 lines = 0;     // file lines read
};

// Reads a journal: its header, then every row, checking the chain as it goes where the format
// has one. Rows go to the handler only where the chain holds up to them.
class JournalReader {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // The header has been read: the journal's format.
        virtual void header(Format) {}
        // Every record after the header, as it is in the file, before the chain is checked.
        virtual void line(const Record&) {}
        // A row with exactly its format's fields.
        virtual void row(const RowView& row) = 0;
        // A row that is not one: blank lines before more rows (`fields` 0) in a journal
        // without a chain, or a row with another number of fields than the header.
        virtual void wrongRow(qint64 line, qsizetype fields) = 0;
    };

    // `hash`: the SHA-256 the chain is checked with (none: Qt's).
    explicit JournalReader(Handler& handler, Sha256 hash = nullptr)
        : m_handler(handler), m_hash(hash) {}

    void feed(QByteArrayView piece);
    const ReadResult& finish();
    const ReadResult& result() const { return m_result; }

private:
    void record(const Record& record);
    void header(QByteArrayView text, qint64 line);
    void breakChain(qint64 line);

    Handler& m_handler;
    Sha256 m_hash;
    RecordSplitter m_splitter;
    ReadResult m_result;
    bool m_headerRead = false;
    std::optional<Chain> m_chain;
    qint64 m_blankLine = 0; // the first of the blank lines since the last row
};

// The fields of one record (a line without its line end), quotes undone; nothing when it is not
// text the writer writes.
std::optional<std::vector<QByteArray>> recordFields(QByteArrayView record);

// True when `first` (a file's first bytes) opens with a journal's header, of any format, after an
// optional byte-order mark; or with a line that names most of its first columns, a journal whose
// header was damaged (read as a journal, to be refused for what is wrong with it).
bool looksLikeJournal(QByteArrayView first);

// The format a header line (byte-order mark allowed, no line end) is the header of.
Format formatOf(QByteArrayView header);

// A whole journal in memory, read at once: what the deposit and its comparison work with.
struct JournalText {
    ReadResult result;
    QByteArray header; // the first line, byte-order mark included
    struct Line {
        QByteArray bytes; // the row without its line end
        qint64 line = 0;  // the file line it starts on
    };
    std::vector<Line> rows; // every row up to a fault, whether the chain holds or not
    QString runId;          // row 1's run id, when row 1 is a run row that has one
    QString runStart;       // and its time
};
JournalText readJournalText(QByteArrayView bytes, Sha256 hash = nullptr);

// Checks a journal's chain line by line, as the reader does: the header, then each row. A line is
// given without its line end (the header without the byte-order mark).
class ChainVerifier {
public:
    explicit ChainVerifier(Sha256 hash = nullptr);
    ~ChainVerifier();
    ChainVerifier(const ChainVerifier&) = delete;
    ChainVerifier& operator=(const ChainVerifier&) = delete;
    // False when the chain breaks at this line: a header the program never wrote, a row changed,
    // inserted, deleted or moved (at the first row after the change), or a row without a chain
    // value.
    bool next(QByteArrayView line);
    // Lines checked so far, the header included: the line number of the last one given.
    int lines() const { return m_lines; }

private:
    struct Nothing;
    int m_lines = 0;
    std::unique_ptr<Nothing> m_handler;
    std::unique_ptr<JournalReader> m_reader;
};

// The fields as the journal writes them: ISO 8601 time with its offset
// (2026-12-14T10:00:01.250+09:00, the fraction optional, "Z" for UTC), a whole number of at most
// 18 digits, a finite number that is not negative, a run id (32 lowercase hexadecimal digits) and
// a plan identity or SHA-256 (64).
bool isJournalTime(QByteArrayView text);
std::optional<qint64> wholeNumber(QByteArrayView text);
std::optional<double> measure(QByteArrayView text);
bool isLowerHex(QByteArrayView text, qsizetype digits);
// The guess and target marks.
inline constexpr QByteArrayView kHitMark = "\xE2\x97\x8B"; // ○
inline constexpr QByteArrayView kMissMark = "\xC3\x97";    // ×
// A field the user typed, its formula guard (a ' before = + - @ TAB CR) taken off.
QString typedText(QByteArrayView field);

} // namespace esp::journal
