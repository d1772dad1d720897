// The real esptest-analyze against what a clumsy or hostile user hands it: outputs aimed at its
// own inputs (by any name), and the inputs and plans whose messages once came out wrong. Each row
// builds its smallest fixture in a temporary folder.

#include "support/analyzefiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

struct Call {
    QStringList arguments;
    QString standardOutput = {}; // a file, written over; empty: a pipe
    bool appendOutput = false;   // `>>` instead of `>`
    QString workingFolder = {};
    QString shell = {}; // run through sh -c with the program as $0 (for `>&-` and setpriv)
};

Run run(const Call& call) {
    QProcess process;
    if (!call.standardOutput.isEmpty())
        process.setStandardOutputFile(call.standardOutput,
                                      call.appendOutput ? QIODevice::Append : QIODevice::Truncate);
    if (!call.workingFolder.isEmpty())
        process.setWorkingDirectory(call.workingFolder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    if (call.shell.isEmpty())
        process.start(QStringLiteral(ESP_ANALYZE_EXECUTABLE), call.arguments);
    else
        process.start(QStringLiteral("sh"), QStringList{QStringLiteral("-c"), call.shell,
                                                        QStringLiteral(ESP_ANALYZE_EXECUTABLE)} +
                                                call.arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(),
            QString::fromUtf8(process.readAllStandardError())};
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read)");
}

// A file whose name is given as bytes inside `folder`.
bool writeNamed(const QString& folder, const QByteArray& name, const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written =
        fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    if (fd >= 0)
        ::close(fd);
    return written;
}

// The cells of a CSV line without quotes (none of these cells hold a comma).
QStringList csvCells(const QByteArray& out, const QByteArray& startsWith) {
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith(startsWith))
            return QString::fromUtf8(line.trimmed()).split(u',');
    }
    return {};
}

// Runs as nobody where the tests run as root, so that permissions hold; empty where it cannot.
QString asOrdinaryUser() {
    if (::geteuid() != 0)
        return QStringLiteral("exec \"$0\" \"$@\"");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return {};
    return QStringLiteral("exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" \"$@\"");
}

} // namespace

class AnalyzeGuardsTest : public QObject {
    Q_OBJECT

private:
    struct Row {
        const char* name;
        std::function<Call()> setUp; // builds the fixture, returns the call
        int exitCode;
        std::function<bool(const Run&)> holds;
    };

    void runRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            const Call call = row.setUp();
            if (QTest::currentTestFailed())
                return;
            if (call.arguments.isEmpty()) {
                qInfo("%s: skipped here", row.name);
                continue;
            }
            const Run result = run(call);
            const QString said = QStringLiteral("%1: exit %2\n%3\n%4")
                                     .arg(QLatin1String(row.name))
                                     .arg(result.exitCode)
                                     .arg(QString::fromUtf8(result.out), result.err);
            QVERIFY2(result.exitCode == row.exitCode, qPrintable(said));
            QVERIFY2(row.holds(result), qPrintable(said));
        }
    }

