// The side doors an analysis must not have, each through the analyzer with its smallest fixture:
// text no row can be in a chained journal, copies of one run, results files saved again, the
// messages a damaged journal gets, and the software each journal names.

#include "support/analyzefiles.h"

#include "analyze/analysis.h"
#include "analyze/journalread.h"
#include "analyze/writers.h"
#include "plan/studyplan.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace esp::analyze;
using esp::test::joined;
using esp::test::JournalBuilder;
using esp::test::linesOf;

namespace {

const QString kRun = QStringLiteral("0123456789abcdef0123456789abcdef");

class Files : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(esp::test::writeBytes(path, bytes));
        return path;
    }
    Analysis analyze(const QStringList& paths, const esp::plan::StudyPlan* plan = nullptr) {
        AnalysisOptions options;
        options.plan = plan;
        return analyzeInputs(expandInputs(paths), options);
    }
    const FileAnalysis& file(const Analysis& analysis, const QString& path) {
        for (const FileAnalysis& f : analysis.files) {
            if (f.path == path)
                return f;
        }
        ADD_FAILURE() << "not analysed: " << path.toStdString();
        return analysis.files.front();
    }
    QTemporaryDir m_dir;
};

// The same journal as it would read with its `chain` column taken out, every trial made a hit.
QByteArray unchainedAllHits(const QByteArray& journal) {
    QList<QByteArray> lines = linesOf(journal);
    lines[0].chop(QByteArray(",chain").size());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        lines[i].chop(65);
        QList<QByteArray> fields = lines[i].split(',');
        if (fields[8] == "trial") {
            fields[3] = fields[2];
            fields[4] = "1";
        }
        lines[i] = fields.join(',');
    }
    return joined(lines);
}

} // namespace

// ---- Text no row can be ----

// Put into line 5 of an 8-trial chained journal, a stray quote, a lone CR, a NUL or a row longer
// than the writer makes leaves the journal unreadable from there, its chain broken there, with or
// without --skip-bad-rows: nothing after it is counted, nor anything before.
TEST_F(Files, TextNoRowCanBeMakesAChainedJournalUnreadableAtItsLine) {
    const QByteArray journal = JournalBuilder(kRun).trials(QStringLiteral("oxoxxoox")).bytes();
    struct Damage {
        const char* what;
        std::function<void(QByteArray&)> apply; // to line 5
        QString fault;
    };
    const Damage damages[] = {
        {"a stray quote", [](QByteArray& l) { l.insert(20, '"'); },
         QStringLiteral("引用符（\"）の使い方が、このプログラムの書くものと違います。")},
        {"a lone CR", [](QByteArray& l) { l.insert(20, '\r'); },
         QStringLiteral(
             "LF のない CR だけの行末があります（このプログラムの行末は CR LF です）。")},
        {"a NUL", [](QByteArray& l) { l.insert(20, '\0'); },
         QStringLiteral("NUL のバイトがあります。")},
        {"an over-long row",
         [](QByteArray& l) { l.insert(l.lastIndexOf(','), QByteArray(1 << 20, '9')); },
         QStringLiteral("このプログラムが書くどの行よりも長い行です。")},
    };
    const QString other = write(QStringLiteral("other.csv"),
                                JournalBuilder(QStringLiteral("fedcba9876543210fedcba9876543210"))
                                    .trials(QStringLiteral("ooo"))
                                    .bytes());
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        QList<QByteArray> lines = linesOf(journal);
        damage.apply(lines[4]);
        const QByteArray bytes = joined(lines);
        for (const bool skip : {false, true}) {
            const FileRecord record = parseTrialLog(bytes, {skip, false, nullptr, {}});
            EXPECT_FALSE(record.ok);
            EXPECT_EQ(record.chain, ChainState::Broken);
            EXPECT_EQ(record.chainLine, 5);
            EXPECT_EQ(record.reason,
                      QStringLiteral("記録が書き換えられています（5 行目: %1）").arg(damage.fault));
        }
        const QString path = write(QStringLiteral("trials.csv"), bytes);
        const Analysis analysis = analyze({path, other});
        EXPECT_EQ(analysis.files[0].fate, Fate::Unreadable);
        EXPECT_EQ(analysis.pooled->figures.trials, 3);
        const QJsonObject json = QJsonDocument::fromJson(jsonReport(analysis)).object();
        EXPECT_EQ(json[u"unreadable"][0][u"chain"].toString(), QStringLiteral("broken"));
        EXPECT_EQ(json[u"unreadable"][0][u"chain_line"].toInt(), 5);
    }
}

