// The real esptest-analyze run on files in a temporary folder: its exit status, what it writes
// to its two streams, and the keys of its JSON.

#include "support/analyzefiles.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Outcome of one run of the command. exitCode stays at -1 when the run times out or does not end
// normally, so a crash or hang fails any comparison with an expected status.
struct Run {
    int exitCode = -1;
    // Kept as raw bytes because some tests check the CSV's byte order mark and CRLF line ends byte
    // for byte; the error stream is decoded as UTF-8 for text searches.
    QByteArray out;
    QString err;
};

// Starts program with before followed by arguments and waits for it to end. before lets a wrapper
// such as setpriv or unshare come first and pass its own options. When standardOutput names a
// file, the command writes there and Run::out stays empty.
Run run(const QStringList& arguments, const QString& standardOutput = QString(),
        const QString& program = QStringLiteral(ESP_ANALYZE_EXECUTABLE),
        const QStringList& before = {}) {
    QProcess process;
    if (!standardOutput.isEmpty())
        process.setStandardOutputFile(standardOutput);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Every run gets the offscreen platform, so a Qt GUI platform plugin loaded by the command
    // needs no display on a build machine.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, before + arguments);
    // Sixty seconds, then the default Run with exit code -1; a run killed by a signal is treated
    // the same way.
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(),
            QString::fromUtf8(process.readAllStandardError())};
}

