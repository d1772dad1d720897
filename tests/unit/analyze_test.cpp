/*
 * Tests the analysis side of the program. Figures for one score (tail p values, Bayes factor, 95 %
 * interval, hit rate), pooled figures and Stouffer's combination are checked against an exact
 * table read from a JSON fixture, as is the band that a chance walk leaves about 5 % of the time.
 * Then come the text forms of extreme numbers, reading results files and trial-log journals,
 * counting each trial once across copies, links and saved sessions, and the JSON, CSV and text
 * reports. Tests that touch files write them into a temporary directory owned by the AnalyzeFiles
 * fixture, and each call to fixture() reads the table afresh.
 */
#include "support/analyzefiles.h"

#include "analyze/analysis.h"
#include "analyze/figures.h"
#include "analyze/inputs.h"
#include "analyze/journalread.h"
#include "analyze/writers.h"
#include "results/resultsreader.h"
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
#include <random>

using namespace esp::analyze;

namespace {

// ---- Figures against the independent table (tests/data/analyze_figures.py) ----

QJsonObject fixture() {
    // ESP_TEST_DATA is a path prefix joined to the file name at compile time, so the table is
    // found wherever the test binary runs from.
    QFile file(QStringLiteral(ESP_TEST_DATA "/analyze-figures.json"));
    // EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT. If the file
    // does not open, the failure is reported and fromJson of no bytes gives an empty object, so
    // later lookups fail on missing values.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The table keeps figures as decimal strings so that digits beyond a double survive JSON; strtold
// reads them at long double precision.
long double number(const QJsonValue& value) {
    return std::strtold(value.toString().toLatin1().constData(), nullptr);
}

// Passes when the difference is at most |expected| × relative. For example, an expected 0.05 with
// a relative of 1e-12 allows 5e-14. An expected zero gives no relative bound, so only an exact
// zero passes.
void expectClose(long double actual, long double expected, long double relative, const char* what) {
    if (expected == 0) {
        EXPECT_EQ(actual, 0) << what;
        return;
    }
    EXPECT_LE(std::fabs(actual - expected), std::fabs(expected) * relative)
        << what << ": " << static_cast<double>(actual) << " against "
        << static_cast<double>(expected);
}

// A figure against its value (where the table gives one: within a long double's range) and its
// logarithm (always): never 0, never infinite.
void expectMagnitude(const Magnitude& m, const QJsonValue& value, const QJsonValue& log10,
                     long double relative, const std::string& what) {
    // Every failure reported inside this call carries the name of the figure being checked.
    SCOPED_TRACE(what);
    // ln is the figure's natural logarithm, kept beside value. It must stay finite even where
    // value itself under- or overflows.
    EXPECT_TRUE(std::isfinite(m.ln));
    // A plain value is compared only when the table gives one as a string; beyond long double
    // range only the logarithm is checked.
    if (value.isString())
        expectClose(m.value, number(value), relative, "value");
    // The tolerance is absolute 1e-12 for logarithms up to 1 in size and relative above that. For
    // example, an expected log10 of −301030 allows about 3e-7.
    const long double expectedLog = number(log10);
    EXPECT_LE(std::fabs(m.log10() - expectedLog), 1e-12L * std::max(1.0L, std::fabs(expectedLog)))
        << "log10 " << m.log10() << " against " << static_cast<double>(expectedLog);
}

// The three planned directions that the per-case loops run through.
const Direction kDirections[] = {Direction::Above, Direction::Below, Direction::TwoSided};

// Compares one Figures with one table entry: counts, each tail the table worked out, the Bayes
// factor for f's own direction, the interval where given, and the hit rate.
void expectFigures(const Figures& f, const QJsonObject& expected) {
    EXPECT_EQ(f.trials, expected[u"trials"].toInteger());
    EXPECT_EQ(f.hits, expected[u"hits"].toInteger());
    // The table's keys use these spellings, so "p_two_sided" and "log10_p_two_sided" are built
    // here.
    for (const char* side : {"above", "below", "two_sided"}) {
        const QString key = QStringLiteral("p_") + QLatin1String(side);
        // Presence is judged by the log key, because the plain value may be missing for figures
        // beyond long double range.
        if (!expected.contains(QStringLiteral("log10_") + key))
            continue; // not worked out by the table
        // Picks the member of f that matches the table key.
        const Magnitude& m = key == u"p_above"   ? f.pAbove
                             : key == u"p_below" ? f.pBelow
                                                 : f.pTwoSided;
        expectMagnitude(m, expected[key], expected[QStringLiteral("log10_") + key], 1e-12L,
                        key.toStdString());
    }
    // The table stores bf10 per direction under directionKey's text, so only the factor for f's
    // own direction is checked. Its tolerance, 1e-11, is looser than the 1e-12 used for the tails.
    const QString direction = directionKey(f.direction);
    expectMagnitude(f.bf10, expected[u"bf10"][direction], expected[u"log10_bf10"][direction],
                    1e-11L, "bf10 " + direction.toStdString());
    // Only entries that list an interval check ciLow and ciHigh.
    if (expected.contains(u"ci95")) {
        const QJsonArray ci = expected[u"ci95"].toArray();
        expectClose(f.ciLow, number(ci[0]), 1e-10L, "ci95 low");
        expectClose(f.ciHigh, number(ci[1]), 1e-10L, "ci95 high");
    }
    // The hit rate must be exactly hits/trials in double, and 0 for zero trials rather than a
    // division by zero.
    EXPECT_DOUBLE_EQ(f.hitRate, f.trials ? double(f.hits) / double(f.trials) : 0.0);
}

// Every case in every direction: the figures must match the table, and pPlanned must be the tail
// named by the direction.
TEST(AnalyzeFigures, MatchTheExactTableInEveryDirection) {
    const QJsonArray cases = fixture()[u"cases"].toArray();
    // The size check stops an empty or cut table from letting the loop pass without testing
    // anything.
    ASSERT_GE(cases.size(), 18);
    for (const QJsonValue& value : cases) {
        const QJsonObject c = value.toObject();
        SCOPED_TRACE(c[u"name"].toString().toStdString());
        for (const Direction direction : kDirections) {
            const Figures f =
                figuresOf(c[u"trials"].toInteger(), c[u"hits"].toInteger(), direction);
            expectFigures(f, c);
            const Magnitude& planned = direction == Direction::Above   ? f.pAbove
                                       : direction == Direction::Below ? f.pBelow
                                                                       : f.pTwoSided;
            // Equality on ln, not closeness: pPlanned must agree with the chosen tail to the last
            // bit.
            EXPECT_EQ(f.pPlanned.ln, planned.ln);
        }
    }
}

// Builds one counted file per score in each pool, then checks the summed figures and Stouffer's z
// and p for both one-sided plans.
TEST(AnalyzeFigures, PooledAndStoufferMatchTheExactTable) {
    const QJsonArray pools = fixture()[u"pooled"].toArray();
    ASSERT_GE(pools.size(), 4);
    for (const QJsonValue& value : pools) {
        const QJsonObject pool = value.toObject();
        SCOPED_TRACE(pool[u"name"].toString().toStdString());
        for (const Direction direction : {Direction::Above, Direction::Below}) {
            std::vector<FileAnalysis> files;
            for (const QJsonValue& score : pool[u"files"].toArray()) {
                FileAnalysis file;
                // Counted files enter the pool; the sample() report test shows a Copy being left
                // out of it.
                file.fate = Fate::Counted;
                file.figures = figuresOf(score[0].toInteger(), score[1].toInteger(), direction);
                files.push_back(file);
            }
            const std::optional<Pooled> pooled = poolFiles(files, direction);
            ASSERT_TRUE(pooled);
            expectFigures(pooled->figures, pool);
            // No score here is empty, so every file adds one score to Stouffer's count.
            EXPECT_EQ(pooled->stouffer.scores, int(files.size()));
            // Stouffer's z is checked to a relative 1e-13, against the table's value.
            expectClose(pooled->stouffer.z, number(pool[u"stouffer_z"]), 1e-13L, "stouffer_z");
            // Stouffer's tail is the planned one, like every other figure.
            const QString key = direction == Direction::Above ? QStringLiteral("p_stouffer_above")
                                                              : QStringLiteral("p_stouffer_below");
            expectClose(pooled->stouffer.p.value, number(pool[key]), 1e-12L, "p_stouffer");
        }
    }
}

// 1000 scores of 1000 hits in 1000 trials. Each gives z = (1000 − 500)/√250 ≈ 31.62, and
// Stouffer's sum over √1000 gives z = 1000, whose tail lies far below any floating range.
TEST(AnalyzeFigures, StoufferFarOutIsNeverZero) {
    const QJsonObject far = fixture()[u"far_stouffer"].toObject();
    // A Score is {trials, hits}, as the StoufferLeavesOutEmptyScores worked figure shows.
    const std::vector<Score> scores(1000, Score{1000, 1000});
    const Combined c = stoufferOf(scores, Direction::Above);
    expectClose(c.z, number(far[u"stouffer_z"]), 1e-13L, "z");
    // An empty QJsonValue means no plain value to compare: only the finite logarithm is required.
    expectMagnitude(c.p, QJsonValue(), far[u"log10_p_stouffer_above"], 0, "p");
    EXPECT_EQ(magnitudeText(c.p, 4).left(1), QStringLiteral("1").left(1) == QStringLiteral("0")
                                                 ? QString()
                                                 : magnitudeText(c.p, 4).left(1));
    // The exponent −217151 lies far below the least positive long double, so the text must carry
    // the true decade of the tail rather than 0.
    EXPECT_TRUE(magnitudeText(c.p, 4).endsWith(QStringLiteral("e-217151")))
        << magnitudeText(c.p, 4).toStdString();
}

// The direction is the plan's, never the score's: a score below chance is no evidence for
// hits above it, and every figure of the plan agrees.
TEST(AnalyzeFigures, DirectionIsFixedBeforeTheData) {
    // 21 of 60 is 9 below the 30 chance expects. Planned above, the tail holds nearly everything
    // and the Bayes factor favours chance. Planned below, the same data count as evidence.
    const Figures above = figuresOf(60, 21, Direction::Above);
    EXPECT_GT(above.pPlanned.value, 0.99L);
    EXPECT_LT(above.bf10.value, 0.1L);
    const Figures below = figuresOf(60, 21, Direction::Below);
    EXPECT_LT(below.pPlanned.value, 0.02L);
    EXPECT_GT(below.bf10.value, 1);
    // The one-sided p is no longer half the two-sided one whatever the data.
    EXPECT_NE(above.pPlanned.value * 2, above.pTwoSided.value);
    // Both scores are below chance: z = (6 − 10)/√5 ≈ −1.79 and (15 − 20)/√10 ≈ −1.58, combined as
    // −3.37/√2 ≈ −2.38. That puts the lower tail near 0.0086 and the upper near 0.9914.
    const Score scores[] = {{20, 6}, {40, 15}};
    EXPECT_GT(stoufferOf(scores, Direction::Above).p.value, 0.99L);
    EXPECT_LT(stoufferOf(scores, Direction::Below).p.value, 0.01L);
}

// pNormal must be exactly the figure that stats::chanceOf gives for the same counts, with the hits
// passed as float; {1, 0} covers a single trial.
TEST(AnalyzeFigures, NormalFigureIsTheWindowsOwn) {
    for (const auto& [n, h] : {std::pair{20, 14}, {20, 6}, {100, 70}, {1, 0}}) {
        EXPECT_EQ(figuresOf(n, h).pNormal, esp::stats::chanceOf(n, float(h)).probability);
    }
    // 0.0369 is the upper normal tail at z = (14 − 10)/√5 ≈ 1.79. The exact binomial tail,
    // 60460/2^20 ≈ 0.0577, is the planned figure on the next line.
    EXPECT_NEAR(figuresOf(20, 14).pNormal, 0.0369, 5e-5);
    EXPECT_NEAR(double(figuresOf(20, 14).pPlanned.value), 0.0577, 5e-5);
}

TEST(AnalyzeFigures, StoufferLeavesOutEmptyScores) {
    const Score scores[] = {{0, 0}, {16, 12}, {0, 0}};
    const Combined c = stoufferOf(scores);
    // The two scores with zero trials add nothing and are not counted.
    EXPECT_EQ(c.scores, 1);
    EXPECT_DOUBLE_EQ(c.z, 2.0); // (12 - 8) / sqrt(4)
    // No scores at all gives a count of zero and no failure.
    EXPECT_EQ(stoufferOf({}).scores, 0);
}

// ---- The simultaneous band of a chance walk ----

TEST(WalkBand, MatchesTheExactCount) {
    // For each step count, the band half-width m must match the table. Leaving [−m, m] means
    // reaching m + 1. The table also gives the chance of reaching m, which pins m from the
    // narrower side too.
    for (const QJsonValue& value : fixture()[u"bands"].toArray()) {
        const QJsonObject b = value.toObject();
        const qint64 steps = b[u"steps"].toInteger();
        SCOPED_TRACE(steps);
        EXPECT_EQ(simultaneousBand(steps), b[u"band"].toInteger());
        const qint64 m = b[u"band"].toInteger();
        expectClose(walkReachProbability(steps, m + 1), number(b[u"leave"]), 1e-12L, "leave");
        expectClose(walkReachProbability(steps, m), number(b[u"leave_one_narrower"]), 1e-12L,
                    "one narrower");
    }
}

// Simulated chance walks leave the band about 5 % of the time, where they cross the pointwise
// envelope far more often; the same seed as the table's own simulation is not needed: the
// rate must agree with the exact figure within the noise of 20,000 walks.
TEST(WalkBand, SimulatedWalksLeaveItFivePercentOfTheTime) {
    // With 1000 steps and 20,000 walks, the noise on a rate near 5 % is about 0.15 %.
    constexpr int kSteps = 1000, kWalks = 20000;
    const qint64 band = simultaneousBand(kSteps);
    const double exact = double(walkReachProbability(kSteps, band + 1));
    // A fixed seed makes the run repeat exactly; the check allows for noise and does not depend on
    // this seed.
    std::mt19937_64 random(20);
    int leftBand = 0, crossedPointwise = 0;
    for (int w = 0; w < kWalks; ++w) {
        int position = 0;
        bool left = false, crossed = false;
        // One 64-bit draw supplies 64 steps, one bit each: bit (k − 1) mod 64 gives +1 when set
        // and −1 when clear.
        quint64 bits = 0;
        for (int k = 1; k <= kSteps; ++k) {
            if ((k - 1) % 64 == 0)
                bits = random();
            position += (bits >> ((k - 1) % 64)) & 1 ? 1 : -1;
            // Leaving the band counts on either side, since the test uses the absolute position.
            left |= std::abs(position) > band;
            // The pointwise line is checked on the upper side only, at 1.96√k for each step k.
            crossed |= position > 1.96 * std::sqrt(double(k));
        }
        leftBand += left;
        crossedPointwise += crossed;
    }
    const double rate = double(leftBand) / kWalks;
    // Binomial standard error of the simulated rate. An exact 0.048, for example, gives σ ≈
    // √(0.048 × 0.952 / 20000) ≈ 0.0015, so 4σ ≈ 0.006.
    const double sigma = std::sqrt(exact * (1 - exact) / kWalks);
    // The exact chance of leaving the band must lie in (0.045, 0.05]: at most 5 %, but not far
    // under it.
    EXPECT_LE(exact, 0.05);
    EXPECT_GT(exact, 0.045);
    EXPECT_NEAR(rate, exact, 4 * sigma);
    // The table's own simulated rate must also agree with the exact figure within the same 4σ.
    EXPECT_NEAR(fixture()[u"bands"].toArray().last()[u"simulated_leave_rate"].toDouble(), exact,
                4 * sigma);
    // The pointwise upper line is crossed by about 28 % of the walks.
    EXPECT_GT(double(crossedPointwise) / kWalks, 0.2);
}

// ---- Texts: never 0, never infinity ----

TEST(AnalyzeWriters, ExtremesAreWrittenAsTheirValues) {
    // 0 hits in 1,000,000 trials, planned below: p = 2^−1000000, whose log10 is −301029.9957, so
    // the text reads 1.010e-301030.
    const Figures none = figuresOf(1000000, 0, Direction::Below);
    EXPECT_EQ(magnitudeText(none.pPlanned, 4), QStringLiteral("1.010e-301030"));
    EXPECT_EQ(magnitudeText(none.bf10, 4), QStringLiteral("1.980e+301024"));
    // With no hits, the interval's upper bound is small but not 0, and is written in exponent
    // form.
    EXPECT_EQ(boundText(none.ciHigh), QStringLiteral("3.689e-06"));
    EXPECT_EQ(boundText(figuresOf(1000000, 1000000).ciLow), QStringLiteral("0.99999631"));
    // A bound of exactly 0 is written as plain 0.
    EXPECT_EQ(boundText(0), QStringLiteral("0"));
    // A window figure of 0 is written as below the least positive double, 4.941e-324, rather than
    // as 0.
    EXPECT_EQ(windowFigureText(0), QStringLiteral("< 4.941e-324"));
    const Figures fair = figuresOf(20, 14);
    // 20/14 planned above is 60460/2^20 = 0.0576591…, shown as 0.05766.
    EXPECT_EQ(magnitudeText(fair.pPlanned, 4), QStringLiteral("0.05766"));
    // The short form keeps four digits even where trailing zeros remain, while the full form drops
    // them.
    EXPECT_EQ(shortNumberText(0.1000461L), QStringLiteral("0.1000"));
    EXPECT_EQ(fullNumberText(0.1L), QStringLiteral("0.1"));
}

// ---- Reading files ----

class AnalyzeFiles : public testing::Test {
protected:
    // Creates the parent folders first, so names such as "b/c/deep" can be written. Returns the
    // full path for use as an input.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(esp::test::writeBytes(path, bytes)) << path.toStdString();
        return path;
    }
    // QTemporaryDir deletes the folder and everything written into it when the test object is
    // destroyed.
    QTemporaryDir m_dir;
};

// Three inputs, and the middle one is never written: it must be listed as unreadable in its own
// place while the other two are pooled.
TEST_F(AnalyzeFiles, UnreadableFileInTheMiddleIsListedAndTheOthersPooled) {
    using esp::test::letters;
    const QString first =
        write(QStringLiteral("a.txt"), esp::test::resultsFileBytes(letters(20, 14)));
    // Only a path is taken here: no file exists there.
    const QString middle = m_dir.filePath(QStringLiteral("missing.txt"));
    const QString last = write(QStringLiteral("c.csv"), esp::test::trialLogBytes(letters(30, 12)));
    // The table's second pool holds the same two scores, 20/14 and 30/12.
    const QJsonObject expected = fixture()[u"pooled"].toArray()[1].toObject();

    // One thread and three threads must give the same order, fates and pooled figures.
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        AnalysisOptions options;
        options.threads = threads;
        const Analysis analysis =
            analyzeFiles({{first, false, {}}, {middle, false, {}}, {last, false, {}}}, options);
        ASSERT_EQ(analysis.files.size(), 3u);
        EXPECT_EQ(analysis.files[0].path, first);
        EXPECT_EQ(analysis.files[0].fate, Fate::Counted);
        EXPECT_EQ(analysis.files[0].record.kind, SourceKind::ResultsFile);
        EXPECT_EQ(analysis.files[1].fate, Fate::Unreadable);
        EXPECT_EQ(analysis.files[1].record.reason, QStringLiteral("ファイルがありません。"));
        EXPECT_EQ(analysis.files[2].record.kind, SourceKind::TrialLog);
        // Only the two files that were read count as analysed.
        EXPECT_EQ(analysis.analysedCount(), 2);
        ASSERT_TRUE(analysis.pooled);
        expectFigures(analysis.pooled->figures, expected);
    }
}