// A journal whose lines end in CR alone, and one whose header has a column too many: each is
// said for what it is.
TEST(AnalyzerMessages, AJournalSaysWhatIsWrongWithIt) {
    const QByteArray journal = JournalBuilder(kRun).trials(QStringLiteral("ox")).bytes();
    QList<QByteArray> extra = linesOf(journal);
    extra[0] += ",extra";
    const struct {
        const char* what;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {"CR alone ends each line", QByteArray(journal).replace("\r\n", "\r"),
         QStringLiteral("1 行目が読めません: LF のない CR だけの行末があります（このプログラムの"
                        "行末は CR LF です）。")},
        {"the first format, CR alone",
         QByteArray(esp::test::trialLogBytes(QStringLiteral("ox"))).replace("\r\n", "\r"),
         QStringLiteral("1 行目が読めません: LF のない CR だけの行末があります（このプログラムの"
                        "行末は CR LF です）。")},
        {"a header column too many", joined(extra),
         QStringLiteral("1 行目が読めません: 見出しに知らない 18 列目「extra」があります。この"
                        "プログラムの書いたどの形式でもない、知らない形式です。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(isTrialJournal(c.bytes));
        const FileRecord record = parseTrialLog(c.bytes);
        EXPECT_EQ(record.reason, c.reason);
        EXPECT_EQ(record.chain, ChainState::None);
    }
}

// ---- Copies of one run ----

// The journal of a run with 3 hits in 8, and a copy of it with its chain column taken out and
// every trial made a hit: named first or last, in a folder or not, with or without the plan, the
// journal whose chain holds is the one counted, and the copy is named as disagreeing with it.
TEST_F(Files, AnUnchainedCopyNeverDisplacesTheVerifyingJournal) {
    const QByteArray planJson = R"({"study": "copies", "trials_per_session": 8,
        "direction": "above", "stopping": {"rule": "fixed", "sessions": 1}})";
    const esp::plan::PlanReading reading = esp::plan::parsePlan(planJson);
    ASSERT_TRUE(reading.plan);
    const QByteArray real = JournalBuilder(kRun, reading.plan->identity)
                                .trials(QStringLiteral("oxxoxxox"))
                                .endSession(QStringLiteral("complete"))
                                .bytes();
    const QString journal = write(QStringLiteral("b/trials-real.csv"), real);
    const QString copy = write(QStringLiteral("b/trials-copy.csv"), unchainedAllHits(real));
    ASSERT_EQ(parseTrialLog(unchainedAllHits(real)).hits, 8);
    const QStringList orders[] = {{copy, journal}, {journal, copy}, {m_dir.filePath("b")}};
    for (const QStringList& order : orders) {
        const esp::plan::StudyPlan* none = nullptr;
        for (const esp::plan::StudyPlan* plan : {none, &*reading.plan}) {
            SCOPED_TRACE(order.join(u' ').toStdString() + (plan ? " --plan" : ""));
            const Analysis analysis = analyze(order, plan);
            EXPECT_EQ(file(analysis, journal).fate, Fate::Counted);
            EXPECT_EQ(file(analysis, copy).fate, Fate::Disagrees);
            EXPECT_EQ(analysis.files[std::size_t(file(analysis, copy).sameAs)].path, journal);
            ASSERT_TRUE(analysis.pooled);
            EXPECT_EQ(analysis.pooled->figures.trials, 8);
            EXPECT_EQ(analysis.pooled->figures.hits, 3);
            if (plan) {
                ASSERT_EQ(analysis.confirmatory->sessions.size(), 1u);
                EXPECT_EQ(analysis.confirmatory->sessions[0].record.hits, 3);
            }
            // The disagreement is named in every output.
            EXPECT_TRUE(textReport(analysis).contains(
                QStringLiteral("同じ実行の鎖のないジャーナルですが、試行が違います（こちら 8 "
                               "試行・8 的中、数えたものは 8 試行・3 的中）")));
            EXPECT_TRUE(csvReport(analysis).contains(",disagrees,"));
            const QJsonObject json = QJsonDocument::fromJson(jsonReport(analysis)).object();
            EXPECT_EQ(json[u"left_out"][0][u"reason"].toString(), QStringLiteral("disagrees"));
            EXPECT_EQ(json[u"left_out"][0][u"same_as"].toString(), journal);
        }
    }
}

