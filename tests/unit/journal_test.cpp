// The trial journal's rows, its file name, and the writer on real files in a temporary folder,
// a full disk included.

#include "analyze/chainhash.h"
#include "journal/journalformat.h"
#include "journal/journalreader.h"
#include "journal/journalwriter.h"
#ifndef Q_OS_WIN
#include "support/filesizelimit.h"
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace esp::journal;
using namespace std::chrono_literals;

namespace {

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QDateTime kTokyo(QDate(2026, 12, 14), QTime(10, 0, 1, 250), Qt::OffsetFromUTC, 9 * 3600);

Row trialRow(int trial) {
    Row row;
    row.time = kTokyo;
    row.run = QStringLiteral("r1");
    row.session = 1;
    row.trial = trial;
    row.guess = QStringLiteral("o");
    row.target = QStringLiteral("o");
    row.counter = 2;
    row.shownReaction = 0.65f;
    row.measuredReactionMs = 812;
    return row;
}

// A whole line for the writer: it writes whatever lines it is given.
QByteArray trialLine(int trial) {
    return rowBytes(trialRow(trial)) + "\r\n";
}

QByteArray lines(int from, int to) {
    QByteArray bytes;
    for (int trial = from; trial <= to; ++trial)
        bytes += trialLine(trial);
    return bytes;
}

// Counts the writer's signals as they are sent, from its thread.
struct Signals {
    explicit Signals(JournalWriter& writer) {
        QObject::connect(
            &writer, &JournalWriter::failed, &writer, [this](int) { ++failed; },
            Qt::DirectConnection);
        QObject::connect(
            &writer, &JournalWriter::recovered, &writer, [this](qint64) { ++recovered; },
            Qt::DirectConnection);
    }
    std::atomic<int> failed = 0;
    std::atomic<int> recovered = 0;
};

} // namespace

TEST(Journal, HeaderHasAByteOrderMarkAndTheColumns) {
    EXPECT_EQ(header(), QByteArray("\xEF\xBB\xBF"
                                   "trial,time,guess,target,hit,counter,shown_reaction_s,"
                                   "measured_reaction_ms,event,run,session,file,subject,"
                                   "first_trial,last_trial,plan,version,commit,sha256,"
                                   "test_settings,chain\r\n"));
}