// Sorting makes the key comparisons independent of the order the keys come back in.
QStringList sortedKeys(const QJsonObject& object) {
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

// Runs the built esptest-analyze as a separate process for each check and compares its exit
// status, standard output and error stream. The fixtures written in initTestCase are shared across
// the test functions, which QtTest runs in declaration order.
class AnalyzeCliTest : public QObject {
    Q_OBJECT

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Removed with its contents when the test object is destroyed. Later functions add typo.json,
    // plan.json and study here. csvAndReportTogether reads the whole folder, so it expects only
    // the fixtures written before it runs.
    QTemporaryDir m_dir;

private slots:
    // A readable results file, a readable trial log, an empty file and an empty folder. The
    // expected pooled counts in jsonHasExactlyTheKeys (20+30=50 trials, 14+12=26 hits) rely on the
    // two letters() calls here.
    void initTestCase() {
        using esp::test::letters;
        QVERIFY(esp::test::writeBytes(path(QStringLiteral("山田.txt")),
                                      esp::test::resultsFileBytes(letters(20, 14))));
        QVERIFY(esp::test::writeBytes(path(QStringLiteral("run.csv")),
                                      esp::test::trialLogBytes(letters(30, 12))));
        QVERIFY(esp::test::writeBytes(path(QStringLiteral("empty.txt")), QByteArray()));
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("nothing-here")));
    }

    // Each row gives the arguments, the exit status expected and a piece of text the error stream
    // must contain. An empty stderrHas matches any error output, so those rows check only the
    // status.
    void exitStatus_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrHas");

        const QString good = path(QStringLiteral("山田.txt"));
        const QString empty = path(QStringLiteral("empty.txt"));
        const QString missing = path(QStringLiteral("missing.txt"));
        // Status 0 needs only one file read. The empty and the missing file beside a good one do
        // not change it.
        QTest::newRow("one file read") << QStringList{good} << 0 << QString();
        QTest::newRow("one of three read") << QStringList{empty, good, missing} << 0 << QString();
        // Nothing readable gives status 1, not a usage error.
        QTest::newRow("none read") << QStringList{empty, missing} << 1 << QString();
        // A folder holding no results file and no journal also gives 1, with its own message.
        QTest::newRow("empty folder") << QStringList{path(QStringLiteral("nothing-here"))} << 1
                                      << QStringLiteral("結果ファイルもジャーナルも見つかりません");
        // Bad options, a missing file argument and bad option values all give status 2.
        QTest::newRow("unknown direction")
            << QStringList{QStringLiteral("--direction=up"), good} << 2
            << QStringLiteral("--direction は above・below・two-sided");
        QTest::newRow("no file named") << QStringList{} << 2 << QStringLiteral("使い方");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--colour"), good} << 2
            << QStringLiteral("知らないオプションです / unknown option: --colour");
        QTest::newRow("unknown format")
            << QStringList{QStringLiteral("--format"), QStringLiteral("xml"), good} << 2
            << QStringLiteral("--format は text・csv・json");
        // --format as the very last argument has no value to take, even with the file named before
        // it.
        QTest::newRow("format without value") << QStringList{good, QStringLiteral("--format")} << 2
                                              << QStringLiteral("--format のあとに値が要ります");
        QTest::newRow("no threads") << QStringList{QStringLiteral("--threads=0"), good} << 2
                                    << QStringLiteral("--threads は 1 以上");
        // A report that cannot be saved is a failure of the run (1), not a usage error (2).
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
        // The message is printed on failure so a mismatch shows the whole error stream.
        QVERIFY2(result.err.contains(stderrHas), qPrintable(result.err));
    }

    void helpInBothLanguages() {
        // Both spellings must print the bilingual help on standard output with status 0.
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            const Run result = run({option});
            QCOMPARE(result.exitCode, 0);
            const QString help = QString::fromUtf8(result.out);
            QVERIFY(help.contains(QStringLiteral("使い方: esptest-analyze")));
            QVERIFY(help.contains(QStringLiteral("Usage:  esptest-analyze")));
            QVERIFY(help.contains(QStringLiteral("--format text|csv|json")));
        }
    }

    // Three files are given, one of them empty, so exactly two entries are expected in files.
    void jsonHasExactlyTheKeys() {
        const Run result =
            run({QStringLiteral("--format=json"), path(QStringLiteral("山田.txt")),
                 path(QStringLiteral("empty.txt")), path(QStringLiteral("run.csv"))});
        QCOMPARE(result.exitCode, 0);
        QJsonParseError error;
        // An empty or broken output gives an empty object. The parse error is checked first-hand
        // on the next line so that failure is told apart from missing keys.
        const QJsonObject root = QJsonDocument::fromJson(result.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(sortedKeys(root), esp::test::analyzedRootKeys());
        QCOMPARE(root[u"heading"].toString(), QStringLiteral("exploratory"));
        const QJsonArray files = root[u"files"].toArray();
        // The empty file is not listed in files; it only appears on the error stream.
        QCOMPARE(files.size(), 2);
        for (const QJsonValue& file : files) {
            QCOMPARE(sortedKeys(file.toObject()), esp::test::analyzedFileKeys());
            QCOMPARE(file[u"chain"].toString(), QStringLiteral("none"));
            // Every statistic must be a JSON number in each file entry, not a string or null.
            for (const char* key : {"trials", "hits", "p_normal", "p_planned", "p_above", "p_below",
                                    "p_two_sided", "bf10", "log10_bf10", "log10_p_planned"})
                QVERIFY2(file[QLatin1String(key)].isDouble(), key);
            QCOMPARE(file[u"ci95"].toArray().size(), 2);
            QVERIFY(file[u"ci95"][0].isDouble() && file[u"ci95"][1].isDouble());
        }
        // Entries keep the order the files were named in, and the name is the full path as given.
        // files[1] is run.csv with its 30 trials.
        QCOMPARE(files[0][u"file"].toString(), path(QStringLiteral("山田.txt")));
        QCOMPARE(files[1][u"trials"].toInt(), 30);
        const QJsonObject pooled = root[u"pooled"].toObject();
        QCOMPARE(sortedKeys(pooled), esp::test::analyzedPooledKeys());
        // Pooled counts are the sums over the two read files: 20+30 trials and 14+12 hits.
        QCOMPARE(pooled[u"trials"].toInt(), 50);
        QCOMPARE(pooled[u"hits"].toInt(), 26);
        // The unreadable file is told on the error stream, with its reason.
        QVERIFY2(result.err.contains(path(QStringLiteral("empty.txt")) +
                                     QStringLiteral(": ファイルが空です。")),
                 qPrintable(result.err));
    }

    // The missing file sits between two good ones, so the run still succeeds and the table must
    // carry a row for it with its reason.
    void textTableWithReasonAndCaveat() {
        const Run result =
            run({path(QStringLiteral("山田.txt")), path(QStringLiteral("missing.txt")),
                 path(QStringLiteral("run.csv"))});
        QCOMPARE(result.exitCode, 0);
        const QString text = QString::fromUtf8(result.out);
        // Without --plan the text begins with the exploratory heading and then the direction line.
        QVERIFY(
            text.startsWith(QStringLiteral("exploratory\n向き（データの前に決めたもの）: 上側")));
        QVERIFY(text.contains(QStringLiteral("missing.txt  読めません: ファイルがありません。")));
        // 0.05766 is the figure expected for the 20-trial file with 14 hits, printed to that many
        // digits.
        QVERIFY(text.contains(QStringLiteral("0.05766"))); // 14 of 20, exactly
        QVERIFY(text.contains(QStringLiteral("注意: p 値は試行数と向きを前もって決めたときだけ")));
    }

    // CSV on standard output, a PDF report, PNG pages and two threads in one run over the whole
    // fixture folder.
    void csvAndReportTogether() {
        const QString pdf = path(QStringLiteral("報告.pdf"));
        const QString pages = path(QStringLiteral("pages"));
        const Run result = run({QStringLiteral("--format"), QStringLiteral("csv"),
                                QStringLiteral("--report"), pdf, QStringLiteral("--png"), pages,
                                QStringLiteral("--threads"), QStringLiteral("2"), m_dir.path()});
        QCOMPARE(result.exitCode, 0);
        // The CSV starts with a UTF-8 byte order mark and the header row.
        QVERIFY(result.out.startsWith("\xEF\xBB\xBFrow,file,kind,counted,trials,hits,"));
        // The folder holds the results file and the log; the empty file is no results file.
        QCOMPARE(result.out.count("\r\nfile,"), 2);
        QVERIFY(result.out.contains("\r\npooled,,,,50,26,"));
        QFile report(pdf);
        QVERIFY(report.open(QIODevice::ReadOnly));
        // The report must begin with the PDF signature; its first five bytes are enough.
        QVERIFY(report.read(5) == "%PDF-");
        // Pages are numbered from 1 inside the folder given to --png.
        QVERIFY(QFile::exists(pages + QStringLiteral("/report-1.png")));
    }

    // One fixture for each way a tree of real files or a hostile output used to fool the
    // command: what it now says, and how it exits.
    void damagedInputs() {
        using esp::test::letters;
        // A fresh temporary folder of its own, so these fixtures never mix with m_dir's.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto at = [&](const QString& name) { return dir.filePath(name); };
        // Creates the parent folders first, so a row can write into a subfolder in one call.
        const auto put = [&](const QString& name, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(at(name)).path());
            QVERIFY(esp::test::writeBytes(at(name), bytes));
        };
        // The same 20-trial results file serves as the readable file in several rows.
        const QByteArray good = esp::test::resultsFileBytes(letters(20, 14));
        const QString exe = QStringLiteral(ESP_ANALYZE_EXECUTABLE);
        // Returns 0 when the output is not JSON, which makes the row's check fail rather than
        // crash.
        const auto pooledTrials = [](const Run& r) {
            return QJsonDocument::fromJson(r.out).object()[u"pooled"][u"trials"].toInt();
        };

        // One fixture: setUp builds files, then the command runs with arguments, and holds judges
        // the result. standardOutput, when set, redirects the command's output to that file.
        struct Row {
            const char* name;
            std::function<void()> setUp;
            QStringList arguments;
            int exitCode;
            std::function<bool(const Run&)> holds;
            QString standardOutput = {};
        };
        // Rows run in this order, all inside dir. Row 15 calls run itself during setUp.
        const std::vector<Row> rows = {
            {"6: the same file three times, a symbolic and a hard link",
             [&] {
                 put(QStringLiteral("r6/a.txt"), good);
                 // The symbolic link and the hard link both name the same data as a.txt.
                 QFile::link(at(QStringLiteral("r6/a.txt")), at(QStringLiteral("r6/sym.txt")));
                 // A hard link has no QFile call, so the POSIX call is used and must return 0.
                 QCOMPARE(::link(QFile::encodeName(at(QStringLiteral("r6/a.txt"))).constData(),
                                 QFile::encodeName(at(QStringLiteral("r6/hard.txt"))).constData()),
                          0);
             },
             {QStringLiteral("--format=json"), at(QStringLiteral("r6/a.txt")),
              at(QStringLiteral("r6/a.txt")), at(QStringLiteral("r6")),
              at(QStringLiteral("r6/a.txt"))},
             0,
             [&](const Run& r) {
                 // a.txt is reached six times: three times by name, and three times through the
                 // folder (a.txt, sym.txt, hard.txt). One copy is counted (20 trials) and the
                 // other five are listed in left_out.
                 return pooledTrials(r) == 20 &&
                        QJsonDocument::fromJson(r.out).object()[u"left_out"].toArray().size() == 5;
             }},
            {"7: hidden files, editor backups and leftover temporaries in a folder",
             [&] {
                 // One ordinary file and five the folder scan should skip. Each file's content
                 // differs by its name, so none of them is a copy of another.
                 for (const char* name : {"r7/a.txt", "r7/.b.txt", "r7/a.txt~", "r7/#a.txt#",
                                          "r7/.a.txt.swp", "r7/.a.txt.esp-99-x1.tmp"})
                     put(QLatin1String(name),
                         esp::test::resultsFileBytes(letters(20, 14) + QLatin1String(name)));
             },
             {at(QStringLiteral("r7"))},
             0,
             [](const Run& r) {
                 // The summary counts the skipped files by kind: 1 hidden, 3 backups, 1 temporary,
                 // 5 in all.
                 return r.out.contains(
                     "フォルダの中で 5 個を読みませんでした: 隠しファイル・フォルダ "
                     "1、編集ソフトの控え 3、書きかけの一時ファイル 1");
             }},
            {"8: a run's journal and the results file saved from it",
             [&] {
                 // Journal and results file share the same trial letters, so the run must count
                 // the 30 trials once and give the reason merged for the one left out.
                 const QString l = letters(30, 18);
                 put(QStringLiteral("r8/saved.txt"), esp::test::resultsFileBytes(l));
                 put(QStringLiteral("r8/trials.csv"), esp::test::JournalBuilder()
                                                          .trials(l)
                                                          .save(at(QStringLiteral("r8/saved.txt")))
                                                          .bytes());
             },
             {QStringLiteral("--format=json"), at(QStringLiteral("r8"))},
             0,
             [&](const Run& r) {
                 const QJsonObject root = QJsonDocument::fromJson(r.out).object();
                 return pooledTrials(r) == 30 &&
                        root[u"left_out"][0][u"reason"].toString() == u"merged";
             }},
            {"9: a journal with a duplicated row",
             [&] {
                 QByteArray log = esp::test::trialLogBytes(letters(10, 5));
                 // Start of trial 2's row.
                 const qsizetype second = log.indexOf("\r\n2,");
                 // Copies trial 1's row with its CRLF, from just after the CRLF before "1," up to
                 // the one before "2,", and inserts it in front of trial 2's row. Trial 1 then
                 // appears twice in a row.
                 log.insert(second + 2,
                            log.mid(log.indexOf("\r\n1,") + 2, second - log.indexOf("\r\n1,")));
                 put(QStringLiteral("r9/dup.csv"), log);
             },
             {at(QStringLiteral("r9/dup.csv"))},
             1,
             [](const Run& r) {
                 return r.out.contains(
                     "3 行目が読めません: 試行 1 が重複しているか、順番が違います。");
             }},
            {"a journal with one row edited: refused at that line, whatever the options",
             [&] {
                 QByteArray log = esp::test::JournalBuilder().trials(letters(10, 5)).bytes();
                 // Trial 7 turned from a miss into a hit, its hit column to match.
                 const qsizetype from = log.indexOf("\r\n7,") + 2;
                 const qsizetype to = log.indexOf("\r\n", from);
                 log.replace(from, to - from, log.mid(from, to - from).replace("○,×,0", "○,○,1"));
                 put(QStringLiteral("r22/edited.csv"), log);
                 put(QStringLiteral("r22/other.txt"), good);
             },
             {QStringLiteral("--skip-bad-rows"), QStringLiteral("--format=json"),
              at(QStringLiteral("r22"))},
             0,
             [&](const Run& r) {
                 const QJsonObject edited =
                     QJsonDocument::fromJson(r.out).object()[u"unreadable"][0].toObject();
                 return pooledTrials(r) == 20 && edited[u"chain"].toString() == u"broken" &&
                        edited[u"chain_line"].toInt() == 9 &&
                        r.err.contains(QStringLiteral("edited.csv: 記録が書き換えられています"
                                                      "（9 行目）"));
             }},
            {"10: a results line that disagrees with its record",
             [&] {
                 QByteArray bytes = esp::test::resultsFileBytes(letters(10, 3));
                 // The 10 right after the byte prefix in the generated file is changed to 20. The
                 // expected CSV row then holds 20 trials against 3 hits, with the two no columns.
                 bytes.replace(QByteArray("\x8e\x8e\x8d\x73\x90\x94\x81\x40") + "10",
                               QByteArray("\x8e\x8e\x8d\x73\x90\x94\x81\x40") + "20");
                 put(QStringLiteral("r10/edited.txt"), bytes);
             },
             {QStringLiteral("--format=csv"), at(QStringLiteral("r10/edited.txt"))},
             0,
             [](const Run& r) { return r.out.contains(",20,3,no,no,"); }},
            {"11: a results file cut before its comment",
             [&] { put(QStringLiteral("r11/cut.txt"), good.left(good.size() / 2)); },
             {at(QStringLiteral("r11/cut.txt"))},
             0,
             [](const Run& r) {
                 return r.out.contains("ファイルが「コメント」の前で切れています。");
             }},
            {"12: output to a full device",
             [] {},
             {path(QStringLiteral("山田.txt"))},
             1,
             [](const Run& r) {
                 // /dev/full fails every write for lack of space. The command must report that and
                 // exit 1, not 0.
                 return r.err.contains(QStringLiteral(
                     "出力を書けません / cannot write the output: ディスクの空きが足りません。"));
             },
             QStringLiteral("/dev/full")},
            {"13: a tree deeper than a path can be long, and a name that is not UTF-8",
             [&] {
                 // Each level is created and entered relative to an open descriptor. The full path
                 // of 1200 levels of "dddd/" is about 6000 bytes, longer than any single path the
                 // system accepts.
                 QDir().mkpath(at(QStringLiteral("r13")));
                 // This descriptor is the starting point; each loop pass swaps it for the one of
                 // the next level down.
                 int fd = ::open(QFile::encodeName(at(QStringLiteral("r13"))).constData(),
                                 O_RDONLY | O_DIRECTORY);
                 for (int depth = 1; depth <= 1200; ++depth) {
                     QCOMPARE(::mkdirat(fd, "dddd", 0755), 0);
                     const int next = ::openat(fd, "dddd", O_RDONLY | O_DIRECTORY);
                     ::close(fd);
                     fd = next;
                     // A log at levels 300, 600, 900 and 1200, with 1, 2, 3 and 4 hits.
                     if (depth % 300 == 0) {
                         const QByteArray log = esp::test::trialLogBytes(letters(10, depth / 300));
                         const int file = ::openat(fd, "log.csv", O_WRONLY | O_CREAT, 0644);
                         QCOMPARE(::write(file, log.constData(), size_t(log.size())),
                                  ssize_t(log.size()));
                         ::close(file);
                     }
                 }
                 ::close(fd);
                 // The file name's bytes are appended raw, without QFile::encodeName, so the name
                 // reaches the file system as they are.
                 const QByteArray odd = QFile::encodeName(at(QStringLiteral("r13"))) +
                                        "/\x83\x65\x83\x58\x83\x67.txt"; // Shift_JIS テスト
                 const int file = ::open(odd.constData(), O_WRONLY | O_CREAT, 0644);
                 QCOMPARE(::write(file, good.constData(), size_t(good.size())),
                          ssize_t(good.size()));
                 ::close(file);
             },
             {QStringLiteral("--format=json"), at(QStringLiteral("r13"))},
             0,
             [&](const Run& r) {
                 // Four logs of 10 trials plus the 20-trial results file make 60 trials pooled,
                 // and 5 entries in files.
                 return pooledTrials(r) == 4 * 10 + 20 &&
                        QJsonDocument::fromJson(r.out).object()[u"files"].toArray().size() == 5;
             }},
            {"14: far more threads than help",
             [&] {
                 // Forty subjects: each record its own, as random targets make them (the same
                 // hits and misses in order would be one record saved twice).
                 std::mt19937 shuffle(14);
                 // Subject i has 40+i trials with i hits. Shuffling with a seeded generator gives
                 // each subject a distinct record that stays the same on every run.
                 for (int i = 0; i < 40; ++i) {
                     QString record = letters(40 + i, i);
                     std::shuffle(record.begin(), record.end(), shuffle);
                     put(QStringLiteral("r14/s%1.txt").arg(i), esp::test::resultsFileBytes(record));
                 }
             },
             {QStringLiteral("--threads"), QStringLiteral("100000"),
              QStringLiteral("--format=json"), at(QStringLiteral("r14"))},
             0,
             [&](const Run& r) {
                 // The sum of 40+i over i=0..39 is 40*40 plus 0+1+…+39 = 1600+780 = 2380. The
                 // thread count is kept to the machine, with a note on the error stream.
                 return pooledTrials(r) == 40 * 40 + 39 * 40 / 2 &&
                        r.err.contains(QStringLiteral("--threads 100000 はこのコンピュータの"));
             }},
            {"15: report pages over an earlier, longer report's",
             [&] {
                 for (int i = 0; i < 12; ++i)
                     put(QStringLiteral("r15/in/s%1.txt").arg(i),
                         esp::test::resultsFileBytes(letters(20, i + 4)));
                 // A first run over twelve files must produce at least three pages, so
                 // report-3.png exists before the checked run.
                 QCOMPARE(run({QStringLiteral("--png"), at(QStringLiteral("r15/pages")),
                               at(QStringLiteral("r15/in"))})
                              .exitCode,
                          0);
                 QVERIFY(QFile::exists(at(QStringLiteral("r15/pages/report-3.png"))));
             },
             {QStringLiteral("--png"), at(QStringLiteral("r15/pages")),
              at(QStringLiteral("r15/in/s0.txt"))},
             0,
             [&](const Run&) {
                 // After the one-file run only report-1.png may remain; the older run's extra
                 // pages must be gone.
                 return QDir(at(QStringLiteral("r15/pages"))).entryList(QDir::Files) ==
                        QStringList{QStringLiteral("report-1.png")};
             }},
        };
        // A tree deeper than a path can be long is beyond QDir's removal.
        const auto removeDeepTree = qScopeGuard([&] {
            // Runs when damagedInputs returns for any reason, including the early return after a
            // failed setUp.
            QProcess::execute(QStringLiteral("rm"),
                              {QStringLiteral("-rf"), at(QStringLiteral("r13"))});
        });
        // QCOMPARE and QVERIFY inside a setUp lambda only return from the lambda. The test keeps
        // going afterwards, so the failure flag is checked before running the command.
        for (const Row& row : rows) {
            row.setUp();
            if (QTest::currentTestFailed())
                return;
            // An empty standardOutput leaves output in the pipe, where holds can read it.
            const Run result = run(row.arguments, row.standardOutput);
            // The row's name, the status and the error stream are printed, so a failure shows
            // which fixture broke.
            QVERIFY2(result.exitCode == row.exitCode, qPrintable(QStringLiteral("%1: exit %2\n%3")
                                                                     .arg(QLatin1String(row.name))
                                                                     .arg(result.exitCode)
                                                                     .arg(result.err)));
            QVERIFY2(row.holds(result),
                     qPrintable(QStringLiteral("%1:\n%2\n%3")
                                    .arg(QLatin1String(row.name), QString::fromUtf8(result.out),
                                         result.err)));
        }
    }

    // --check-plan: the plan's identity and what it can find, or why it is no plan.
    void checkPlan() {
        // The identity expected is the SHA-256 of the example plan's exact bytes, in lowercase
        // hex.
        const QString example = QStringLiteral(ESP_SOURCE_DIR "/docs/plan-example.json");
        QFile file(example);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // toHex returns lowercase ASCII, so Latin-1 decoding is exact.
        const QString identity = QString::fromLatin1(
            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        const Run good = run({QStringLiteral("--check-plan"), example});
        QCOMPARE(good.exitCode, 0);
        const QString text = QString::fromUtf8(good.out);
        QVERIFY2(text.contains(QStringLiteral("ID / identity: ") + identity), qPrintable(text));
        // The looks and the two hit rates come from the example plan file.
        QVERIFY(text.contains(
            QStringLiteral("見る時点（セッション数）/ looks (sessions): 10, 15, 20")));
        QVERIFY(text.contains(QStringLiteral("50 %（偶然）/ chance")));
        QVERIFY(text.contains(QStringLiteral("52 %（小さな効果）/ small effect")));
        // Exact figures: the same every time.
        QCOMPARE(run({QStringLiteral("--check-plan"), example}).out, good.out);

        // The key "trials_per_sesion" is not one the plan accepts, so the command must name it.
        QVERIFY(esp::test::writeBytes(path(QStringLiteral("typo.json")),
                                      R"({"study": "s", "trials_per_sesion": 20})"));
        // Checking a plan that is not a plan, or cannot be read, gives 1. --check-plan with a
        // second file is a usage error and gives 2. The same unknown key read through --plan is
        // also refused with 1.
        const struct {
            QStringList arguments;
            int exitCode;
            QString says;
        } refused[] = {
            {{QStringLiteral("--check-plan"), path(QStringLiteral("typo.json"))},
             1,
             QStringLiteral("計画に知らない項目「trials_per_sesion」があります。")},
            {{QStringLiteral("--check-plan"), path(QStringLiteral("none.json"))},
             1,
             QStringLiteral("none.json」を読み込めませんでした。\nファイルがありません。")},
            {{QStringLiteral("--check-plan"), example, path(QStringLiteral("山田.txt"))},
             2,
             QStringLiteral("--check-plan は計画ファイル一つだけを確かめます")},
            {{QStringLiteral("--plan"), path(QStringLiteral("typo.json")),
              path(QStringLiteral("山田.txt"))},
             1,
             QStringLiteral("計画に知らない項目「trials_per_sesion」があります。")},
        };
        // Each refusal is judged by status and by a piece of the error stream.
        for (const auto& r : refused) {
            const Run result = run(r.arguments);
            QCOMPARE(result.exitCode, r.exitCode);
            QVERIFY2(result.err.contains(r.says), qPrintable(result.err));
        }
    }

    // --plan: every format headed by the plan, its direction the plan's own.
    void confirmatoryOutputs() {
        // A fixed plan of two sessions of five trials. Its bytes are hashed below, so they must be
        // written to the file unchanged.
        const QByteArray planBytes =
            R"({"study": "予備", "trials_per_session": 5, "stopping": {"rule": "fixed", "sessions": 2}})";
        const QString planFile = path(QStringLiteral("plan.json"));
        QVERIFY(esp::test::writeBytes(planFile, planBytes));
        const QString identity = QString::fromLatin1(
            QCryptographicHash::hash(planBytes, QCryptographicHash::Sha256).toHex());
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("study")));
        // The journal carries the plan's identity. It holds two complete sessions ("ooxox",
        // "oooxo") and one incomplete one ("xo").
        QVERIFY(esp::test::writeBytes(path(QStringLiteral("study/trials.csv")),
                                      esp::test::JournalBuilder(QString(32, u'7'), identity)
                                          .trials(QStringLiteral("ooxox"))
                                          .endSession(QStringLiteral("complete"))
                                          .trials(QStringLiteral("oooxo"))
                                          .endSession(QStringLiteral("complete"))
                                          .trials(QStringLiteral("xo"))
                                          .endSession(QStringLiteral("incomplete"))
                                          .bytes()));
        const QString folder = path(QStringLiteral("study"));
        // Every format must carry this heading: the study name and the plan's identity.
        const QString heading = QStringLiteral("confirmatory: plan 予備 (%1)").arg(identity);

        const Run text = run({QStringLiteral("--plan"), planFile, folder});
        QCOMPARE(text.exitCode, 0);
        QVERIFY2(QString::fromUtf8(text.out).startsWith(heading + u'\n'), text.out.constData());
        QVERIFY(text.out.contains("計画の 2 セッション"));
        const Run csv = run({QStringLiteral("--plan"), planFile, QStringLiteral("--format=csv"),
                             QStringLiteral("--direction=above"), folder});
        QCOMPARE(csv.exitCode, 0);
        // In CSV the heading is its own row. Giving --direction=above matches the plan, so it is
        // accepted.
        QVERIFY(csv.out.contains(("\r\nheading," + heading + ",").toUtf8()));
        const Run json =
            run({QStringLiteral("--plan"), planFile, QStringLiteral("--format=json"), folder});
        const QJsonObject root = QJsonDocument::fromJson(json.out).object();
        QCOMPARE(root[u"heading"].toString(), heading);
        // Only the two complete sessions are pooled: 5+5 trials and 3+4 hits. The incomplete
        // session's two trials are counted apart.
        QCOMPARE(root[u"pooled"][u"trials"].toInt(), 10);
        QCOMPARE(root[u"pooled"][u"hits"].toInt(), 7);
        // The journal carries the plan's identity and reads as an intact record, so its chain is
        // ok.
        QCOMPARE(root[u"confirmatory"][u"incomplete_sessions"].toInt(), 1);
        QCOMPARE(root[u"files"][0][u"chain"].toString(), QStringLiteral("ok"));
        // Without the plan the same folder is explored, and says so.
        QVERIFY(run({folder}).out.startsWith("exploratory\n"));
        // A direction other than the plan's would be chosen after the data.
        const Run other = run({QStringLiteral("--direction"), QStringLiteral("below"),
                               QStringLiteral("--plan"), planFile, folder});
        // A direction that differs from the plan's is a usage error (2), whatever order the
        // options come in.
        QCOMPARE(other.exitCode, 2);
        QVERIFY2(
            other.err.contains(QStringLiteral("--direction below は計画の向き（above）と違います")),
            qPrintable(other.err));
    }

    // A folder the user may not read is reported, not dropped. Run as an ordinary user: root
    // reads every folder.
    void unreadableSubfolderIsReported() {
        QTemporaryDir dir;
        // Lets another user enter the temporary folder when the command runs under setpriv below.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(esp::test::writeBytes(dir.filePath(QStringLiteral("a.txt")),
                                      esp::test::resultsFileBytes(esp::test::letters(20, 14))));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        QVERIFY(esp::test::writeBytes(dir.filePath(QStringLiteral("locked/b.txt")),
                                      esp::test::resultsFileBytes(esp::test::letters(20, 4))));
        // Mode 0 on locked: its owner, if not root, can neither list it nor enter it.
        QVERIFY(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("locked"))).constData(), 0) ==
                0);
        QStringList before;
        QString program = QStringLiteral(ESP_ANALYZE_EXECUTABLE);
        // As root the command is run through setpriv as an unprivileged user and group, so the
        // locked folder really is unreadable. Without setpriv the test is skipped.
        if (::geteuid() == 0) {
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                QSKIP("running as root without setpriv: every folder is readable");
            before = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                      QStringLiteral("--clear-groups"), program};
            program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        }
        // The mode is restored right after the run and before any check, so a failed check does
        // not leave a folder that cannot be removed.
        const Run result = run({dir.path()}, QString(), program, before);
        ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("locked"))).constData(), 0755);
        // An unreadable subfolder does not fail the run when a.txt is read; it shows as a row with
        // its reason.
        QCOMPARE(result.exitCode, 0);
        const QString text = QString::fromUtf8(result.out);
        QVERIFY2(text.contains(QStringLiteral("locked  読めません: フォルダを読めません: "
                                              "読み取る権限がありません。")),
                 qPrintable(text + result.err));
    }

    // A CSV written onto a disk that fills part-way: the command says so and fails, instead of
    // leaving a file cut at some buffer's edge behind an exit status of 0.
    void csvOntoAFullDisk() {
        // Needs root and unshare to mount a private tmpfs; otherwise skipped.
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QSKIP("mounting a small file system needs root and unshare");
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("in"))));
        // 400 results files with long names, meant to give a CSV larger than the 64 KiB mount so
        // the write fails part way.
        for (int i = 0; i < 400; ++i)
            QVERIFY(esp::test::writeBytes(
                dir.filePath(QStringLiteral("in/subject-with-a-long-name-%1.txt").arg(i)),
                esp::test::resultsFileBytes(esp::test::letters(30 + i, i % 30))));
        const QString disk = dir.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(disk));
        // A private mount: nothing outside this one command ever sees it.
        const Run result =
            run({QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 77; "
                                "\"$1\" --format=csv \"$2\" > \"$0/out.csv\"; status=$?; "
                                "ls -l \"$0/out.csv\" >&2; exit $status"),
                 disk, QStringLiteral(ESP_ANALYZE_EXECUTABLE), dir.filePath(QStringLiteral("in"))},
                QString(), QStandardPaths::findExecutable(QStringLiteral("unshare")));
        // 77 is the script's own status for a failed mount, so it means the machine cannot mount a
        // tmpfs rather than a test failure.
        if (result.exitCode == 77)
            QSKIP("this machine cannot mount a tmpfs here");
        // The command's own status must be 1 after the failed write; the script passes it on. The
        // ls listing on the error stream shows how much was written.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral(
                     "出力を書けません / cannot write the output: ディスクの空きが足りません。")),
                 qPrintable(result.err));
    }
};

// The test process itself needs no GUI application; each command run is a separate process with
// its own environment.
QTEST_GUILESS_MAIN(AnalyzeCliTest)
#include "tst_analyze_cli.moc"