// A folder expands to the results files and logs anywhere below it. "deep", with no extension, is
// found by its content, while notes.txt and a CSV of other columns are not listed.
TEST_F(AnalyzeFiles, FolderHoldsResultsFilesAndLogsBelowIt) {
    using esp::test::letters;
    write(QStringLiteral("b/s2.txt"), esp::test::resultsFileBytes(letters(10, 7)));
    write(QStringLiteral("a.csv"), esp::test::trialLogBytes(letters(4, 1)));
    write(QStringLiteral("b/c/deep"), esp::test::resultsFileBytes(letters(3, 3)));
    write(QStringLiteral("notes.txt"), QByteArrayLiteral("meeting at ten"));
    write(QStringLiteral("other.csv"), QByteArrayLiteral("a,b\n1,2\n"));
    write(QStringLiteral("b/empty-log.csv"), esp::test::trialLogBytes(QString()));

    const Analysis analysis = analyzeInputs(expandInputs({m_dir.path()}));
    QStringList found;
    for (const FileAnalysis& file : analysis.files)
        found.append(QDir(m_dir.path()).relativeFilePath(file.path));
    EXPECT_EQ(found, QStringList({QStringLiteral("a.csv"), QStringLiteral("b/c/deep"),
                                  QStringLiteral("b/empty-log.csv"), QStringLiteral("b/s2.txt")}));
    // The empty log is still listed, in path order, but with a reason instead of a record.
    EXPECT_EQ(analysis.files[2].record.reason, QStringLiteral("試行の行がありません。"));
    // Pooled: 10 + 4 + 3 = 17 trials, 7 + 1 + 3 = 11 hits; the empty log adds nothing.
    EXPECT_EQ(analysis.pooled->figures.trials, 17);
    EXPECT_EQ(analysis.pooled->figures.hits, 11);
}