TEST(Journal, Rows) {
    const QString time = QStringLiteral("2026-12-14T10:00:01.250+09:00");
    struct Case {
        Row row;
        QString expected;
    };
    const auto trial = [](const char* guess, const char* target, qint16 counter, float shown,
                          qint64 measured) {
        Row row = trialRow(7);
        row.guess = QString::fromLatin1(guess);
        row.target = QString::fromLatin1(target);
        row.counter = counter;
        row.shownReaction = shown;
        row.measuredReactionMs = measured;
        return row;
    };
    const auto fileRow = [](Event event, const QString& file, const QString& subject, int first,
                            int last) {
        Row row;
        row.event = event;
        row.time = kTokyo;
        row.run = QStringLiteral("r1");
        row.session = 2;
        row.file = file;
        row.subject = subject;
        row.firstTrial = first;
        row.lastTrial = last;
        return row;
    };
    Row run;
    run.event = Event::Run;
    run.time = kTokyo;
    run.run = QStringLiteral("r1");
    run.plan = QStringLiteral("ab12");
    run.software = {QStringLiteral("0.1"), QStringLiteral("0123abcd"), QStringLiteral("ef"),
                    QStringLiteral("ESP_RANDOM_SEED=7 ESP_CLOCK_AT=2026-12-14T10:00:00.000+09:00")};
    const Case cases[] = {
        // The first eight columns of a trial are those journals have always had.
        {trial("o", "o", 2, 0.65f, 812), "7,T,○,○,1,2,0.65,812,trial,r1,1,,,,,"},
        {trial("o", "x", 32765, 0, 3), "7,T,○,×,0,32765,0,3,trial,r1,1,,,,,"},
        {trial("x", "o", 0, 1.2f, 1234567), "7,T,×,○,0,0,1.2,1234567,trial,r1,1,,,,,"},
        {trial("x", "x", 9, 0.05f, 49), "7,T,×,×,1,9,0.05,49,trial,r1,1,,,,,"},
        // The run row names the software that wrote the journal; no other row does.
        {run, ",T,,,,,,,run,r1,,,,,,ab12,0.1,0123abcd,ef,"
              "ESP_RANDOM_SEED=7 ESP_CLOCK_AT=2026-12-14T10:00:00.000+09:00"},
        {fileRow(Event::Save, QStringLiteral("/home/u/kekka.txt"), {}, 1, 25),
         ",T,,,,,,,save,r1,2,/home/u/kekka.txt,,1,25,"},
        // A save of no trials names none.
        {fileRow(Event::Save, QStringLiteral("/tmp/a.txt"), {}, 0, 0),
         ",T,,,,,,,save,r1,2,/tmp/a.txt,,,,"},
        {fileRow(Event::Subject, QStringLiteral("/tmp/a.txt"), QStringLiteral("山田太郎"), 3, 8),
         ",T,,,,,,,subject,r1,2,/tmp/a.txt,山田太郎,3,8,"},
        // Separators, quotes and line breaks are quoted; what a spreadsheet would run is not.
        {fileRow(Event::Subject, QStringLiteral("/tmp/a,b.txt"), QStringLiteral("Tanaka \"Ken\""),
                 1, 1),
         ",T,,,,,,,subject,r1,2,\"/tmp/a,b.txt\",\"Tanaka \"\"Ken\"\"\",1,1,"},
        {fileRow(Event::Subject, QStringLiteral("/tmp/a.txt"), QStringLiteral("=HYPERLINK(1)"), 1,
                 1),
         ",T,,,,,,,subject,r1,2,/tmp/a.txt,'=HYPERLINK(1),1,1,"},
        {fileRow(Event::Subject, QStringLiteral("/tmp/a.txt"), QStringLiteral("一\r\n二"), 1, 1),
         ",T,,,,,,,subject,r1,2,/tmp/a.txt,\"一\r\n二\",1,1,"},
    };
    for (const Case& c : cases) {
        const QString expected =
            QString(c.expected).replace(QStringLiteral(",T,"), u',' + time + u',') +
            (c.row.event == Event::Run ? QString() : QStringLiteral(",,,,")) + u',';
        EXPECT_EQ(QString::fromUtf8(rowBytes(c.row)), expected);
    }
}

TEST(Journal, TimeCarriesItsOffset) {
    EXPECT_EQ(journalTime(kTokyo), QStringLiteral("2026-12-14T10:00:01.250+09:00"));
    const QDateTime utc(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    EXPECT_EQ(journalTime(utc), QStringLiteral("2026-01-02T03:04:05.000+00:00"));
    const QDateTime newfoundland(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC,
                                 -(3 * 3600 + 30 * 60));
    EXPECT_EQ(journalTime(newfoundland), QStringLiteral("2026-01-02T03:04:05.000-03:30"));
}

TEST(Journal, FileNameCarriesTheStart) {
    EXPECT_EQ(journalFileName(kTokyo), QStringLiteral("trials-20261214-100001.csv"));
    EXPECT_EQ(journalFileName(kTokyo, 2), QStringLiteral("trials-20261214-100001-2.csv"));
}

TEST(JournalWriter, CreatesTheFolderAndTheFileAtTheFirstRow) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString data = folder.filePath(QStringLiteral("share/esptest"));
    const QString expected = QDir(data).filePath(QStringLiteral("trials-20261214-100001.csv"));
    JournalWriter writer(data, kTokyo);
    EXPECT_FALSE(QDir(data).exists()); // nothing before the first row
    EXPECT_EQ(writer.path(), expected);

    writer.append(trialLine(1));
    writer.append(trialLine(2));
    EXPECT_TRUE(writer.flush(10s));
    EXPECT_EQ(writer.written(), 2);
    EXPECT_EQ(writer.unwritten(), 0);
    EXPECT_EQ(readBytes(expected), header() + lines(1, 2));
}

