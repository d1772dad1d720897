#include "support/analyzefiles.h"

#include "analyze/analysis.h"
#include "analyze/figures.h"
#include "analyze/inputs.h"
#include "analyze/writers.h"
#include "stats/chance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

using namespace esp::analyze;

namespace {

// ---- Figures against the independent table (tests/data/analyze_figures.py) ----

QJsonObject fixture() {
    QFile file(QStringLiteral(ESP_TEST_DATA "/analyze-figures.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

long double number(const QJsonValue& value) {
    return std::strtold(value.toString().toLatin1().constData(), nullptr);
}

void expectClose(long double actual, long double expected, long double relative, const char* what) {
    if (expected == 0) {
        EXPECT_EQ(actual, 0) << what;
        return;
    }
    EXPECT_LE(std::fabs(actual - expected), std::fabs(expected) * relative)
        << what << ": " << static_cast<double>(actual) << " (log10 " << std::log10(actual)
        << ") against " << static_cast<double>(expected) << " (log10 " << std::log10(expected)
        << ")";
}

// Long-double tails and Bayes factors agree with exact fractions to far better than any
// figure shown; the interval is a double found by root search.
void expectFigures(const Figures& f, const QJsonObject& expected) {
    EXPECT_EQ(f.trials, expected[u"trials"].toInteger());
    EXPECT_EQ(f.hits, expected[u"hits"].toInteger());
    expectClose(f.pExact, number(expected[u"p_exact"]), 1e-12L, "p_exact");
    expectClose(f.pExactTwoSided, number(expected[u"p_exact_two_sided"]), 1e-12L,
                "p_exact_two_sided");
    expectClose(f.bf10Above, number(expected[u"bf10_above"]), 1e-11L, "bf10_above");
    const QJsonArray ci = expected[u"ci95"].toArray();
    expectClose(f.ciLow, number(ci[0]), 1e-10L, "ci95 low");
    expectClose(f.ciHigh, number(ci[1]), 1e-10L, "ci95 high");
    EXPECT_DOUBLE_EQ(f.hitRate, f.trials ? double(f.hits) / double(f.trials) : 0.0);
}

TEST(AnalyzeFigures, MatchTheExactTable) {
    const QJsonArray cases = fixture()[u"cases"].toArray();
    ASSERT_GE(cases.size(), 10);
    for (const QJsonValue& value : cases) {
        const QJsonObject c = value.toObject();
        SCOPED_TRACE(c[u"name"].toString().toStdString());
        expectFigures(figuresOf(c[u"trials"].toInteger(), c[u"hits"].toInteger()), c);
    }
}

TEST(AnalyzeFigures, PooledAndStoufferMatchTheExactTable) {
    const QJsonArray pools = fixture()[u"pooled"].toArray();
    ASSERT_FALSE(pools.isEmpty());
    for (const QJsonValue& value : pools) {
        const QJsonObject pool = value.toObject();
        SCOPED_TRACE(pool[u"name"].toString().toStdString());
        std::vector<FileAnalysis> files;
        for (const QJsonValue& score : pool[u"files"].toArray()) {
            FileAnalysis file;
            file.record.ok = true;
            file.figures = figuresOf(score[0].toInteger(), score[1].toInteger());
            files.push_back(file);
        }
        const std::optional<Pooled> pooled = poolFiles(files);
        ASSERT_TRUE(pooled);
        expectFigures(pooled->figures, pool);
        EXPECT_EQ(pooled->stouffer.scores, int(files.size()));
        expectClose(pooled->stouffer.z, number(pool[u"stouffer_z"]), 1e-13L, "stouffer_z");
        expectClose(pooled->stouffer.pUpper, number(pool[u"p_stouffer"]), 1e-12L, "p_stouffer");
    }
}

TEST(AnalyzeFigures, NormalFigureIsTheWindowsOwn) {
    for (const auto& [n, h] : {std::pair{20, 14}, {20, 6}, {100, 70}, {1, 0}}) {
        EXPECT_EQ(figuresOf(n, h).pNormal, esp::stats::chanceOf(n, float(h)).probability);
    }
    // The example: the window overstates 14 of 20.
    EXPECT_NEAR(figuresOf(20, 14).pNormal, 0.0369, 5e-5);
    EXPECT_NEAR(double(figuresOf(20, 14).pExact), 0.0577, 5e-5);
}

TEST(AnalyzeFigures, SideFollowsTheScore) {
    // Below chance the one-tailed figure is the lower tail; at exactly half the upper one.
    EXPECT_EQ(figuresOf(20, 6).pExact, lowerTail(20, 6));
    EXPECT_EQ(figuresOf(20, 10).pExact, upperTail(20, 10));
    EXPECT_EQ(figuresOf(21, 10).pExact, lowerTail(21, 10));
    EXPECT_EQ(figuresOf(20, 6).pExact, figuresOf(20, 14).pExact);
}

TEST(AnalyzeFigures, StoufferLeavesOutEmptyScores) {
    const Score scores[] = {{0, 0}, {16, 12}, {0, 0}};
    const Combined c = stoufferOf(scores);
    EXPECT_EQ(c.scores, 1);
    EXPECT_DOUBLE_EQ(c.z, 2.0); // (12 - 8) / sqrt(4)
    EXPECT_EQ(stoufferOf({}).scores, 0);
}

// ---- Reading files ----

class AnalyzeFiles : public testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(esp::test::writeBytes(path, bytes)) << path.toStdString();
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(AnalyzeFiles, UnreadableFileInTheMiddleIsListedAndTheOthersPooled) {
    using esp::test::letters;
    const QString first =
        write(QStringLiteral("a.txt"), esp::test::resultsFileBytes(letters(20, 14)));
    const QString middle = m_dir.filePath(QStringLiteral("missing.txt"));
    const QString last = write(QStringLiteral("c.csv"), esp::test::trialLogBytes(letters(30, 12)));
    const QJsonObject expected = fixture()[u"pooled"].toArray()[1].toObject();

    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const Analysis analysis =
            analyzeFiles({{first, false}, {middle, false}, {last, false}}, threads);
        ASSERT_EQ(analysis.files.size(), 3u);
        EXPECT_EQ(analysis.files[0].path, first);
        EXPECT_TRUE(analysis.files[0].record.ok);
        EXPECT_EQ(analysis.files[0].record.kind, SourceKind::ResultsFile);
        EXPECT_FALSE(analysis.files[1].record.ok);
        EXPECT_EQ(analysis.files[1].record.reason, QStringLiteral("ファイルがありません。"));
        EXPECT_EQ(analysis.files[2].record.kind, SourceKind::TrialLog);
        EXPECT_EQ(analysis.analysedCount(), 2);
        ASSERT_TRUE(analysis.pooled);
        expectFigures(analysis.pooled->figures, expected);
        expectClose(analysis.pooled->stouffer.z, number(expected[u"stouffer_z"]), 1e-13L, "z");
    }
}

TEST_F(AnalyzeFiles, NothingReadableGivesNoPooledFigures) {
    const QString empty = write(QStringLiteral("empty.txt"), QByteArray());
    const Analysis analysis = analyzeFiles({{empty, false}});
    ASSERT_EQ(analysis.files.size(), 1u);
    EXPECT_EQ(analysis.files[0].record.reason, QStringLiteral("ファイルが空です。"));
    EXPECT_FALSE(analysis.pooled);
    EXPECT_EQ(analysis.analysedCount(), 0);
}

TEST_F(AnalyzeFiles, FolderHoldsResultsFilesAndLogsBelowIt) {
    using esp::test::letters;
    write(QStringLiteral("b/s2.txt"), esp::test::resultsFileBytes(letters(10, 7)));
    write(QStringLiteral("a.csv"), esp::test::trialLogBytes(letters(4, 1)));
    write(QStringLiteral("b/c/deep"), esp::test::resultsFileBytes(letters(3, 3)));
    write(QStringLiteral("notes.txt"), QByteArrayLiteral("meeting at ten"));
    write(QStringLiteral("other.csv"), QByteArrayLiteral("a,b\n1,2\n"));
    write(QStringLiteral("b/empty-log.csv"), esp::test::trialLogBytes(QString()));

    const Analysis analysis = analyzeFiles(expandInputs({m_dir.path()}));
    QStringList found;
    for (const FileAnalysis& file : analysis.files)
        found.append(QDir(m_dir.path()).relativeFilePath(file.path));
    // A log with no trial is a log all the same: it is listed with its reason.
    EXPECT_EQ(found, QStringList({QStringLiteral("a.csv"), QStringLiteral("b/c/deep"),
                                  QStringLiteral("b/empty-log.csv"), QStringLiteral("b/s2.txt")}));
    EXPECT_EQ(analysis.files[2].record.reason, QStringLiteral("試行の行がありません。"));
    EXPECT_EQ(analysis.pooled->figures.trials, 17);
    EXPECT_EQ(analysis.pooled->figures.hits, 11);
}

TEST_F(AnalyzeFiles, NamedFileThatIsNoResultsFileIsListed) {
    const QString notes = write(QStringLiteral("notes.txt"), QByteArrayLiteral("meeting at ten"));
    const Analysis analysis = analyzeFiles(expandInputs({notes}));
    ASSERT_EQ(analysis.files.size(), 1u);
    EXPECT_FALSE(analysis.files[0].record.ok);
    EXPECT_EQ(analysis.files[0].record.reason,
              QStringLiteral("結果ファイルでも試行ログでもありません。"));
}

TEST_F(AnalyzeFiles, ResultsFileWithAnEmptyRecord) {
    const QString path = write(QStringLiteral("s.txt"), esp::test::resultsFileBytes(QString()));
    const Analysis analysis = analyzeFiles(expandInputs({path}));
    ASSERT_EQ(analysis.files.size(), 1u);
    EXPECT_EQ(analysis.files[0].record.reason, QStringLiteral("記録（○×）がありません。"));
}

// ---- Trial logs ----

TEST(TrialLog, Lines) {
    const QByteArray header = QByteArrayLiteral(
        "trial,time,guess,target,hit,counter,shown_reaction_s,measured_reaction_ms");
    const QByteArray hit = "1,2024-05-01T14:03:00+09:00,○,○,1,4,1.35,400";
    const QByteArray miss = "2,2024-05-01T14:03:05+09:00,×,○,0,6,0.9,900.5";
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* marks; // null: unreadable
        const char* reason;
    };
    const Case cases[] = {
        {"LF, no BOM", header + "\n" + hit + "\n" + miss + "\n", "○×", ""},
        {"CR LF with BOM", "\xEF\xBB\xBF" + header + "\r\n" + hit + "\r\n" + miss + "\r\n", "○×",
         ""},
        {"last line cut off by a crash", header + "\n" + hit + "\n" + "2,2024-05-01T14:0", "○", ""},
        {"last line whole without a line end", header + "\n" + hit + "\n" + miss, "○×", ""},
        {"header only", header + "\n", nullptr, "試行の行がありません。"},
        {"a bad line in the middle", header + "\n" + hit + "\n2,x\n" + miss + "\n", nullptr,
         "3 行目が読めません: 項目が 2 個あります（8 個のはずです）。"},
        {"hit that disagrees", header + "\n1,t,○,×,1,5,1.35,400\n", nullptr,
         "2 行目が読めません: hit が予想と的の組み合わせと合いません。"},
        {"guess that is no mark", header + "\n1,t,o,○,1,4,1.35,400\n", nullptr,
         "2 行目が読めません: 予想と的は ○ か × のはずですが「o」です。"},
        {"hit that is no flag", header + "\n1,t,○,○,yes,4,1.35,400\n", nullptr,
         "2 行目が読めません: hit は 1 か 0 のはずですが「yes」です。"},
        {"reaction that is no number", header + "\n1,t,○,○,1,4,1.35,soon\n", nullptr,
         "2 行目が読めません: measured_reaction_ms が数ではありません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileRecord record = parseTrialLog(c.bytes);
        EXPECT_EQ(record.kind, SourceKind::TrialLog);
        EXPECT_EQ(record.ok, c.marks != nullptr);
        EXPECT_EQ(record.marks, QString::fromUtf8(c.marks ? c.marks : ""));
        EXPECT_EQ(record.reason, QString::fromUtf8(c.reason));
    }
}

TEST(TrialLog, ReactionMeansOfHitsAndMisses) {
    // Trials 1..5 take 500..504 ms; hits are trials 1, 2 and 4.
    const FileRecord record = parseTrialLog(esp::test::trialLogBytes(QStringLiteral("ooxox")));
    ASSERT_TRUE(record.ok);
    EXPECT_DOUBLE_EQ(record.meanHitReactionMs.value(), (500 + 501 + 503) / 3.0);
    EXPECT_DOUBLE_EQ(record.meanMissReactionMs.value(), (502 + 504) / 2.0);
    const FileRecord allHits = parseTrialLog(esp::test::trialLogBytes(QStringLiteral("oo")));
    EXPECT_FALSE(allHits.meanMissReactionMs.has_value());
}

// ---- Writers ----

Analysis sample() {
    Analysis analysis;
    FileAnalysis a;
    a.path = QStringLiteral("被験者A.txt");
    a.record.ok = true;
    a.figures = figuresOf(20, 14);
    FileAnalysis b;
    b.path = QStringLiteral("b \"100%1\", odd.txt");
    b.record.reason = QStringLiteral("ファイルがありません。");
    FileAnalysis c;
    c.path = QStringLiteral("c.csv");
    c.record.ok = true;
    c.record.kind = SourceKind::TrialLog;
    c.record.meanHitReactionMs = 512.25;
    c.figures = figuresOf(2000, 2000);
    analysis.files = {a, b, c};
    analysis.pooled = poolFiles(analysis.files);
    return analysis;
}

TEST(AnalyzeWriters, JsonHasExactlyTheKeys) {
    const QByteArray json = jsonReport(sample());
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(json, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    EXPECT_EQ(root.keys(), QStringList({QStringLiteral("files"), QStringLiteral("pooled")}));
    const QJsonArray files = root[u"files"].toArray();
    ASSERT_EQ(files.size(), 2); // the unreadable file goes to the error stream
    QStringList fileKeys = {"bf10_above",        "ci95",     "file",  "hits", "p_exact",
                            "p_exact_two_sided", "p_normal", "trials"};
    EXPECT_EQ(files[0].toObject().keys(), fileKeys);
    EXPECT_EQ(files[0][u"file"].toString(), QStringLiteral("被験者A.txt"));
    EXPECT_EQ(files[0][u"hits"].toInteger(), 14);
    EXPECT_NEAR(files[0][u"p_exact"].toDouble(), 0.0576591491699, 1e-12);
    EXPECT_EQ(files[0][u"ci95"].toArray().size(), 2);
    const QJsonObject pooled = root[u"pooled"].toObject();
    EXPECT_EQ(pooled.keys(),
              QStringList({"bf10_above", "ci95", "hits", "p_exact", "p_exact_two_sided",
                           "p_stouffer", "stouffer_z", "trials"}));
    for (const QString& key : pooled.keys()) {
        if (key == QStringLiteral("bf10_above"))
            continue; // beyond a double here, see below
        EXPECT_TRUE(pooled[key].isDouble() || pooled[key].isArray()) << key.toStdString();
    }
    // 2000 hits in 2000 lies beyond a double: JSON readers get the nearest double, 0 and null.
    EXPECT_EQ(files[1][u"p_exact"].toDouble(-1), 0.0);
    EXPECT_TRUE(files[1][u"bf10_above"].isNull());
    EXPECT_EQ(files[1][u"trials"].toInteger(), 2000);
    EXPECT_EQ(unreadableLines(sample()),
              QStringList({QStringLiteral("b \"100%1\", odd.txt: ファイルがありません。")}));
}

TEST(AnalyzeWriters, JsonWithNothingReadable) {
    Analysis analysis;
    const QJsonObject root = QJsonDocument::fromJson(jsonReport(analysis)).object();
    EXPECT_TRUE(root[u"files"].toArray().isEmpty());
    EXPECT_TRUE(root[u"pooled"].isNull());
}

TEST(AnalyzeWriters, CsvRows) {
    const QByteArray csv = csvReport(sample());
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 6); // header, three files, pooled, and the empty piece after the end
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("row,file,kind,trials,hits,hit_rate,")));
    const int columns = int(lines[0].count(QLatin1Char(',')));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("file,被験者A.txt,results,20,14,0.7,")));
    EXPECT_EQ(lines[2], QStringLiteral("file,\"b \"\"100%1\"\", odd.txt\",,,,,,,,,,,,,,"
                                       "ファイルがありません。"));
    EXPECT_TRUE(lines[3].contains(QStringLiteral(",512.25,,")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("pooled,,,2020,2014,")));
    for (int i : {1, 3, 4})
        EXPECT_EQ(lines[i].count(QLatin1Char(',')), columns) << i;
    EXPECT_TRUE(lines[5].isEmpty());
}