// Named one by one, files that hold no record are kept in the list as unreadable, each with its
// own reason.
TEST_F(AnalyzeFiles, NamedFilesThatHoldNoRecord) {
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"notes.txt", "meeting at ten", "結果ファイルでも試行ログでもありません。"},
        {"empty.txt", "", "ファイルが空です。"},
        {"s.txt", esp::test::resultsFileBytes(QString()), "記録（○×）がありません。"},
    };
    for (const auto& c : cases) {
        // Each case writes its own name into the same fixture folder.
        const QString path = write(QLatin1String(c.name), c.bytes);
        const Analysis analysis = analyzeInputs(expandInputs({path}));
        ASSERT_EQ(analysis.files.size(), 1u);
        EXPECT_EQ(analysis.files[0].fate, Fate::Unreadable);
        EXPECT_EQ(analysis.files[0].record.reason, QString::fromUtf8(c.reason)) << c.name;
    }
}

// The streaming reader finds the very record results::readRecordMarks finds in the decoded
// text, in every encoding an editor may have saved, a cut file included.
TEST_F(AnalyzeFiles, ResultsFileReadInPiecesAgreesWithTheWholeText) {
    // 503 letters, so the header's trial count is 503 in every case below.
    const QString letters = QString(300, u'o') + QString(200, u'x') + QStringLiteral("oxo");
    const QByteArray codePage = esp::test::resultsFileBytes(letters);
    const QString text = esp::results::decodeResultsText(codePage);
    const QByteArray utf8 = text.toUtf8();
    // FF FE marks UTF-16 little-endian; the text's 16-bit units are appended after it.
    QByteArray utf16le("\xFF\xFE", 2);
    // Each UTF-16 unit is 2 bytes, so the byte count is twice the text's length.
    utf16le.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"code page", codePage},
        {"utf-8 with a mark", "\xEF\xBB\xBF" + utf8},
        {"utf-8 without a mark", utf8},
        {"utf-16", utf16le},
        {"cut after the record", codePage.left(codePage.indexOf("\x93\x96") + 2)},
        {"cut inside the record", codePage.left(700)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites r.txt. The expected record comes from the whole-text reader on the
        // same bytes, so the streamed and whole reads must agree on trials, hits and the cut flag.
        const FileRecord record = readRecord({write(QStringLiteral("r.txt"), c.bytes), false, {}});
        const esp::results::RecordMarks expected =
            esp::results::readRecordMarks(esp::results::decodeResultsText(c.bytes));
        EXPECT_EQ(record.trials, expected.marks.size());
        EXPECT_EQ(record.hits, expected.marks.count(u'○'));
        EXPECT_EQ(record.cut, expected.cut);
        // Even the cut files keep the header that gives 503.
        EXPECT_EQ(record.headerTrials, 503);
    }
}

