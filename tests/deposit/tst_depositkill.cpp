// A station killed with SIGKILL while it sends: at its next start it sends the rest, and the
// server ends up with every row of every run once, none missing, none added.

#include "deposit/labserver.h"
#include "deposit/pgconnection.h"
#include "journal/journalreader.h"
#include "support/labserver.h"
#include "support/qtprinters.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace esp::deposit;

namespace {

qint64 localRows(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? static_cast<qint64>(esp::journal::readJournalText(file.readAll()).rows.size())
               : -1;
}

QString runIdIn(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? esp::journal::readJournalText(file.readAll()).runId
                                          : QString();
}

} // namespace

TEST(DepositKill, StationKilledWhileSendingResumesWithoutDuplicatesOrGaps) {
    esp::test::LabServer server;
    ASSERT_TRUE(server.running()) << server.output().toStdString();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("station"));
    int killedWithRowsWaiting = 0;
    QStringList runs;
    // One station started again and again, killed each time at another point of its run.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess station;
        station.start(QStringLiteral(ESP_STATION_DRIVER),
                      {server.stationUrl(), folder, QStringLiteral("20000")});
        ASSERT_TRUE(station.waitForStarted());
        ASSERT_TRUE(station.waitForReadyRead(60'000));
        const QString line = QString::fromUtf8(station.readLine()).trimmed();
        ASSERT_TRUE(line.startsWith(QStringLiteral("journal "))) << line.toStdString();
        const QString path = line.mid(8);
        QString runId;
        for (int i = 0; i < 3000 && runId.isEmpty(); ++i) {
            runId = runIdIn(path);
            QThread::msleep(10);
        }
        ASSERT_FALSE(runId.isEmpty());
        runs << runId;

        // Killed once the server holds some of this run's rows, while the station still plays.
        const QByteArray count =
            "SELECT count(*) FROM esptest.journal_rows WHERE run_id = '" + runId.toLatin1() + "'";
        const qint64 threshold = 200 + round * 700;
        for (int i = 0; i < 12'000 && server.count(count) < threshold; ++i)
            QThread::msleep(10);
        // Once, the table is locked first: the station's transaction waits inside the server
        // while rows pile up, and the kill comes mid-transaction. The server may still commit it
        // after the kill; the next start must then not store those rows again.
        esp::deposit::PgConnection jam;
        if (round == 1) {
            // Only a superuser may lock it so: no role of the lab's has more than INSERT.
            ASSERT_FALSE(jam.open(server.superuserUrl(), std::chrono::seconds(30)));
            ASSERT_FALSE(jam.script("BEGIN; LOCK TABLE esptest.journal_rows IN SHARE ROW "
                                    "EXCLUSIVE MODE",
                                    std::chrono::seconds(30)));
            const qint64 locked = server.count(count);
            for (int i = 0; i < 6'000 && localRows(path) < locked + 300; ++i)
                QThread::msleep(10);
        }
        ASSERT_EQ(station.state(), QProcess::Running) << "the station finished before the kill";
        ::kill(static_cast<pid_t>(station.processId()), SIGKILL);
        station.waitForFinished();
        ASSERT_EQ(station.exitStatus(), QProcess::CrashExit);
        const qint64 held = server.count(count);
        const qint64 written = localRows(path);
        if (jam.isOpen()) {
            ASSERT_FALSE(jam.script("COMMIT", std::chrono::seconds(30)));
        }
        EXPECT_GE(held, threshold);
        EXPECT_LE(held, written);
        if (held < written)
            ++killedWithRowsWaiting;
        std::printf("killed with %lld of %lld rows on the server\n", static_cast<long long>(held),
                    static_cast<long long>(written));

        // The next start finishes what the killed one left.
        QProcess next;
        next.start(QStringLiteral(ESP_STATION_DRIVER),
                   {server.stationUrl(), folder, QStringLiteral("0")});
        ASSERT_TRUE(next.waitForFinished(600'000));
        EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
        EXPECT_EQ(server.count(count), written);
    }
    EXPECT_GT(killedWithRowsWaiting, 0) << "no kill left rows to resume";

    // Every run's rows on the server are its journal's, byte for byte and in order: none twice,
    // none missing.
    const Comparison comparison = compareWithServer(server.stationUrl(), {folder});
    ASSERT_TRUE(comparison.ok) << comparison.message.toStdString();
    for (const Difference& difference : comparison.differences)
        ADD_FAILURE() << describe(difference).toStdString();
    EXPECT_EQ(comparison.agreeing.size(), 3);
}
