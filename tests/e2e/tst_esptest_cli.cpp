// The real esptest started from a shell, as a user or a file manager starts it: which window
// it paints first (it ends there, with ESP_QUIT_WHEN_SHOWN), its exit status and what it says.
// File and folder names are made by the shell, byte for byte, so names that are not UTF-8 are
// exactly what the program is given.

#include "support/analyzefiles.h"
#include "support/rawdir.h"

#include <QProcess>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs `script` with sh in `folder`; $ESP is the program.
Run shell(const QString& folder, const QString& script) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ESP_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ESP"), QStringLiteral(ESP_EXECUTABLE));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class EsptestCliTest : public QObject {
    Q_OBJECT

private:
    esp::test::RawTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(esp::test::writeBytes(m_dir.filePath(QStringLiteral("kekka.txt")),
                                      esp::test::resultsFileBytes(esp::test::letters(20, 14))));
        // A results file under names a shell makes: one like a Qt option, one with a byte that
        // is not UTF-8, and one in a folder whose name has such a byte.
        const Run made =
            shell(m_dir.path(), QStringLiteral("cp kekka.txt ./-reverse && "
                                               "cp kekka.txt \"$(printf 'bad\\377.txt')\" && "
                                               "mkdir \"$(printf 'dir\\377')\" && "
                                               "cp kekka.txt \"$(printf 'dir\\377')/\""));
        QCOMPARE(made.exitCode, 0);
    }

    // Each of these opens the file: the graph window ("Form3") is painted first.
    void opensTheFileItIsGiven_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("plain name") << "exec \"$ESP\" kekka.txt";
        QTest::newRow("after --, a name like a Qt option") << "exec \"$ESP\" -- -reverse";
        QTest::newRow("a name that is not UTF-8") << "exec \"$ESP\" \"$(printf 'bad\\377.txt')\"";
        QTest::newRow("relative, in a folder that is not UTF-8")
            << "cd \"$(printf 'dir\\377')\" && exec \"$ESP\" kekka.txt";
    }

    void opensTheFileItIsGiven() {
        QFETCH(QString, script);
        const Run run = shell(m_dir.path(), script);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("painted Form3\n"));
    }

    // Qt's own options are not the program's: refused with the usage, before any window.
    void qtOptionsAreUnknownOptions() {
        const Run run = shell(m_dir.path(), QStringLiteral("exec \"$ESP\" -reverse kekka.txt"));
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.startsWith(
                     QStringLiteral("esptest: 「-reverse」というオプションはありません。")),
                 qPrintable(run.err));
    }

    // The lab server's client (libpq, and TLS, Kerberos and LDAP with it) is loaded for a run that
    // deposits, and for no other: the dynamic loader's own record says which files it opened.
    void theLabClientLoadsOnlyForADeposit_data() {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("no server") << QString() << false;
        QTest::newRow("a file to show") << "kekka.txt" << false;
        QTest::newRow("a server") << "--deposit 'host=127.0.0.1 port=1 dbname=esptest'" << true;
    }

    void theLabClientLoadsOnlyForADeposit() {
        QFETCH(QString, arguments);
        QFETCH(bool, loaded);
        // Its own data folder: the deposit keeps its records there.
        const Run run = shell(m_dir.path(), QStringLiteral("HOME=\"$PWD/home\" XDG_DATA_HOME= "
                                                           "LD_DEBUG=files exec \"$ESP\" %1")
                                                .arg(arguments));
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(QStringLiteral("painted Form")), qPrintable(run.err));
        QCOMPARE(run.err.contains(QStringLiteral("esptest-lab")), loaded);
        QCOMPARE(run.err.contains(QStringLiteral("libpq")), loaded);
        QVERIFY(!run.err.contains(QStringLiteral("libcrypto")) || loaded);
    }

    // An answer that cannot be written is a failure, with the reason.
    void answersToAFullDiskFail_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("--help") << "--help";
        QTest::newRow("--version") << "--version";
    }

    void answersToAFullDiskFail() {
        QFETCH(QString, option);
        const Run full =
            shell(m_dir.path(), QStringLiteral("exec \"$ESP\" %1 >/dev/full").arg(option));
        QCOMPARE(full.exitCode, 1);
        QCOMPARE(full.err, QStringLiteral("esptest: 答えを標準出力に書けませんでした。"
                                          "ディスクの空きが足りません。\n"));
        const Run fine = shell(m_dir.path(), QStringLiteral("exec \"$ESP\" %1").arg(option));
        QCOMPARE(fine.exitCode, 0);
        QVERIFY(!fine.out.isEmpty());
        QVERIFY(fine.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(EsptestCliTest)
#include "tst_esptest_cli.moc"
