// The real esptest-analyze run on files in a temporary folder: its exit status, what it writes
// to its two streams, and the keys of its JSON.

#include "support/analyzefiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

Run run(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ESP_ANALYZE_EXECUTABLE), arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(),
            QString::fromUtf8(process.readAllStandardError())};
}

QStringList sortedKeys(const QJsonObject& object) {
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

class AnalyzeCliTest : public QObject {
    Q_OBJECT

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        using esp::test::letters;
        QVERIFY(esp::test::writeBytes(path(QStringLiteral("山田.txt")),
                                      esp::test::resultsFileBytes(letters(20, 14))));
        QVERIFY(esp::test::writeBytes(path(QStringLiteral("run.csv")),
                                      esp::test::trialLogBytes(letters(30, 12))));
        QVERIFY(esp::test::writeBytes(path(QStringLiteral("empty.txt")), QByteArray()));
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("nothing-here")));
    }

    void exitStatus_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrHas");

        const QString good = path(QStringLiteral("山田.txt"));
        const QString empty = path(QStringLiteral("empty.txt"));
        const QString missing = path(QStringLiteral("missing.txt"));
        QTest::newRow("one file read") << QStringList{good} << 0 << QString();
        QTest::newRow("one of three read") << QStringList{empty, good, missing} << 0 << QString();
        QTest::newRow("none read") << QStringList{empty, missing} << 1 << QString();
        QTest::newRow("empty folder") << QStringList{path(QStringLiteral("nothing-here"))} << 1
                                      << QStringLiteral("結果ファイルも試行ログも見つかりません");
        QTest::newRow("no file named") << QStringList{} << 2 << QStringLiteral("使い方");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--colour"), good} << 2
            << QStringLiteral("知らないオプションです / unknown option: --colour");
        QTest::newRow("unknown format")
            << QStringList{QStringLiteral("--format"), QStringLiteral("xml"), good} << 2
            << QStringLiteral("--format は text・csv・json");
        QTest::newRow("format without value") << QStringList{good, QStringLiteral("--format")} << 2
                                              << QStringLiteral("--format のあとに値が要ります");
        QTest::newRow("no threads") << QStringList{QStringLiteral("--threads=0"), good} << 2
                                    << QStringLiteral("--threads は 1 以上");
        QTest::newRow("report into a missing folder")
            << QStringList{QStringLiteral("--report"), path(QStringLiteral("none/r.pdf")), good}
            << 1 << QStringLiteral("保存先のフォルダがありません。");
    }

    void exitStatus() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrHas);
        const Run result = run(arguments);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.contains(stderrHas), qPrintable(result.err));
    }

    void helpInBothLanguages() {
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            const Run result = run({option});
            QCOMPARE(result.exitCode, 0);
            const QString help = QString::fromUtf8(result.out);
            QVERIFY(help.contains(QStringLiteral("使い方: esptest-analyze")));
            QVERIFY(help.contains(QStringLiteral("Usage:  esptest-analyze")));
            QVERIFY(help.contains(QStringLiteral("--format text|csv|json")));
        }
    }

    void jsonHasExactlyTheKeys() {
        const Run result =
            run({QStringLiteral("--format=json"), path(QStringLiteral("山田.txt")),
                 path(QStringLiteral("empty.txt")), path(QStringLiteral("run.csv"))});
        QCOMPARE(result.exitCode, 0);
        QJsonParseError error;
        const QJsonObject root = QJsonDocument::fromJson(result.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(sortedKeys(root), QStringList({"files", "pooled"}));
        const QJsonArray files = root[u"files"].toArray();
        QCOMPARE(files.size(), 2);
        for (const QJsonValue& file : files) {
            QCOMPARE(sortedKeys(file.toObject()),
                     QStringList({"bf10_above", "ci95", "file", "hits", "p_exact",
                                  "p_exact_two_sided", "p_normal", "trials"}));
            for (const char* key :
                 {"trials", "hits", "p_normal", "p_exact", "p_exact_two_sided", "bf10_above"})
                QVERIFY2(file[QLatin1String(key)].isDouble(), key);
            QCOMPARE(file[u"ci95"].toArray().size(), 2);
            QVERIFY(file[u"ci95"][0].isDouble() && file[u"ci95"][1].isDouble());
        }
        QCOMPARE(files[0][u"file"].toString(), path(QStringLiteral("山田.txt")));
        QCOMPARE(files[1][u"trials"].toInt(), 30);
        const QJsonObject pooled = root[u"pooled"].toObject();
        QCOMPARE(sortedKeys(pooled),
                 QStringList({"bf10_above", "ci95", "hits", "p_exact", "p_exact_two_sided",
                              "p_stouffer", "stouffer_z", "trials"}));
        QCOMPARE(pooled[u"trials"].toInt(), 50);
        QCOMPARE(pooled[u"hits"].toInt(), 26);
        // The unreadable file is told on the error stream, with its reason.
        QVERIFY2(result.err.contains(path(QStringLiteral("empty.txt")) +
                                     QStringLiteral(": ファイルが空です。")),
                 qPrintable(result.err));
    }

    void textTableWithReasonAndCaveat() {
        const Run result =
            run({path(QStringLiteral("山田.txt")), path(QStringLiteral("missing.txt")),
                 path(QStringLiteral("run.csv"))});
        QCOMPARE(result.exitCode, 0);
        const QString text = QString::fromUtf8(result.out);
        QVERIFY(text.startsWith(QStringLiteral("ファイル")));
        QVERIFY(text.contains(QStringLiteral("missing.txt  読めません: ファイルがありません。")));
        QVERIFY(text.contains(QStringLiteral("0.05766"))); // 14 of 20, exactly
        QVERIFY(text.contains(QStringLiteral("注意: p 値は試行数を前もって決めたときだけ")));
    }

    void csvAndReportTogether() {
        const QString pdf = path(QStringLiteral("報告.pdf"));
        const QString pages = path(QStringLiteral("pages"));
        const Run result = run({QStringLiteral("--format"), QStringLiteral("csv"),
                                QStringLiteral("--report"), pdf, QStringLiteral("--png"), pages,
                                QStringLiteral("--threads"), QStringLiteral("2"), m_dir.path()});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.startsWith("\xEF\xBB\xBFrow,file,kind,trials,hits,"));
        // The folder holds the results file and the log; the empty file is no results file.
        QCOMPARE(result.out.count("\r\nfile,"), 2);
        QVERIFY(result.out.contains("\r\npooled,,,50,26,"));
        QFile report(pdf);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(report.read(5) == "%PDF-");
        QVERIFY(QFile::exists(pages + QStringLiteral("/report-1.png")));
    }
};

QTEST_GUILESS_MAIN(AnalyzeCliTest)
#include "tst_analyze_cli.moc"