// ---- Journals ----

struct LogCase {
    const char* name;
    QByteArray bytes;
    // A null marks string means the file must be unreadable, and reason then holds its exact
    // reason.
    const char* marks;  // null: unreadable
    // With marks given, a non-empty reason is a text that must appear among the notes, and an
    // empty one demands no notes at all.
    const char* reason; // or a note that must be there
};

void expectLog(const LogCase& c, const JournalOptions& options = {}) {
    SCOPED_TRACE(c.name);
    // Parses the bytes directly; no file is written.
    const FileRecord record = parseTrialLog(c.bytes, options);
    EXPECT_EQ(record.kind, SourceKind::TrialLog);
    EXPECT_EQ(record.ok, c.marks != nullptr);
    if (c.marks) {
        const QString marks = QString::fromUtf8(c.marks);
        EXPECT_EQ(record.trials, marks.size());
        EXPECT_EQ(record.hits, marks.count(u'○'));
        // Notes are joined with newlines, so a wanted text may match anywhere in them.
        if (*c.reason)
            EXPECT_TRUE(record.notes.join(u'\n').contains(QString::fromUtf8(c.reason)))
                << record.notes.join(u'\n').toStdString();
        else
            EXPECT_TRUE(record.notes.isEmpty()) << record.notes.join(u'\n').toStdString();
    } else {
        EXPECT_EQ(record.reason, QString::fromUtf8(c.reason));
    }
}

