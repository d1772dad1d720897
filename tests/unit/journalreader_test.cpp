// The journal's one reader: what the writer writes reads back exactly, in pieces of any size; text
// the writer never writes stops the journal at its line with the chain broken there; only a last
// row without its line end is torn; every earlier format still reads.

#include "journal/journalformat.h"
#include "journal/journalreader.h"
#include "messages/journaltext.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace esp::journal;

namespace {

const QDateTime kStart(QDate(2026, 12, 14), QTime(10, 0), Qt::OffsetFromUTC, 9 * 3600);
const QString kRun = QStringLiteral("0123456789abcdef0123456789abcdef");

Row trialRow(int trial, bool hit) {
    Row row;
    row.time = kStart.addSecs(trial);
    row.session = 1;
    row.trial = trial;
    row.guess = QStringLiteral("o");
    row.target = hit ? QStringLiteral("o") : QStringLiteral("x");
    row.counter = qint16(2 * trial);
    row.shownReaction = 0.65f;
    row.measuredReactionMs = 600 + trial;
    return row;
}

// A journal as the program writes it: the run row, `trials` trials, a save whose file name needs
// every kind of quoting, a subject, a session's end.
std::vector<QByteArray> writtenLines(int trials) {
    Row run;
    run.event = Event::Run;
    run.time = kStart;
    run.plan = QString(64, u'c');
    run.software = {QStringLiteral("0.1"), QString(40, u'a'), QString(64, u'b'),
                    QStringLiteral("ESP_RANDOM_SEED=7")};
    std::vector<Row> rows = {run};
    for (int t = 1; t <= trials; ++t)
        rows.push_back(trialRow(t, t % 3 == 0));
    Row save;
    save.event = Event::Save;
    save.time = kStart.addSecs(3600);
    save.session = 1;
    save.file = QStringLiteral("/tmp/a,\"b\"\r\nc.txt");
    save.firstTrial = 1;
    save.lastTrial = trials;
    Row subject = save;
    subject.event = Event::Subject;
    subject.file = QStringLiteral("/tmp/x.txt");
    subject.subject = QStringLiteral("=山田");
    Row session = save;
    session.event = Event::Session;
    session.file.clear();
    session.subject = QStringLiteral("complete");
    rows.insert(rows.end(), {save, subject, session});
    Chain chain(Chain::seed(run.plan, kRun, journalTime(kStart)));
    std::vector<QByteArray> lines = {header()};
    for (Row& row : rows) {
        row.run = kRun;
        lines.push_back(line(row, chain));
    }
    return lines;
}

QByteArray joined(const std::vector<QByteArray>& lines) {
    QByteArray bytes;
    for (const QByteArray& l : lines)
        bytes += l;
    return bytes;
}

// What a reading gives: the result, and each row handed over as its line and its fields.
struct Reading {
    ReadResult result;
    std::vector<std::pair<qint64, std::vector<QByteArray>>> rows;
    std::vector<std::pair<qint64, qsizetype>> wrongRows;
};

Reading readInPieces(QByteArrayView bytes, qsizetype piece) {
    struct Collect : JournalReader::Handler {
        Reading* reading = nullptr;
        void row(const RowView& row) override {
            std::vector<QByteArray> fields;
            for (const QByteArrayView f : *row.fields)
                fields.push_back(f.toByteArray());
            reading->rows.emplace_back(row.line, std::move(fields));
        }
        void wrongRow(qint64 line, qsizetype fields) override {
            reading->wrongRows.emplace_back(line, fields);
        }
    };
    Reading reading;
    Collect collect;
    collect.reading = &reading;
    JournalReader reader(collect);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        reader.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    reading.result = reader.finish();
    return reading;
}

Reading read(QByteArrayView bytes) {
    return readInPieces(bytes, std::max<qsizetype>(1, bytes.size()));
}

} // namespace

