// The trial journal's rows, its file name, and the writer on real files in a temporary folder.

#include "trial/journal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace esp::trial;

namespace {

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QDateTime kTokyo(QDate(2026, 12, 14), QTime(10, 0, 1, 250), Qt::OffsetFromUTC, 9 * 3600);

JournalRow row(int trial) {
    return {trial, kTokyo, Response::Circle, QStringLiteral("o"), 2, 0.65f, 812};
}

} // namespace

TEST(Journal, HeaderHasAByteOrderMarkAndTheColumns) {
    EXPECT_EQ(journalHeader(), QByteArray("\xEF\xBB\xBF"
                                          "trial,time,guess,target,hit,counter,shown_reaction_s,"
                                          "measured_reaction_ms\r\n"));
}

TEST(Journal, Rows) {
    struct Case {
        Response guess;
        const char* target;
        qint16 counter;
        float shown;
        qint64 measured;
        const char* expected;
    };
    const Case cases[] = {
        {Response::Circle, "o", 2, 0.65f, 812,
         "7,2026-12-14T10:00:01.250+09:00,○,○,1,2,0.65,812\r\n"},
        {Response::Circle, "x", 32765, 0, 3, "7,2026-12-14T10:00:01.250+09:00,○,×,0,32765,0,3\r\n"},
        {Response::Cross, "o", 0, 1.2f, 1234567,
         "7,2026-12-14T10:00:01.250+09:00,×,○,0,0,1.2,1234567\r\n"},
        {Response::Cross, "x", 9, 0.05f, 49, "7,2026-12-14T10:00:01.250+09:00,×,×,1,9,0.05,49\r\n"},
    };
    for (const Case& c : cases) {
        const JournalRow r{7,         kTokyo,  c.guess,   QString::fromLatin1(c.target),
                           c.counter, c.shown, c.measured};
        EXPECT_EQ(journalLine(r), QByteArray(c.expected)) << c.expected;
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

TEST(Journal, CreatesTheFolderAndTheFileAtTheFirstRow) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString data = folder.filePath(QStringLiteral("share/esptest"));
    TrialJournal journal(data, kTokyo);
    EXPECT_FALSE(QDir(data).exists()); // nothing before the first trial
    EXPECT_TRUE(journal.path().isEmpty());

    EXPECT_TRUE(journal.record(row(1)).ok);
    EXPECT_TRUE(journal.record(row(2)).ok);
    EXPECT_EQ(journal.path(), QDir(data).filePath(QStringLiteral("trials-20261214-100001.csv")));
    EXPECT_EQ(readBytes(journal.path()),
              journalHeader() + journalLine(row(1)) + journalLine(row(2)));
}

TEST(Journal, NeverOverwritesAnotherRun) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile earlier(folder.filePath(journalFileName(kTokyo)));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier run\r\n");
    earlier.close();

    TrialJournal first(folder.path(), kTokyo);
    TrialJournal second(folder.path(), kTokyo);
    EXPECT_TRUE(first.record(row(1)).ok);
    EXPECT_TRUE(second.record(row(1)).ok);
    EXPECT_TRUE(first.record(row(2)).ok);
    EXPECT_EQ(readBytes(folder.filePath(journalFileName(kTokyo))),
              QByteArray("an earlier run\r\n"));
    EXPECT_EQ(first.path(), folder.filePath(journalFileName(kTokyo, 2)));
    EXPECT_EQ(second.path(), folder.filePath(journalFileName(kTokyo, 3)));
    EXPECT_EQ(readBytes(first.path()), journalHeader() + journalLine(row(1)) + journalLine(row(2)));
    EXPECT_EQ(readBytes(second.path()), journalHeader() + journalLine(row(1)));
}

TEST(Journal, UnwritableFolderGivesAReasonAndWritesNothing) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    for (const QString& data : {folder.filePath(QStringLiteral("a-file/esptest")), QString()}) {
        TrialJournal journal(data, kTokyo);
        const TrialJournal::Outcome outcome = journal.record(row(1));
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(outcome.reason.isEmpty());
        EXPECT_TRUE(journal.path().isEmpty());
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("a-file")});
}