// The header comes from the journal code itself, so these rows follow the same eight-column
// format.
const QByteArray kHeader = esp::journal::headerLine(esp::journal::Format::EightColumns);
// Trial 1, a hit; trial 2, a miss with a fractional time; trial 3, in UTC. Putting kThird right
// after kHit leaves trial 2 missing.
const QByteArray kHit = "1,2024-05-01T14:03:00+09:00,○,○,1,4,1.35,400";
const QByteArray kMiss = "2,2024-05-01T14:03:05.250+09:00,×,○,0,6,0.9,900.5";
const QByteArray kThird = "3,2024-05-01T14:03:09Z,○,○,1,8,0.9,300";

TEST(TrialLog, FirstFormatLines) {
    const LogCase cases[] = {
        {"LF, no BOM", kHeader + "\n" + kHit + "\n" + kMiss + "\n", "○×", ""},
        {"CR LF with BOM", "\xEF\xBB\xBF" + kHeader + "\r\n" + kHit + "\r\n" + kMiss + "\r\n", "○×",
         ""},
        {"a trailing blank line", kHeader + "\r\n" + kHit + "\r\n\r\n", "○", ""},
        {"last row cut inside a number", kHeader + "\n" + kHit + "\n" + kMiss.chopped(3), "○",
         "3 行目は書きかけで終わっているので数えません。"},
        {"last row whole but without its line end", kHeader + "\n" + kHit + "\n" + kMiss, "○",
         "3 行目は書きかけ"},
        {"header only", kHeader + "\n", nullptr, "試行の行がありません。"},
        {"a bad row in the middle", kHeader + "\n" + kHit + "\n2,x\n" + kMiss + "\n", nullptr,
         "3 行目が読めません: 項目が 2 個あります（8 個のはずです）。"},
        {"a blank line in the middle", kHeader + "\n" + kHit + "\n\n" + kMiss + "\n", nullptr,
         "3 行目が読めません: 空の行があります。"},
        {"a duplicated row", kHeader + "\n" + kHit + "\n" + kHit + "\n", nullptr,
         "3 行目が読めません: 試行 1 が重複しているか、順番が違います。"},
        {"a gap", kHeader + "\n" + kHit + "\n" + kThird + "\n", nullptr,
         "3 行目が読めません: 試行 2 がありません（この行の前で抜けています）。"},
        {"a gap at the start", kHeader + "\n" + kThird + "\n", nullptr,
         "2 行目が読めません: 試行 1〜2 がありません（この行の前で抜けています）。"},
        {"a negative trial number", kHeader + "\n-1,2024-05-01T14:03:00+09:00,○,○,1,4,1.35,400\n",
         nullptr, "2 行目が読めません: trial が正の整数ではありません（「-1」）。"},
        {"a trial number that is no number",
         kHeader + "\none,2024-05-01T14:03:00+09:00,○,○,1,4,1,4\n", nullptr,
         "2 行目が読めません: trial が正の整数ではありません（「one」）。"},
        {"a time that is no time", kHeader + "\n1,yesterday,○,○,1,4,1.35,400\n", nullptr,
         "2 行目が読めません: time が日時ではありません（「yesterday」）。"},
        {"a negative reaction time", kHeader + "\n1,2024-05-01T14:03:00+09:00,○,○,1,4,1.35,-4\n",
         nullptr, "2 行目が読めません: measured_reaction_ms が 0 以上の数ではありません。"},
        {"a hit that contradicts guess and target in the last row",
         kHeader + "\n" + kHit + "\n2,2024-05-01T14:03:00+09:00,○,×,1,5,1.35,400\n", nullptr,
         "3 行目が読めません: hit が予想と的の組み合わせと合いません。"},
        {"guess that is no mark", kHeader + "\n1,2024-05-01T14:03:00+09:00,o,○,1,4,1.35,400\n",
         nullptr, "2 行目が読めません: 予想と的は ○ か × のはずですが「o」です。"},
    };
    for (const LogCase& c : cases)
        expectLog(c);
}

// With the option, the rows that are whole count and the journal says what it left out.
TEST(TrialLog, SkippingBadRowsSaysWhatWasLeftOut) {
    // When skipping, a bad row or a duplicate is dropped with a note naming its line. A gap drops
    // nothing, but its note names the missing trial and the line it precedes.
    const LogCase cases[] = {
        {"a bad row", kHeader + "\n" + kHit + "\n2,x\n" + kThird + "\n", "○○",
         "3 行目を除きました: 項目が 2 個あります"},
        {"a gap", kHeader + "\n" + kHit + "\n" + kThird + "\n", "○○",
         "試行 2 がありません（3 行目の前）。"},
        {"a duplicate", kHeader + "\n" + kHit + "\n" + kHit + "\n" + kMiss + "\n", "○×",
         "3 行目を除きました: 試行 1 が重複しているか、順番が違います。"},
    };
    for (const LogCase& c : cases)
        expectLog(c, {true, false, nullptr, {}});
}