TEST(AnalyzeWriters, TextTableIsAlignedAndCarriesTheCaveat) {
    const QString text = textReport(sample());
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ファイル")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("b \"100%1\", odd.txt  読めません: ファイルがありません。")));
    EXPECT_TRUE(text.contains(QStringLiteral("0.05766")));
    EXPECT_TRUE(text.contains(QStringLiteral("8.710e-603")));
    EXPECT_TRUE(text.contains(caveatLine()));
    // Every figure row ends at the same column as the heading's last cell.
    const int width = esp::results::columnWidth(lines[0]);
    for (int i : {2, 4, 5})
        EXPECT_LE(esp::results::columnWidth(lines[i]), width) << lines[i].toStdString();
    EXPECT_EQ(esp::results::columnWidth(lines[1]), width); // the rule under the headings
}

TEST(AnalyzeWriters, NumberTexts) {
    EXPECT_EQ(fullNumberText(0.1L), QStringLiteral("0.1"));
    EXPECT_EQ(fullNumberText(0.0L), QStringLiteral("0"));
    EXPECT_EQ(shortNumberText(0.0576591491699L), QStringLiteral("0.05766"));
    EXPECT_EQ(shortNumberText(99864.33L), QStringLiteral("9.986e+04"));
    EXPECT_EQ(shortNumberText(0.1000461L), QStringLiteral("0.1000"));
    EXPECT_EQ(shortNumberText(1.0L), QStringLiteral("1.000"));
}

} // namespace