// Other copies of one run: the same bytes count once, the copy named; a copy taken while the
// run went on holds its first trials and counts as the longer one; two whose chains both hold
// but whose trials differ cannot both be right, and neither is counted.
TEST_F(Files, CopiesOfOneRun) {
    const QByteArray journal = JournalBuilder(kRun).trials(QStringLiteral("oxxoxxox")).bytes();
    const QByteArray earlier = JournalBuilder(kRun).trials(QStringLiteral("oxxox")).bytes();
    const QByteArray other = JournalBuilder(kRun).trials(QStringLiteral("oxxoxxoo")).bytes();
    struct Case {
        const char* what;
        QList<QByteArray> files;
        std::vector<Fate> fates;
        const char* why; // of the second
        qint64 pooledTrials;
    };
    const Case cases[] = {
        {"identical",
         {journal, journal},
         {Fate::Counted, Fate::Copy},
         "同じジャーナルのコピーです",
         8},
        {"copied mid-run, named first",
         {earlier, journal},
         {Fate::Copy, Fate::Counted},
         nullptr,
         8},
        {"copied mid-run, named last",
         {journal, earlier},
         {Fate::Counted, Fate::Copy},
         "同じ実行のジャーナルで、数えたものの試行 1〜5 と同じです",
         8},
        {"both chains hold, the trials differ",
         {journal, other},
         {Fate::Disagrees, Fate::Disagrees},
         nullptr,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        QStringList paths;
        for (qsizetype i = 0; i < c.files.size(); ++i)
            paths << write(QStringLiteral("%1.csv").arg(i), c.files[i]);
        const Analysis analysis = analyze(paths);
        for (std::size_t i = 0; i < c.fates.size(); ++i)
            EXPECT_EQ(analysis.files[i].fate, c.fates[i]) << i;
        if (c.why) {
            EXPECT_EQ(analysis.files[1].why, QString::fromUtf8(c.why));
        }
        EXPECT_EQ(analysis.pooled ? analysis.pooled->figures.trials : 0, c.pooledTrials);
    }
}

// ---- Results files saved again ----

// One run saved at trial 30 and again at 40 is 40 trials, not 70; so is a file that holds the
// last trials of another. Records that only share their start are two subjects' and both count,
// as do records too short to tell by their content.
TEST_F(Files, ResultsFilesThatHoldAnothersStartOrEndCountOnce) {
    const QString forty = QStringLiteral("oxxoxoooxxoxoxxxooxoxoxxooxoxxoooxxoxoxo");
    const QString other = QString(forty).replace(35, 5, QStringLiteral("ooooo"));
    struct Case {
        const char* what;
        QStringList records;
        std::vector<Fate> fates;
        qint64 pooledTrials;
    };
    const Case cases[] = {
        {"saved at 30, then at 40", {forty.left(30), forty}, {Fate::Overlap, Fate::Counted}, 40},
        {"at 40, then at 30", {forty, forty.left(30)}, {Fate::Counted, Fate::Overlap}, 40},
        {"the last 25 of 40", {forty.right(25), forty}, {Fate::Overlap, Fate::Counted}, 40},
        {"at 25, 30 and 40",
         {forty.left(25), forty.left(30), forty},
         {Fate::Overlap, Fate::Overlap, Fate::Counted},
         40},
        {"the same start, then each its own", {forty, other}, {Fate::Counted, Fate::Counted}, 80},
        {"too short to tell: 20 of 40",
         {forty.left(20), forty},
         {Fate::Counted, Fate::Counted},
         60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        QStringList paths;
        for (qsizetype i = 0; i < c.records.size(); ++i)
            paths << write(QStringLiteral("%1.txt").arg(i),
                           esp::test::resultsFileBytes(c.records[i]));
        const Analysis analysis = analyze(paths);
        for (std::size_t i = 0; i < c.fates.size(); ++i)
            EXPECT_EQ(analysis.files[i].fate, c.fates[i]) << i;
        EXPECT_EQ(analysis.pooled->figures.trials, c.pooledTrials);
        if (c.fates[0] == Fate::Overlap) {
            EXPECT_TRUE(textReport(analysis).contains(QStringLiteral("重なり")));
        }
    }
}

// ---- The software each journal names ----

TEST_F(Files, EachJournalNamesItsSoftwareAndATestRunIsNotCounted) {
    const QByteArray planJson = R"({"study": "software", "trials_per_session": 4,
        "direction": "above", "stopping": {"rule": "fixed", "sessions": 2}})";
    const esp::plan::PlanReading reading = esp::plan::parsePlan(planJson);
    ASSERT_TRUE(reading.plan);
    const esp::journal::Software plain{QStringLiteral("0.2"), QString(40, u'a'), QString(64, u'b'),
                                       QString()};
    esp::journal::Software tested = plain;
    tested.testSettings = QStringLiteral("ESP_RANDOM_SEED=7");
    const QString start = QStringLiteral("2024-05-01T14:00:00.000+09:00");
    const QString real =
        write(QStringLiteral("real.csv"), JournalBuilder(kRun, reading.plan->identity, start, plain)
                                              .trials(QStringLiteral("oxoo"))
                                              .endSession(QStringLiteral("complete"))
                                              .bytes());
    const QString test = write(QStringLiteral("test.csv"),
                               JournalBuilder(QStringLiteral("fedcba9876543210fedcba9876543210"),
                                              reading.plan->identity, start, tested)
                                   .trials(QStringLiteral("oooo"))
                                   .endSession(QStringLiteral("complete"))
                                   .bytes());
    const QString old =
        write(QStringLiteral("old.csv"), esp::test::trialLogBytes(QStringLiteral("ox")));

    const Analysis exploratory = analyze({real, test, old});
    EXPECT_EQ(exploratory.analysedCount(), 3);
    const QString text = textReport(exploratory);
    EXPECT_TRUE(text.contains(real + QStringLiteral(": esptest 0.2、コミット ") + plain.commit +
                              QStringLiteral("、実行ファイルの SHA-256 ") + plain.sha256))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("テストの設定 ESP_RANDOM_SEED=7（テストの実行）")));
    EXPECT_TRUE(
        text.contains(old + QStringLiteral(": 記録なし（ソフトウェアを記録する前の形式 1）")));
    const QJsonArray files =
        QJsonDocument::fromJson(jsonReport(exploratory)).object()[u"files"].toArray();
    EXPECT_EQ(files[0][u"software"][u"version"].toString(), QStringLiteral("0.2"));
    EXPECT_EQ(files[0][u"software"][u"sha256"].toString(), plain.sha256);
    EXPECT_EQ(files[0][u"test_run"].toBool(true), false);
    EXPECT_EQ(files[1][u"test_run"].toBool(false), true);
    EXPECT_TRUE(files[2][u"software"].isNull());
    EXPECT_TRUE(files[2][u"test_run"].isNull());
    EXPECT_TRUE(csvReport(exploratory).contains(",0.2," + plain.commit.toUtf8() + ','));

    // Under the plan, the test run is listed and not counted.
    const Analysis confirmatory = analyze({real, test}, &*reading.plan);
    EXPECT_EQ(file(confirmatory, test).fate, Fate::TestRun);
    EXPECT_EQ(confirmatory.confirmatory->sessions.size(), 1u);
    EXPECT_EQ(confirmatory.pooled->figures.hits, 3);
    EXPECT_TRUE(csvReport(confirmatory).contains(",test-run,"));
}