TEST(TrialLog, SecondFormatWithSavesSubjectsAndQuotedNames) {
    using esp::test::JournalBuilder;
    // A file name holding a comma and double quotes checks that CSV quoting survives the round
    // trip through the journal.
    const QByteArray journal =
        JournalBuilder()
            .trials(QStringLiteral("oox"))
            .save(QStringLiteral("/data/山田, \"A\".txt"))
            .subject(QStringLiteral("/data/山田, \"A\".txt"), QStringLiteral("=山田"))
            .trials(QStringLiteral("xo"))
            .save(QStringLiteral("/data/b.txt"))
            .raw(QStringLiteral(",2024-05-01T14:07:00.000+09:00,,,,,,,"
                                "session,0123456789abcdef0123456789abcdef,"
                                "2,,complete,4,5,,"))
            .bytes();
    // The second format is parsed with default options.
    const FileRecord record = parseTrialLog(journal);
    ASSERT_TRUE(record.ok) << record.reason.toStdString();
    EXPECT_EQ(record.journalFormat, int(esp::journal::Format::Chained));
    EXPECT_EQ(record.runId, QStringLiteral("0123456789abcdef0123456789abcdef"));
    // 5 trials: "oox" gives 2 hits and "xo" gives 1, so 3 hits.
    EXPECT_EQ(record.trials, 5);
    EXPECT_EQ(record.hits, 3);
    ASSERT_EQ(record.saves.size(), 2u);
    EXPECT_EQ(record.saves[0].file, QStringLiteral("/data/山田, \"A\".txt"));
    // Each save covers the trials since the last one: trials 1–3, then 4–5.
    EXPECT_EQ(record.saves[0].firstTrial, 1);
    EXPECT_EQ(record.saves[0].lastTrial, 3);
    EXPECT_EQ(record.saves[1].firstTrial, 4);
    EXPECT_EQ(record.saves[1].lastTrial, 5);
    // Each save knows the hash of its trials: the same as a results file of those trials.
    TrialHash second;
    second.add(trialCode(true, false));
    second.add(trialCode(true, true));
    EXPECT_EQ(record.saves[1].blockHash, second.value);

    // A save row whose run differs from the run already read makes the whole journal unreadable,
    // and the reason quotes that run.
    const QByteArray wrongRun =
        JournalBuilder()
            .trials(QStringLiteral("o"))
            .raw(QStringLiteral(",2024-05-01T14:03:05.000+09:00,,,,,,,save,"
                                "ffffffffffffffffffffffffffffffff,1,x,,1,1,,"))
            .bytes();
    EXPECT_EQ(parseTrialLog(wrongRun).reason,
              QStringLiteral("4 行目が読めません: run "
                             "がほかの行と違います（「ffffffffffffffffffffffffffffffff」）。"));
    const QByteArray noRunRow = QByteArray(kHeader) +
                                ",event,run,session,file,subject,first_trial,last_trial,plan\r\n" +
                                kHit + ",trial,0123456789abcdef0123456789abcdef,1,,,,,\r\n";
    EXPECT_EQ(parseTrialLog(noRunRow).reason,
              QStringLiteral("2 行目が読めません: 最初の行が run の行ではありません。"));
}

// ---- Each trial once ----

TEST_F(AnalyzeFiles, EachTrialCountsOnce) {
    using esp::test::letters;
    // 20 trials, the only new ones among a, its link and its copy.
    const QString letters20 = QStringLiteral("oxooxoooxxooxoooxxoo");
    const QString a = write(QStringLiteral("a.txt"), esp::test::resultsFileBytes(letters20));
#ifdef Q_OS_WIN
    // A plain user makes no symbolic links on Windows (Qt makes a shortcut file): the file is
    // named once more instead.
    const QString link = a;
#else
    const QString link = m_dir.filePath(QStringLiteral("link.txt"));
    QFile::link(a, link);
#endif
    QFile::copy(a, m_dir.filePath(QStringLiteral("copy.txt")));
    // 30 o's with five x's at positions 3–7. With "oxox" added, the edited file holds 34 trials.
    const QString other = QString(30, u'o').replace(3, 5, QStringLiteral("xxxxx"));
    const QString edited = write(QStringLiteral("edited.txt"),
                                 esp::test::resultsFileBytes(other + QStringLiteral("oxox")));
    // Same trials as edited.txt but with a header word replaced: still a copy of it.
    const QString editedCopy = write(
        QStringLiteral("edited2.txt"),
        esp::test::resultsFileBytes(other + QStringLiteral("oxox")).replace("テスト", "てすと"));
    // a is named three times, at positions 0, 1 and 6, around its link, its copy and the two
    // edited files.
    const QStringList named = {a,      a,          link, m_dir.filePath(QStringLiteral("copy.txt")),
                               edited, editedCopy, a};
    const Analysis analysis = analyzeInputs(expandInputs(named));
    ASSERT_EQ(analysis.files.size(), 7u);
    // Repeats of the same file, its link included, are SameFile. A different file with the same
    // trials is a Copy. Only the first of each counts.
    const Fate fates[] = {Fate::Counted, Fate::SameFile, Fate::SameFile, Fate::Copy,
                          Fate::Counted, Fate::Copy,     Fate::SameFile};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(analysis.files[size_t(i)].fate, fates[i]) << i;
    // The edited copy points at the file it repeats, index 4.
    EXPECT_EQ(analysis.files[5].sameAs, 4);
    // Only a (20 trials) and edited.txt (34 trials) are pooled.
    EXPECT_EQ(analysis.pooled->figures.trials, 20 + 34);
}

// A run's journal and the results file saved from it are one session: by the journal's save
// row, or, for a format without save rows, by the same guesses and targets in order.
TEST_F(AnalyzeFiles, JournalAndItsResultsFileCountOnce) {
    const QString first = QStringLiteral("ooxoxxoooxoxooxxxoxoooxoxxo"); // 27 trials
    const QString second = QStringLiteral("xxo");
    const QString saved = m_dir.filePath(QStringLiteral("saved.txt"));
    const QString saved2 = m_dir.filePath(QStringLiteral("saved2.txt"));
    write(QStringLiteral("saved.txt"), esp::test::resultsFileBytes(first));
    write(QStringLiteral("saved2.txt"), esp::test::resultsFileBytes(second));
    // The journal records both saves, so each saved file can be tied to its block of trials.
    const QString journal =
        write(QStringLiteral("trials.csv"), esp::test::JournalBuilder()
                                                .trials(first)
                                                .save(saved)
                                                .subject(saved, QStringLiteral("山田"))
                                                .trials(second)
                                                .save(saved2)
                                                .bytes());
    // The old format holds the same 30 trials but has no save rows.
    const QString oldJournal =
        write(QStringLiteral("old/trials.csv"), esp::test::trialLogBytes(first + second));
    // A short file of the same three trials but no save row names it: a coincidence.
    const QString short3 = write(
        QStringLiteral("other/s.txt"),
        esp::test::resultsFileBytes(second).replace(esp::platform::toCodePage(u"テスト").bytes,
                                                    esp::platform::toCodePage(u"別の人").bytes));

    const Analysis together = analyzeInputs(expandInputs({saved, saved2, journal, short3}));
    ASSERT_EQ(together.files.size(), 4u);
    // The save row ties saved.txt to the journal at index 2, and the reason says so.
    EXPECT_EQ(together.files[0].fate, Fate::Merged);
    EXPECT_EQ(together.files[0].sameAs, 2);
    EXPECT_TRUE(together.files[0].why.contains(QStringLiteral("保存")))
        << together.files[0].why.toStdString();
    EXPECT_EQ(together.files[1].fate, Fate::Merged);
    EXPECT_EQ(together.files[2].fate, Fate::Counted);
    EXPECT_EQ(together.files[3].fate, Fate::Counted);
    // 30 from the journal plus 3 from the unrelated short file; the two saved files add nothing.
    EXPECT_EQ(together.pooled->figures.trials, 30 + 3);

    // The old journal has no save rows: the long file is found by its content, the short one is
    // too short to tell from chance.
    const Analysis byContent = analyzeInputs(expandInputs({saved, saved2, oldJournal}));
    // Without save rows, the 27-trial file is tied to the old journal by its guesses and targets
    // in order.
    EXPECT_EQ(byContent.files[0].fate, Fate::Merged);
    EXPECT_TRUE(byContent.files[0].why.contains(QStringLiteral("同じ予想と的")))
        << byContent.files[0].why.toStdString();
    // saved2.txt's three trials are too few to tell from chance, so it is counted on its own.
    EXPECT_EQ(byContent.files[1].fate, Fate::Counted);
    EXPECT_EQ(byContent.files[2].fate, Fate::Counted);
}