TEST(JournalWriter, NeverOverwritesAnotherRun) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile earlier(folder.filePath(journalFileName(kTokyo)));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier run\r\n");
    earlier.close();

    JournalWriter first(folder.path(), kTokyo);
    first.append(trialLine(1));
    ASSERT_TRUE(first.flush(10s));
    JournalWriter second(folder.path(), kTokyo);
    second.append(trialLine(1));
    first.append(trialLine(2));
    ASSERT_TRUE(first.flush(10s));
    ASSERT_TRUE(second.flush(10s));
    EXPECT_EQ(readBytes(folder.filePath(journalFileName(kTokyo))),
              QByteArray("an earlier run\r\n"));
    EXPECT_EQ(first.path(), folder.filePath(journalFileName(kTokyo, 2)));
    EXPECT_EQ(second.path(), folder.filePath(journalFileName(kTokyo, 3)));
    EXPECT_EQ(readBytes(first.path()), header() + lines(1, 2));
    EXPECT_EQ(readBytes(second.path()), header() + lines(1, 1));
}

// Stopping reaches the writing thread however close it comes to the thread's own wake-up. A
// stop that could miss it hung quitting now and then (on Windows: in a few runs of five).
TEST(JournalWriter, StopsRightAfterAWakeUp) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (int run = 0; run < 1000; ++run) {
        JournalWriter writer(folder.path(), kTokyo);
        writer.retry(); // wakes the thread with nothing to write
        std::this_thread::yield();
    }
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// A folder that cannot be made keeps every row, says so once, and writes them all, in order,
// once it can.
TEST(JournalWriter, RowsWaitForAFolderThatCannotBeMadeYet) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString blocker = folder.filePath(QStringLiteral("a-file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const QString data = folder.filePath(QStringLiteral("a-file/esptest"));
    JournalWriter writer(data, kTokyo);
    const Signals seen(writer);
    for (int trial = 1; trial <= 3; ++trial) {
        writer.append(trialLine(trial));
        EXPECT_FALSE(writer.flush(10s));
    }
    EXPECT_EQ(writer.unwritten(), 3);
    EXPECT_EQ(seen.failed, 1);

    ASSERT_TRUE(QFile::remove(blocker));
    writer.append(trialLine(4));
    EXPECT_TRUE(writer.flush(10s));
    EXPECT_EQ(readBytes(writer.path()), header() + lines(1, 4));
    EXPECT_EQ(seen.recovered, 1);
}

// The file size limit that stands in for a full disk here is POSIX's.
#ifndef Q_OS_WIN
// The disk fills mid-run: every row still reaches the journal once, in order, as soon as there
// is room again, whether the next row, a retry or the flush at quitting brings it.
TEST(JournalWriter, AFullDiskLosesNoRow) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    JournalWriter writer(folder.path(), kTokyo);
    const Signals seen(writer);
    writer.append(trialLine(1));
    ASSERT_TRUE(writer.flush(10s));
    const qint64 size = header().size() + trialLine(1).size();
    {
        // Room for half a row more: the next rows cannot go out whole.
        const esp::test::FileSizeLimit full(rlim_t(size) + 40);
        ASSERT_TRUE(full.ok());
        for (int trial = 2; trial <= 74; ++trial)
            writer.append(trialLine(trial));
        EXPECT_FALSE(writer.flush(10s));
        writer.retry();
        EXPECT_FALSE(writer.flush(10s));
        EXPECT_EQ(writer.unwritten(), 73);
        EXPECT_EQ(readBytes(writer.path()).size(), size); // no part of a row was left behind
    }
    EXPECT_EQ(seen.failed, 1);
    EXPECT_TRUE(writer.flush(10s)); // as at quitting
    EXPECT_EQ(readBytes(writer.path()), header() + lines(1, 74));
    EXPECT_EQ(writer.written(), 74);
    EXPECT_EQ(seen.recovered, 1);
}
#endif