TEST(JournalReader, WhatTheWriterWritesReadsBackExactlyInPiecesOfAnySize) {
    const std::vector<QByteArray> lines = writtenLines(5);
    const QByteArray bytes = joined(lines);
    const Reading whole = read(bytes);
    EXPECT_EQ(whole.result.format, Format::Software);
    EXPECT_EQ(whole.result.chain, ChainCheck::Ok);
    EXPECT_FALSE(whole.result.fault);
    EXPECT_EQ(whole.result.torn, 0);
    ASSERT_EQ(whole.rows.size(), lines.size() - 1);
    // Each row's fields, quoted again as the writer quotes, give back its bytes exactly; the
    // save row's file name holds a line break, so the rows after it start a line further on.
    qint64 expectedLine = 2;
    for (std::size_t i = 0; i < whole.rows.size(); ++i) {
        const auto& [line, fields] = whole.rows[i];
        EXPECT_EQ(line, expectedLine);
        ASSERT_EQ(fields.size(), std::size_t(kColumns));
        QByteArrayList quoted;
        for (const QByteArray& field : fields)
            quoted << quotedField(field);
        EXPECT_EQ(quoted.join(',') + "\r\n", lines[i + 1]);
        expectedLine += lines[i + 1].count('\n');
    }
    EXPECT_EQ(whole.rows[0].second[int(Column::TestSettings)], "ESP_RANDOM_SEED=7");
    EXPECT_EQ(whole.rows[6].second[int(Column::File)], "/tmp/a,\"b\"\r\nc.txt");
    // Memory is the reader's own: pieces of any size give the same.
    for (const qsizetype piece : {1, 2, 3, 7, 64, 1000}) {
        SCOPED_TRACE(piece);
        const Reading pieces = readInPieces(bytes, piece);
        EXPECT_EQ(pieces.rows, whole.rows);
        EXPECT_EQ(pieces.result.chain, ChainCheck::Ok);
    }
}

// Text the writer never writes, put into line 5 (trial 3) of an 8-trial journal: the journal
// cannot be read from that line, and where it has a chain the chain is broken there, whatever
// follows. Rows before it are handed over; none after.
TEST(JournalReader, TextNoRowCanBeStopsTheJournalAtItsLine) {
    struct Damage {
        const char* what;
        std::function<QByteArray(QByteArray)> apply; // to line 5, without its line end
        ReadFault::Kind kind;
    };
    const Damage damages[] = {
        {"a stray quote inside a field", [](QByteArray l) { return l.insert(20, '"'); },
         ReadFault::Kind::StrayQuote},
        // The field it opens runs on to the first quote of the save row's file name, and no
        // comma follows that.
        {"a quote that opens a field",
         [](QByteArray l) { return l.insert(l.indexOf(',') + 1, '"'); },
         ReadFault::Kind::StrayQuote},
        {"a field quoted that needs no quotes",
         [](QByteArray l) { return l.replace(",trial,", ",\"trial\","); },
         ReadFault::Kind::StrayQuote},
        {"a closing quote followed by more", [](QByteArray l) { return l + ",\"a,b\"c"; },
         ReadFault::Kind::StrayQuote},
        {"a lone CR", [](QByteArray l) { return l.insert(10, '\r'); },
         ReadFault::Kind::LoneCarriageReturn},
        {"a NUL", [](QByteArray l) { return l.insert(10, '\0'); }, ReadFault::Kind::Nul},
        {"a row longer than the writer makes",
         [](QByteArray l) { return l.insert(l.lastIndexOf(','), QByteArray(kLongestRow, 'a')); },
         ReadFault::Kind::TooLong},
    };
    for (const bool chained : {true, false}) {
        std::vector<QByteArray> lines = writtenLines(8);
        if (!chained) {
            // The same journal in format 2: no chain, no software.
            lines[0] = "\xEF\xBB\xBF" + headerLine(Format::Events) + "\r\n";
            for (std::size_t i = 1; i < lines.size(); ++i) {
                QList<QByteArray> fields = lines[i].chopped(2).split(',');
                if (fields.size() == kColumns)
                    lines[i] = fields.mid(0, 16).join(',') + "\r\n";
            }
        }
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(damage.what) + (chained ? ", chained" : ", format 2"));
            std::vector<QByteArray> damaged = lines;
            damaged[4] = damage.apply(damaged[4].chopped(2)) + "\r\n";
            for (const qsizetype piece : {qsizetype(1) << 30, qsizetype(7)}) {
                const Reading reading = readInPieces(joined(damaged), piece);
                EXPECT_EQ(reading.result.fault.kind, damage.kind);
                EXPECT_EQ(reading.result.fault.line, 5);
                EXPECT_EQ(reading.result.chain, chained ? ChainCheck::Broken : ChainCheck::None);
                EXPECT_EQ(reading.result.chainLine, chained ? 5 : 0);
                EXPECT_EQ(reading.rows.size(), 3u); // the run row and trials 1 and 2
                EXPECT_FALSE(esp::messages::journalFaultText(reading.result.fault).isEmpty());
            }
        }
    }
}