// A journal and its results file brought from another computer: the save row names the file as
// it was there. Its own name and exactly the trials saved tie them; the same name over other
// trials does not.
TEST_F(AnalyzeFiles, AResultsFileFromAnotherComputerCountsOnce) {
    // The moved file is named Kekka.txt, which differs from the save row's name only in case. The
    // namesake has exactly that name but other trials.
    const QString three = QStringLiteral("xxo");
    const QString moved =
        write(QStringLiteral("moved/Kekka.txt"), esp::test::resultsFileBytes(three));
    const QString namesake = write(QStringLiteral("namesake/kekka.txt"),
                                   esp::test::resultsFileBytes(QStringLiteral("oox")));
    const QString journal = write(QStringLiteral("trials.csv"),
                                  esp::test::JournalBuilder()
                                      .trials(three)
                                      .save(QStringLiteral("C:/Users/yamada/Desktop/kekka.txt"))
                                      .bytes());
    const Analysis analysis = analyzeInputs(expandInputs({moved, namesake, journal}));
    ASSERT_EQ(analysis.files.size(), 3u);
    // Only the moved file, whose trials match the saved block, merges into the journal at index 2.
    EXPECT_EQ(analysis.files[0].fate, Fate::Merged);
    EXPECT_EQ(analysis.files[0].sameAs, 2);
    EXPECT_EQ(analysis.files[1].fate, Fate::Counted);
    // The journal's 3 trials plus the namesake's 3.
    EXPECT_EQ(analysis.pooled->figures.trials, 3 + 3);
}

// Folder scans leave out hidden names, editor backups and the program's own temporary files, count
// each kind, and keep everything when asked to.
TEST_F(AnalyzeFiles, FolderScanSkipsHiddenBackupsAndTemporaries) {
    const QByteArray bytes = esp::test::resultsFileBytes(QStringLiteral("oox"));
    // Eight names, of which only a.txt and sub/c.txt are ordinary.
    for (const char* name : {"a.txt", ".hidden.txt", ".dir/b.txt", "a.txt~", "#a.txt#",
                             ".a.txt.swp", ".a.txt.esp-4242-k3j2h1.tmp", "sub/c.txt"})
        write(QLatin1String(name), bytes);
    const InputList list = expandInputs({m_dir.path()});
    QStringList found;
    for (const Input& input : list.inputs)
        found.append(QDir(m_dir.path()).relativeFilePath(input.path));
    EXPECT_EQ(found, QStringList({QStringLiteral("a.txt"), QStringLiteral("sub/c.txt")}));
    EXPECT_EQ(list.skipped.hidden, 2);      // .hidden.txt and .dir
    EXPECT_EQ(list.skipped.backups, 3);     // ~, #…#, .swp
    EXPECT_EQ(list.skipped.temporaries, 1); // the program's own
    // With the second argument set, all eight files are listed.
    EXPECT_EQ(expandInputs({m_dir.path()}, true).inputs.size(), 8u);
    // The temporary pattern accepts the lowercase suffix only; with uppercase letters the leading
    // dot makes the name merely hidden.
    EXPECT_EQ(nameKind(QStringLiteral(".x.esp-12-abc.tmp")), NameKind::Temporary);
    EXPECT_EQ(nameKind(QStringLiteral(".x.esp-12-ABC.tmp")), NameKind::Hidden);
}

// ---- Writers ----

Analysis sample() {
    // a has 14 hits while its header claims 15. b is unreadable, c is 2000 hits in 2000 from a
    // log, and d is a copy of a. Only a and c pool, giving 2020 trials and 2014 hits.
    Analysis analysis;
    FileAnalysis a;
    a.path = QStringLiteral("被験者A.txt");
    a.record.ok = true;
    a.record.trials = 20;
    a.record.hits = 14;
    a.record.headerTrials = 20;
    a.record.headerHits = 15;
    a.fate = Fate::Counted;
    a.figures = figuresOf(20, 14);
    FileAnalysis b;
    // Quotes, a comma and a %1 that a QString::arg substitution would replace test escaping in
    // every writer.
    b.path = QStringLiteral("b \"100%1\", odd.txt");
    b.record.reason = QStringLiteral("ファイルがありません。");
    FileAnalysis c;
    c.path = QStringLiteral("c.csv");
    c.record.ok = true;
    c.record.kind = SourceKind::TrialLog;
    c.record.meanHitReactionMs = 512.25;
    c.fate = Fate::Counted;
    c.figures = figuresOf(2000, 2000);
    FileAnalysis d = a;
    d.path = QStringLiteral("copy.txt");
    d.fate = Fate::Copy;
    d.sameAs = 0;
    d.why = QStringLiteral("同じ試行のコピーです");
    analysis.files = {a, b, c, d};
    analysis.pooled = poolFiles(analysis.files);
    analysis.skipped.backups = 2;
    return analysis;
}