namespace {

// A journal's lines (header first, no line ends), chained as the program writes them.
QList<QByteArray> chainedJournal(const QString& plan) {
    Chain chain(Chain::seed(plan, QStringLiteral("r1"), journalTime(kTokyo)));
    Row run;
    run.event = Event::Run;
    run.time = kTokyo;
    run.run = QStringLiteral("r1");
    run.plan = plan;
    QList<Row> rows = {run};
    for (int trial = 1; trial <= 4; ++trial)
        rows << trialRow(trial);
    Row save;
    save.event = Event::Save;
    save.time = kTokyo;
    save.run = QStringLiteral("r1");
    save.file = QStringLiteral("/tmp/kekka, 1.txt");
    save.firstTrial = 1;
    save.lastTrial = 4;
    rows << save;
    QList<QByteArray> lines = {header().sliced(3).chopped(2)};
    for (const Row& row : rows)
        lines << line(row, chain).chopped(2);
    return lines;
}

// The line where the chain first breaks (the header is line 1), or 0 when it holds; checked with
// `hash` (none: Qt's).
int firstBreak(const QList<QByteArray>& lines, Sha256 hash = nullptr) {
    ChainVerifier verifier(hash);
    for (const QByteArray& line : lines) {
        if (!verifier.next(line))
            return verifier.lines();
    }
    return 0;
}

} // namespace

TEST(JournalChain, HoldsThroughAWholeJournal) {
    for (const QString& plan : {QString(), QStringLiteral("ab").repeated(32)}) {
        const QList<QByteArray> lines = chainedJournal(plan);
        EXPECT_EQ(firstBreak(lines), 0);
        // The analyzer's hash gives the same values as Qt's, with which the program writes.
        EXPECT_EQ(firstBreak(lines, esp::analyze::chainHash()), 0);
        // The value is the SHA-256 of the previous one and the row's bytes, in hexadecimal.
        const QByteArray seed = Chain::seed(plan, QStringLiteral("r1"), journalTime(kTokyo));
        const QByteArray first = lines[1];
        const qsizetype comma = first.lastIndexOf(',');
        EXPECT_EQ(first.sliced(comma + 1), QCryptographicHash::hash(seed + first.first(comma + 1),
                                                                    QCryptographicHash::Sha256)
                                               .toHex());
    }
}

// Every way of damaging a journal is found at the first line it touches, except a journal cut at
// its end: what is left is a whole journal of fewer rows.
TEST(JournalChain, FindsEveryEditButACutEnd) {
    const QList<QByteArray> whole = chainedJournal({});
    struct Damage {
        const char* what;
        std::function<QList<QByteArray>(QList<QByteArray>)> apply;
        int line; // where the chain must break; 0: it cannot
    };
    std::vector<Damage> damages = {
        {"header renamed",
         [](QList<QByteArray> l) {
             l[0].replace("hit", "hat");
             return l;
         },
         1},
        {"row deleted",
         [](QList<QByteArray> l) {
             l.removeAt(3);
             return l;
         },
         4},
        {"row inserted",
         [](QList<QByteArray> l) {
             l.insert(3, l[5]);
             return l;
         },
         4},
        {"row duplicated",
         [](QList<QByteArray> l) {
             l.insert(3, l[2]);
             return l;
         },
         4},
        {"rows swapped",
         [](QList<QByteArray> l) {
             l.swapItemsAt(2, 3);
             return l;
         },
         3},
        {"first row deleted",
         [](QList<QByteArray> l) {
             l.removeAt(1);
             return l;
         },
         2},
        {"chain value removed",
         [](QList<QByteArray> l) {
             l[4].chop(65);
             return l;
         },
         5},
        {"end cut",
         [](QList<QByteArray> l) {
             l.removeLast();
             l.removeLast();
             return l;
         },
         0},
    };
    // A changed byte in each column of a trial row, and in its chain value.
    const QList<QByteArray> fields = whole[3].split(',');
    for (qsizetype column = 0; column < fields.size(); ++column) {
        if (fields[column].isEmpty())
            continue;
        damages.push_back({"a changed byte",
                           [column](QList<QByteArray> l) {
                               QList<QByteArray> f = l[3].split(',');
                               f[column][0] = f[column][0] == '1' ? '2' : '1';
                               l[3] = f.join(',');
                               return l;
                           },
                           4});
    }
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        EXPECT_EQ(firstBreak(damage.apply(whole)), damage.line);
    }
}