// Only the last bytes, with no line end after them, are a row cut by a crash.
TEST(JournalReader, OnlyTheLastBytesWithoutALineEndAreTorn) {
    const QByteArray bytes = joined(writtenLines(3));
    struct Case {
        const char* what;
        QByteArray tail;
        qint64 torn;
        ReadFault::Kind fault;
    };
    const qint64 next = 2 + 3 + 3 + 1 + 1; // the line after the journal: the save spans two
    const Case cases[] = {
        {"a row cut inside", "4,2026-12-14T10:0", next, ReadFault::Kind::None},
        {"cut between CR and LF", "4,2026-12-14T10:00:04.000+09:00\r", next, ReadFault::Kind::None},
        {"zeros a power cut left", QByteArray(40, '\0'), next, ReadFault::Kind::None},
        // However it was cut: found by fuzzing, this read as a NUL when whole, torn in pieces.
        {"a quote, then a NUL", QByteArray("4,\"a\0b", 6), next, ReadFault::Kind::None},
        {"blank lines at the end", "\r\n\r\n", 0, ReadFault::Kind::None},
        {"a quoted field open across a line end", "4,\"a\r\nb", 0, ReadFault::Kind::OpenQuote},
        {"a lone CR in the last bytes", "4,2026\r5,2026", 0, ReadFault::Kind::LoneCarriageReturn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = read(bytes + c.tail);
        EXPECT_EQ(reading.result.torn, c.torn);
        EXPECT_EQ(reading.result.fault.kind, c.fault);
        if (c.fault == ReadFault::Kind::None) {
            EXPECT_EQ(reading.result.chain, ChainCheck::Ok);
            EXPECT_EQ(reading.rows.size(), 7u);
        }
    }
}

// Every format the program has written still reads, with CR LF or LF line ends, with or
// without the byte-order mark; a header the program never wrote is a format it does not know,
// and says where it differs from the nearest one it does.
TEST(JournalReader, EveryFormatByItsHeader) {
    const QByteArray trial = "1,2026-12-14T10:00:01.000+09:00,○,○,1,2,0.65,601";
    const QByteArray run = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        QByteArray bytes;
        Format format;
        ReadFault::Kind fault;
        int column; // of an unknown format
        QByteArray found, expected;
    };
    const Case cases[] = {
        {"format 1",
         headerLine(Format::EightColumns) + "\r\n" + trial + "\r\n",
         Format::EightColumns,
         ReadFault::Kind::None,
         0,
         {},
         {}},
        {"format 1 with LF and a byte-order mark",
         "\xEF\xBB\xBF" + headerLine(Format::EightColumns) + "\n" + trial + "\n",
         Format::EightColumns,
         ReadFault::Kind::None,
         0,
         {},
         {}},
        {"format 2",
         headerLine(Format::Events) + "\r\n" + trial + ",trial," + run + ",1,,,,,\r\n",
         Format::Events,
         ReadFault::Kind::None,
         0,
         {},
         {}},
        {"format 3",
         headerLine(Format::Chained) + "\r\n",
         Format::Chained,
         ReadFault::Kind::None,
         0,
         {},
         {}},
        {"format 4",
         headerLine(Format::Software) + "\r\n",
         Format::Software,
         ReadFault::Kind::None,
         0,
         {},
         {}},
        {"an extra column",
         headerLine(Format::Chained) + ",extra\r\n",
         Format::Unknown,
         ReadFault::Kind::UnknownFormat,
         18,
         "extra",
         {}},
        {"a name damaged", "trail" + headerLine(Format::EightColumns).mid(5) + "\r\n",
         Format::Unknown, ReadFault::Kind::UnknownFormat, 1, "trail", "trial"},
        {"a column missing",
         headerLine(Format::Events).chopped(5) + "\r\n",
         Format::Unknown,
         ReadFault::Kind::UnknownFormat,
         16,
         {},
         "plan"},
        {"nothing", "", Format::Unknown, ReadFault::Kind::Empty, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = read(c.bytes);
        EXPECT_EQ(reading.result.format, c.format);
        EXPECT_EQ(reading.result.fault.kind, c.fault);
        EXPECT_EQ(reading.result.fault.column, c.column);
        EXPECT_EQ(reading.result.fault.found, c.found);
        EXPECT_EQ(reading.result.fault.expected, c.expected);
        EXPECT_EQ(reading.rows.size(),
                  c.format == Format::EightColumns || c.format == Format::Events ? 1u : 0u);
    }
    // A name changed in a chained header is an edit: the chain, which covers the header, breaks
    // at line 1.
    std::vector<QByteArray> lines = writtenLines(2);
    lines[0].replace("hit,", "hat,");
    const Reading renamed = read(joined(lines));
    EXPECT_EQ(renamed.result.chain, ChainCheck::Broken);
    EXPECT_EQ(renamed.result.chainLine, 1);
    EXPECT_TRUE(renamed.rows.empty());
}

// Blank lines and rows of another length in a journal without a chain are the caller's to
// refuse or leave out; in a chained journal a blank line breaks the chain.
TEST(JournalReader, BlankLinesAndShortRows) {
    const QByteArray header = headerLine(Format::EightColumns) + "\r\n";
    const QByteArray trial = "1,2026-12-14T10:00:01.000+09:00,○,○,1,2,0.65,601\r\n";
    const Reading unchained = read(header + trial + "\r\n\r\n" + "2,x\r\n" + trial);
    EXPECT_EQ(unchained.wrongRows, (std::vector<std::pair<qint64, qsizetype>>{{3, 0}, {5, 2}}));
    EXPECT_EQ(unchained.rows.size(), 2u);

    std::vector<QByteArray> lines = writtenLines(3);
    lines.insert(lines.begin() + 3, "\r\n");
    const Reading chained = read(joined(lines));
    EXPECT_EQ(chained.result.chain, ChainCheck::Broken);
    EXPECT_EQ(chained.result.chainLine, 4);
}

// The splitter on its own, as the depositor uses it: whole records from an offset, what is not
// yet ended left for later.
TEST(JournalReader, RecordsFromAnOffsetLeaveTheUnendedForLater) {
    struct Case {
        QByteArray bytes;
        std::vector<QByteArray> records;
        qint64 offset; // after the last whole record
        std::vector<qint64> lines;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}, 6, {1, 2}},
        {"a\r\nb", {"a"}, 3, {1}},   // the last line being written
        {"a\r\nb\r", {"a"}, 3, {1}}, // between CR and LF
        {"x,\"l1\r\nl2\",y\r\nz\r\n", {"x,\"l1\r\nl2\",y", "z"}, 17, {1, 3}},
        {"\"a\"\"b\",c\r\n", {"\"a\"\"b\",c"}, 10, {1}},
        {"a\nb\r\n", {"a", "b"}, 5, {1, 2}}, // LF alone ends a line too
        {"\"open\r\n", {}, 0, {}},           // a quote not closed yet: still being written
        {"\r\n\r\n", {"", ""}, 4, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        RecordSplitter splitter(1, 0);
        std::vector<QByteArray> records;
        std::vector<qint64> lines;
        splitter.feed(c.bytes, [&](const Record& r) {
            records.push_back(r.bytes.toByteArray());
            lines.push_back(r.line);
        });
        EXPECT_FALSE(splitter.fault());
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(splitter.offset(), c.offset);
    }
    // Started where an earlier read stopped: its offsets and lines go on from there.
    RecordSplitter later(7, 100);
    qint64 end = 0, line = 0;
    later.feed("a,\"b\nc\"\r\nd\r\n", [&](const Record& r) {
        end = r.end;
        line = r.line;
    });
    EXPECT_EQ(line, 9);
    EXPECT_EQ(end, 112);
    EXPECT_EQ(later.line(), 10);
    EXPECT_EQ(recordFields("a,,\"b,c\",\"d\"\"e\",\"f\r\ng\","),
              (std::vector<QByteArray>{"a", "", "b,c", "d\"e", "f\r\ng", ""}));
    EXPECT_FALSE(recordFields("a\"b"));
}

// The writer never makes a row its reader refuses: a typed name too long for any row is
// shortened, with a mark, and the row still reads.
TEST(JournalReader, TheWriterNeverWritesARowTooLong) {
    Row subject;
    subject.event = Event::Subject;
    subject.time = kStart;
    subject.run = kRun;
    subject.session = 1;
    subject.file = QString(600'000, u'山');
    subject.subject = QString(600'000, u'"');
    const QByteArray bytes = rowBytes(subject);
    EXPECT_LE(bytes.size() + 64, kLongestRow);
    const auto fields = recordFields(bytes + QByteArray(64, 'a'));
    ASSERT_TRUE(fields);
    EXPECT_TRUE(QString::fromUtf8((*fields)[int(Column::File)]).endsWith(QStringLiteral("…")));
}