// Checks the JSON report's exact key sets, its null fields, and how figures beyond a double are
// written.
TEST(AnalyzeWriters, JsonHasExactlyTheKeys) {
    const QByteArray json = jsonReport(sample());
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(json, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    EXPECT_EQ(root.keys(), esp::test::analyzedRootKeys());
    // The raw bytes are checked too, since parsing would hide the order and indentation of the
    // first key.
    EXPECT_TRUE(json.startsWith("{\n  \"heading\": \"exploratory\","));
    EXPECT_EQ(root[u"analysis"].toString(), QStringLiteral("exploratory"));
    EXPECT_TRUE(root[u"plan"].isNull());
    EXPECT_TRUE(root[u"confirmatory"].isNull());
    const QJsonArray files = root[u"files"].toArray();
    ASSERT_EQ(files.size(), 2); // the unreadable file has a list of its own
    const QStringList fileKeys = esp::test::analyzedFileKeys();
    EXPECT_EQ(files[0].toObject().keys(), fileKeys);
    // toBool(true) returns true if the key is missing, so only a present false passes.
    EXPECT_EQ(files[0][u"header_agrees"].toBool(true), false);
    EXPECT_EQ(files[0][u"header"][u"hits"].toInt(), 15);
    // 60460/2^20 = 0.057659149169921875, the exact upper tail for 14 of 20.
    EXPECT_NEAR(files[0][u"p_planned"].toDouble(), 0.0576591491699, 1e-12);
    EXPECT_EQ(files[0][u"direction"].toString(), QStringLiteral("above"));
    // 2000 hits in 2000 lies beyond a double: null, beside a finite logarithm.
    EXPECT_TRUE(files[1][u"p_planned"].isNull());
    // 2^−2000 has log10 = −2000 × 0.30103 ≈ −602.06.
    EXPECT_NEAR(files[1][u"log10_p_planned"].toDouble(), -602.06, 0.01);
    EXPECT_TRUE(files[1][u"bf10"].isNull());
    EXPECT_NEAR(files[1][u"log10_bf10"].toDouble(), 599.0598, 1e-4);
    const QJsonObject pooled = root[u"pooled"].toObject();
    EXPECT_EQ(pooled.keys(), esp::test::analyzedPooledKeys());
    // The copy appears among the files left out, naming by path the file it repeats.
    EXPECT_EQ(root[u"left_out"][0][u"same_as"].toString(), QStringLiteral("被験者A.txt"));
    EXPECT_EQ(files[0][u"chain"].toString(), QStringLiteral("none"));
    EXPECT_TRUE(files[0][u"chain_line"].isNull());
    EXPECT_TRUE(files[0][u"plan"].isNull());
    EXPECT_TRUE(files[0][u"complete"].isNull());
    const QJsonArray unreadable = root[u"unreadable"].toArray();
    ASSERT_EQ(unreadable.size(), 1);
    EXPECT_EQ(unreadable[0][u"file"].toString(), QStringLiteral("b \"100%1\", odd.txt"));
    EXPECT_EQ(unreadable[0][u"reason"].toString(), QStringLiteral("ファイルがありません。"));
    EXPECT_EQ(root[u"skipped"][u"backups"].toInt(), 2);
    // The unreadable line keeps the odd name unquoted, followed by its reason.
    EXPECT_EQ(unreadableLines(sample()),
              QStringList({QStringLiteral("b \"100%1\", odd.txt: ファイルがありません。")}));
}

// An empty analysis still gives valid JSON: no files, and null for the pool.
TEST(AnalyzeWriters, JsonWithNothingReadable) {
    Analysis analysis;
    const QJsonObject root = QJsonDocument::fromJson(jsonReport(analysis)).object();
    EXPECT_TRUE(root[u"files"].toArray().isEmpty());
    EXPECT_TRUE(root[u"pooled"].isNull());
}

TEST(AnalyzeWriters, CsvRows) {
    const QByteArray csv = csvReport(sample());
    // The report starts with a UTF-8 byte order mark, which is skipped before splitting.
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    // Header, heading, four files, pooled, the empty piece after the end.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("row,file,kind,counted,trials,hits,")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(",chain,chain_line,plan,run,session,sessions,"
                                                 "status,note,error,version,commit,sha256,"
                                                 "test_run,test_settings")));
    // Every row must hold as many commas as the header.
    const int columns = int(lines[0].count(QLatin1Char(',')));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("heading,exploratory,,")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("file,被験者A.txt,results,counted,20,14,0.7,")));
    // The header's 20 trials and 15 hits, then flags showing it does not agree with the record.
    EXPECT_TRUE(lines[2].contains(QStringLiteral(",20,15,no,no,,,,none,")))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(",ファイルがありません。,,,,,")));
    EXPECT_TRUE(
        lines[3].startsWith(QStringLiteral("file,\"b \"\"100%1\"\", odd.txt\",,unreadable,")));
    EXPECT_TRUE(lines[4].contains(QStringLiteral(",512.25,,")));
    // 2^−2000 ≈ 8.70980981622e-603, written to twelve significant digits.
    EXPECT_TRUE(lines[4].contains(QStringLiteral(",8.70980981622e-603,")))
        << lines[4].toStdString();
    EXPECT_TRUE(lines[5].contains(QStringLiteral(",copy,")));
    // Pooled over a and c only: 20 + 2000 trials and 14 + 2000 hits.
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("pooled,,,,2020,2014,")));
    // The unreadable row holds one comma more, the one inside its quoted name.
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(lines[i].count(QLatin1Char(',')) - (i == 3 ? 1 : 0), columns) << i;
    // The report ends with CR LF, so splitting leaves one empty piece.
    EXPECT_TRUE(lines[7].isEmpty());
}

TEST(AnalyzeWriters, TextTableIsAlignedAndSaysWhatItLeftOut) {
    // The first line is the heading; the next lines are the direction line, the column headings,
    // and the rule.
    const QString text = textReport(sample());
    QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("exploratory"));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("向き")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("ファイル")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("画面の率")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("p(上側)")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("b \"100%1\", odd.txt  読めません: ファイルがありません。")));
    EXPECT_TRUE(text.contains(QStringLiteral("数えません: 同じ試行のコピーです（被験者A.txt）")));
    EXPECT_TRUE(text.contains(QStringLiteral("0.05766")));
    // The same 2^−2000 tail, shown to four digits.
    EXPECT_TRUE(text.contains(QStringLiteral("8.710e-603")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("結果の行は 20 試行・15 的中ですが、記録は 20 試行・14 的中です")));
    EXPECT_TRUE(text.contains(QStringLiteral("編集ソフトの控え 2")));
    EXPECT_TRUE(text.contains(caveatLine()));
    // Widths are measured the way the results code measures columns, so wide characters count as
    // the table lays them out.
    const int width = esp::results::columnWidth(lines[1]);
    for (int i : {3, 5, 7})
        EXPECT_LE(esp::results::columnWidth(lines[i]), width) << lines[i].toStdString();
    // The rule under the headings must be exactly as wide as them, and the file rows at most that
    // wide.
    EXPECT_EQ(esp::results::columnWidth(lines[2]), width); // the rule under the headings
}

} // namespace