private slots:
    // Every output aimed at an input is refused before anything is written, whatever name leads
    // to the input; an earlier report and a new file beside the inputs are written as ever.
    void outputsNeverReplaceInputs() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto at = [&](const QString& name) { return dir.filePath(name); };
        const QByteArray journal = esp::test::trialLogBytes(esp::test::letters(20, 12));
        const auto put = [&](const QString& name, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(at(name)).path());
            QVERIFY(esp::test::writeBytes(at(name), bytes));
        };
        // The input is exactly as it was, and the refusal names it.
        const auto untouched = [&](const QString& name, const QString& says) {
            return [&, name, says](const Run& r) {
                return contents(at(name)) == journal && r.err.contains(says) && r.out.isEmpty();
            };
        };
        const QString sameFile = QStringLiteral("と同じファイルなので、書きません。");
        const QString notOurs = QStringLiteral("にはこのプログラムが書いた報告（PDF）でないファイル"
                                               "があるので、置き換えません。");
        const std::vector<Row> rows = {
            {"--report onto the journal itself",
             [&] {
                 put(QStringLiteral("a/j.csv"), journal);
                 return Call{{at(QStringLiteral("a/j.csv")), QStringLiteral("--report"),
                              at(QStringLiteral("a/j.csv"))}};
             },
             1, untouched(QStringLiteral("a/j.csv"), sameFile)},
            {"--report onto a symbolic link to it, named otherwise",
             [&] {
                 put(QStringLiteral("b/j.csv"), journal);
                 QFile::link(at(QStringLiteral("b/j.csv")), at(QStringLiteral("b/report.pdf")));
                 return Call{{QStringLiteral("--report=") + at(QStringLiteral("b/report.pdf")),
                              at(QStringLiteral("b"))}};
             },
             1, untouched(QStringLiteral("b/j.csv"), sameFile)},
            {"--report onto a hard link to it",
             [&] {
                 put(QStringLiteral("c/j.csv"), journal);
                 ::link(QFile::encodeName(at(QStringLiteral("c/j.csv"))).constData(),
                        QFile::encodeName(at(QStringLiteral("c-hard.pdf"))).constData());
                 return Call{{at(QStringLiteral("c/j.csv")), QStringLiteral("--report"),
                              at(QStringLiteral("c-hard.pdf"))}};
             },
             1, untouched(QStringLiteral("c/j.csv"), sameFile)},
            {"--report onto the plan",
             [&] {
                 put(QStringLiteral("d/j.csv"), journal);
                 put(QStringLiteral("d/plan.json"),
                     "{\"study\": \"s\", \"trials_per_session\": 5, \"stopping\": {\"rule\": "
                     "\"fixed\", \"sessions\": 2}}");
                 return Call{{QStringLiteral("--plan"), at(QStringLiteral("d/plan.json")),
                              QStringLiteral("--report"), at(QStringLiteral("d/plan.json")),
                              at(QStringLiteral("d/j.csv"))}};
             },
             1,
             [&](const Run& r) {
                 return contents(at(QStringLiteral("d/plan.json"))).startsWith("{\"study\"") &&
                        r.err.contains(sameFile);
             }},
            {"--report onto a hidden journal of a folder read with --all",
             [&] {
                 put(QStringLiteral("e/.j.csv"), journal);
                 return Call{{QStringLiteral("--all"), QStringLiteral("--report"),
                              at(QStringLiteral("e/.j.csv")), at(QStringLiteral("e"))}};
             },
             1, untouched(QStringLiteral("e/.j.csv"), sameFile)},
            {"--report onto the same hidden journal without --all: not a report",
             [&] {
                 return Call{{QStringLiteral("--report"), at(QStringLiteral("e/.j.csv")),
                              at(QStringLiteral("e")), at(QStringLiteral("a/j.csv"))}};
             },
             1, untouched(QStringLiteral("e/.j.csv"), notOurs)},
            {"--report onto a PDF some other program wrote",
             [&] {
                 put(QStringLiteral("f/j.csv"), journal);
                 put(QStringLiteral("f/paper.pdf"), "%PDF-1.4\n1 0 obj\n<< /Creator (Writer) >>");
                 return Call{{at(QStringLiteral("f/j.csv")), QStringLiteral("--report"),
                              at(QStringLiteral("f/paper.pdf"))}};
             },
             1,
             [&](const Run& r) {
                 return contents(at(QStringLiteral("f/paper.pdf"))).endsWith("(Writer) >>") &&
                        r.err.contains(notOurs);
             }},
            {"--report over an earlier report: replaced",
             [&] {
                 run(Call{{at(QStringLiteral("f/j.csv")), QStringLiteral("--report"),
                           at(QStringLiteral("f/report.pdf"))}});
                 put(QStringLiteral("f/more.csv"),
                     esp::test::trialLogBytes(esp::test::letters(40, 30)));
                 return Call{{at(QStringLiteral("f")), QStringLiteral("--report"),
                              at(QStringLiteral("f/report.pdf"))},
                             at(QStringLiteral("f-out.txt"))};
             },
             0,
             [&](const Run&) {
                 return contents(at(QStringLiteral("f/report.pdf"))).startsWith("%PDF-") &&
                        contents(at(QStringLiteral("f-out.txt"))).contains("60");
             }},
            {"--png onto the folder of the inputs",
             [&] {
                 put(QStringLiteral("g/j.csv"), journal);
                 return Call{
                     {at(QStringLiteral("g")), QStringLiteral("--png"), at(QStringLiteral("g"))}};
             },
             1,
             untouched(QStringLiteral("g/j.csv"),
                       QStringLiteral("PNG の出力先「%1」は入力の").arg(at(QStringLiteral("g"))))},
            {"--png onto a folder holding an input named in it",
             [&] {
                 put(QStringLiteral("h/report-1.png"), journal);
                 return Call{{at(QStringLiteral("h/report-1.png")), at(QStringLiteral("a/j.csv")),
                              QStringLiteral("--png"), at(QStringLiteral("h"))}};
             },
             1, untouched(QStringLiteral("h/report-1.png"), QStringLiteral("に入力のファイル"))},
            {"standard output appended to the journal (>> j.csv)",
             [&] {
                 put(QStringLiteral("i/j.csv"), journal);
                 return Call{{QStringLiteral("--format=csv"), at(QStringLiteral("i"))},
                             at(QStringLiteral("i/j.csv")),
                             true};
             },
             1,
             [&](const Run& r) {
                 return contents(at(QStringLiteral("i/j.csv"))) == journal &&
                        r.err.contains(QStringLiteral("標準出力の行き先が入力のファイル"));
             }},
            {"--check-plan's output appended to the plan",
             [&] {
                 return Call{{QStringLiteral("--check-plan"), at(QStringLiteral("d/plan.json"))},
                             at(QStringLiteral("d/plan.json")),
                             true};
             },
             1,
             [&](const Run& r) {
                 return contents(at(QStringLiteral("d/plan.json"))).endsWith("\"sessions\": 2}}") &&
                        r.err.contains(QStringLiteral("標準出力の行き先が入力のファイル"));
             }},
            {"standard output into a new file beside the inputs: written",
             [&] {
                 return Call{{at(QStringLiteral("i"))}, at(QStringLiteral("i/summary.txt"))};
             },
             0,
             [&](const Run&) {
                 return contents(at(QStringLiteral("i/summary.txt"))).startsWith("exploratory");
             }},
        };
        runRows(rows);
    }

    // The messages once found wrong, one row each.
    void messages() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto at = [&](const QString& name) { return dir.filePath(name); };
        const auto put = [&](const QString& name, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(at(name)).path());
            QVERIFY(esp::test::writeBytes(at(name), bytes));
        };
        // The folder made read-only below is given back, so that the whole fixture goes.
        const auto unlock = qScopeGuard(
            [&] { ::chmod(QFile::encodeName(at(QStringLiteral("m4/locked"))).constData(), 0755); });
        const QByteArray journal = esp::test::trialLogBytes(esp::test::letters(20, 12));
        const QByteArray fixed =
            "\"trials_per_session\": 5, \"stopping\": {\"rule\": \"fixed\", \"sessions\": 2}";
        const auto noControls = [](const QByteArray& bytes) {
            for (const char c : bytes) {
                if ((c >= 0 && c < 0x20 && c != '\n') || c == 0x7F)
                    return false;
            }
            return true;
        };
        const std::vector<Row> rows = {
            {"standard output closed (>&-)",
             [&] {
                 put(QStringLiteral("m1/j.csv"), journal);
                 return Call{{at(QStringLiteral("m1/j.csv"))},
                             {},
                             false,
                             {},
                             QStringLiteral("exec \"$0\" \"$@\" >&-")};
             },
             1,
             [](const Run& r) {
                 return r.err.contains(QStringLiteral("出力を書けません / cannot write the "
                                                      "output: 標準出力が閉じられています"));
             }},
            {"a plan over the 64 KiB limit",
             [&] {
                 put(QStringLiteral("m2/plan.json"),
                     "{\"study\": \"" + QByteArray(70 * 1024, 'x') + "\", " + fixed + "}");
                 return Call{{QStringLiteral("--check-plan"), at(QStringLiteral("m2/plan.json"))}};
             },
             1,
             [](const Run& r) {
                 return r.err.contains(
                     QStringLiteral("ファイルが大きすぎます（読み込めるのは 64 KiB までです）。"));
             }},
            {"--all follows a link to a folder, and not round a loop",
             [&] {
                 put(QStringLiteral("m3/elsewhere/j.csv"), journal);
                 QDir().mkpath(at(QStringLiteral("m3/study")));
                 QFile::link(at(QStringLiteral("m3/elsewhere")),
                             at(QStringLiteral("m3/study/linked")));
                 QFile::link(at(QStringLiteral("m3/study")), at(QStringLiteral("m3/study/loop")));
                 return Call{{QStringLiteral("--all"), QStringLiteral("--format=json"),
                              at(QStringLiteral("m3/study"))}};
             },
             0,
             [](const Run& r) {
                 const QJsonObject root = QJsonDocument::fromJson(r.out).object();
                 return root[u"pooled"][u"trials"].toInt() == 20 &&
                        root[u"skipped"][u"linked_folders"].toInt() == 1;
             }},
            {"--png into a folder that cannot be written",
             [&]() -> Call {
                 const QString shell = asOrdinaryUser();
                 if (shell.isEmpty())
                     return {};
                 put(QStringLiteral("m4/j.csv"), journal);
                 QDir().mkpath(at(QStringLiteral("m4/locked")));
                 ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
                 ::chmod(QFile::encodeName(at(QStringLiteral("m4/j.csv"))).constData(), 0644);
                 ::chmod(QFile::encodeName(at(QStringLiteral("m4"))).constData(), 0755);
                 ::chmod(QFile::encodeName(at(QStringLiteral("m4/locked"))).constData(), 0555);
                 return Call{{at(QStringLiteral("m4/j.csv")), QStringLiteral("--png"),
                              at(QStringLiteral("m4/locked/pages"))},
                             {},
                             false,
                             {},
                             shell};
             },
             1,
             [&](const Run& r) {
                 return r.err.contains(
                     QStringLiteral("PNG を書けません / cannot write the pages: %1: "
                                    "書き込む権限がありません。")
                         .arg(at(QStringLiteral("m4/locked/pages"))));
             }},
            {"ESC and NUL from a file's name and a plan's study",
             [&] {
                 QDir().mkpath(at(QStringLiteral("m5")));
                 if (!writeNamed(at(QStringLiteral("m5")), "a\x1b[2Jb.csv", journal))
                     QTest::qFail("cannot name a file with ESC", __FILE__, __LINE__);
                 put(QStringLiteral("m5/plan.json"),
                     "{\"study\": \"x\\u0000\\u001b]0;owned\\u0007y\", " + fixed + "}");
                 return Call{{QStringLiteral("--plan"), at(QStringLiteral("m5/plan.json")),
                              at(QStringLiteral("m5"))}};
             },
             1, // the journal was not run under the plan: nothing counted
             [&](const Run& r) {
                 return noControls(r.out) && noControls(r.err.toUtf8()) &&
                        r.out.contains("confirmatory: plan x\\x00\\x1b]0;owned\\x07y") &&
                        r.out.contains("a\\x1b[2Jb.csv");
             }},
            {"the plan's study in --check-plan",
             [&] {
                 return Call{{QStringLiteral("--check-plan"), at(QStringLiteral("m5/plan.json"))}};
             },
             0,
             [&](const Run& r) {
                 return noControls(r.out) &&
                        r.out.contains("研究 / study: x\\x00\\x1b]0;owned\\x07y\n");
             }},
            {"CSV cells that a spreadsheet would take for a formula",
             [&] {
                 put(QStringLiteral("m6/=HYPERLINK(1).csv"), journal);
                 put(QStringLiteral("m6/-2+3.csv"),
                     esp::test::trialLogBytes(esp::test::letters(10, 1)));
                 return Call{{QStringLiteral("--format=csv"), QStringLiteral("--"),
                              QStringLiteral("=HYPERLINK(1).csv"), QStringLiteral("-2+3.csv")},
                             {},
                             false,
                             at(QStringLiteral("m6"))};
             },
             0,
             [](const Run& r) {
                 const QStringList heading = csvCells(r.out, "\xEF\xBB\xBFrow,");
                 const QStringList pooled = csvCells(r.out, "pooled,");
                 const qsizetype z = heading.indexOf(QStringLiteral("stouffer_z"));
                 // A figure keeps its minus: Stouffer's z of 1 hit in 10 and 12 in 20.
                 return !csvCells(r.out, "file,'=HYPERLINK(1).csv,").isEmpty() &&
                        !csvCells(r.out, "file,'-2+3.csv,").isEmpty() && z > 0 &&
                        pooled.size() == heading.size() && pooled[z].startsWith(u'-') &&
                        r.out.count(",'") == 2; // the two names, no figure
             }},
            {"a name that is not UTF-8, in JSON",
             [&] {
                 QDir().mkpath(at(QStringLiteral("m7")));
                 if (!writeNamed(at(QStringLiteral("m7")), "\x83\x65\xff.csv", journal))
                     QTest::qFail("cannot name a file in bytes", __FILE__, __LINE__);
                 return Call{{QStringLiteral("--format=json"), at(QStringLiteral("m7"))}};
             },
             0,
             [](const Run& r) {
                 QJsonParseError error{};
                 const QJsonObject root = QJsonDocument::fromJson(r.out, &error).object();
                 return error.error == QJsonParseError::NoError && r.out.isValidUtf8() &&
                        !r.out.contains("\\udc") &&
                        root[u"files"][0][u"file"].toString().endsWith(
                            QStringLiteral("\\x83e\\xff.csv"));
             }},
            {"a figure below the smallest double in a numeric CSV column",
             [&] {
                 put(QStringLiteral("m8/all-hits.csv"),
                     esp::test::trialLogBytes(esp::test::letters(6000, 6000)));
                 return Call{{QStringLiteral("--format=csv"), at(QStringLiteral("m8"))}};
             },
             0,
             [](const Run& r) {
                 const QStringList heading = csvCells(r.out, "\xEF\xBB\xBFrow,");
                 const QStringList file = csvCells(r.out, "file,");
                 const qsizetype normal = heading.indexOf(QStringLiteral("p_normal"));
                 const qsizetype log10 = heading.indexOf(QStringLiteral("log10_p_planned"));
                 return normal > 0 && file.size() == heading.size() && file[normal].isEmpty() &&
                        !r.out.contains("< ") && file[log10].toDouble() < -1800;
             }},
            {"a key given twice in a plan",
             [&] {
                 put(QStringLiteral("m9/plan.json"),
                     "{\"study\": \"s\", \"study\": \"t\", " + fixed + "}");
                 return Call{{QStringLiteral("--check-plan"), at(QStringLiteral("m9/plan.json"))}};
             },
             1,
             [](const Run& r) {
                 return r.err.contains(
                     QStringLiteral("計画に項目「study」が二度あります。一つにしてください。"));
             }},
        };
        runRows(rows);
    }

    // The plan's deposit address, checked by --check-plan as esptest checks it before a trial.
    void depositAddressOfAPlan() {
#ifndef ESP_HAVE_DEPOSIT
        QSKIP("built without the lab server");
#endif
        QTemporaryDir dir;
        const struct {
            const char* address;
            int exitCode;
            QString says;
        } rows[] = {
            {"service=esplab", 0, QStringLiteral("預け先 / deposit: service=esplab")},
            {"postgresql://station:hunter2@lab/esptest", 1,
             QStringLiteral(
                 "研究室のサーバーの接続先にパスワードが書かれているので、使いません。")},
            {"colour=blue", 1, QStringLiteral("研究室のサーバーの接続先が読めません。")},
        };
        for (const auto& row : rows) {
            const QString plan = dir.filePath(QStringLiteral("plan.json"));
            const QByteArray bytes =
                QByteArray("{\"study\": \"s\", \"trials_per_session\": 5, \"deposit\": \"") +
                row.address + "\", \"stopping\": {\"rule\": \"fixed\", \"sessions\": 2}}";
            QVERIFY(esp::test::writeBytes(plan, bytes));
            const Run result = run(Call{{QStringLiteral("--check-plan"), plan}});
            QCOMPARE(result.exitCode, row.exitCode);
            QVERIFY2((QString::fromUtf8(result.out) + result.err).contains(row.says),
                     qPrintable(result.err));
            QVERIFY(!result.err.contains(QStringLiteral("hunter2")));
        }
    }
};

QTEST_GUILESS_MAIN(AnalyzeGuardsTest)
#include "tst_analyze_guards.moc"
