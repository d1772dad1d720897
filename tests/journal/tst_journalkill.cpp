// The trial journal survives a kill: a driver plays trials in a real trial window and is killed
// with SIGKILL at some moment of a trial; every row journaled before must be whole, numbered
// without a gap, and at most the trial under way may be missing.

#include "journal/journalformat.h"
#include "journal/journalreader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class JournalKillTest : public QObject {
    Q_OBJECT

private slots:
    void killedMidSessionLeavesWholeRows_data() {
        QTest::addColumn<int>("killAfter"); // trials reported before the kill
        QTest::newRow("after 1") << 1;
        QTest::newRow("after 7") << 7;
        QTest::newRow("after 20") << 20;
    }

    void killedMidSessionLeavesWholeRows() {
        QFETCH(int, killAfter);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess driver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        driver.setProcessEnvironment(environment);
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.start(QStringLiteral(ESP_JOURNAL_DRIVER), {folder.path()});
        QVERIFY(driver.waitForStarted());

        int reported = 0;
        QByteArray pending;
        while (reported < killAfter) {
            if (!driver.waitForReadyRead(10000))
                QFAIL("the driver stopped reporting trials");
            pending += driver.readAllStandardOutput();
            reported += int(pending.count('\n'));
            pending = pending.mid(pending.lastIndexOf('\n') + 1);
        }
        driver.kill(); // SIGKILL: no handler, no flush, nothing runs
        QVERIFY(driver.waitForFinished(10000));
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
        reported += int(driver.readAllStandardOutput().count('\n'));

        const QStringList files = QDir(folder.path()).entryList({QStringLiteral("*.csv")});
        QCOMPARE(files.size(), 1);
        QFile file(QDir(folder.path()).filePath(files[0]));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBFtrial,time,guess,target,hit,counter,"
                                 "shown_reaction_s,measured_reaction_ms,event,"));
        QVERIFY2(bytes.endsWith("\r\n"), "the last row is cut off");

        QStringList rows = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        rows.removeFirst(); // the header
        QCOMPARE(rows.takeLast(), QString());
        // The chain holds over every row the kill left.
        esp::journal::ChainVerifier chain;
        QVERIFY(chain.next(esp::journal::header().sliced(3).chopped(2)));
        for (const QString& row : rows)
            QVERIFY2(chain.next(row.toUtf8()), qPrintable(row));
        QVERIFY2(rows.takeFirst().contains(QStringLiteral(",run,run1,")), "no run row first");
        // At least every trial reported (the driver reports a trial once the journal holds it);
        // at most the one under way as the kill came.
        QVERIFY2(rows.size() >= reported && rows.size() <= reported + 1,
                 qPrintable(QStringLiteral("%1 rows, %2 reported").arg(rows.size()).arg(reported)));
        static const QRegularExpression whole(QStringLiteral(
            R"(^(\d+),\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,([○×]),([○×]),([01]),)"
            R"(\d+,\d+(\.\d+)?,\d+,trial,run1,1,,,,,,,,,,[0-9a-f]{64}$)"));
        for (int i = 0; i < rows.size(); ++i) {
            const QRegularExpressionMatch match = whole.match(rows[i]);
            QVERIFY2(match.hasMatch(), qPrintable(rows[i]));
            QCOMPARE(match.captured(1).toInt(), i + 1);
            QCOMPARE(match.captured(4), match.captured(2) == match.captured(3)
                                            ? QStringLiteral("1")
                                            : QStringLiteral("0"));
        }
    }
};

QTEST_GUILESS_MAIN(JournalKillTest)
#include "tst_journalkill.moc"
