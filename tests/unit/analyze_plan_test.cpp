// The analyzer's side of study plans: every journal's chain checked as it is read, sessions under
// a plan, the confirmatory analysis of a plan's sessions, and --check-plan's exact figures against
// independent computations.

#include "support/analyzefiles.h"
#include "support/qtprinters.h"

#include "analyze/analysis.h"
#include "analyze/confirm.h"
#include "analyze/journalread.h"
#include "analyze/writers.h"
#include "plan/studyplan.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

using namespace esp::analyze;
using esp::test::joined;
using esp::test::JournalBuilder;
using esp::test::linesOf;

namespace {

const QString kRun = QStringLiteral("0123456789abcdef0123456789abcdef");

esp::plan::StudyPlan planOf(const QByteArray& json) {
    const esp::plan::PlanReading reading = esp::plan::parsePlan(json);
    EXPECT_TRUE(reading.plan) << int(reading.problem.kind);
    return reading.plan.value_or(esp::plan::StudyPlan());
}

// ---- The chain, through the analyzer ----

// A journal of one run: trials, a save, a subject, more trials (lines 1 to 11).
QByteArray wholeJournal() {
    return JournalBuilder(kRun)
        .trials(QStringLiteral("oxoox"))
        .save(QStringLiteral("/data/山田, A.txt"))
        .subject(QStringLiteral("/data/山田, A.txt"), QStringLiteral("山田"))
        .trials(QStringLiteral("xo"))
        .bytes();
}

// Every way of damaging a journal is found at the first line it touches, whatever else that
// line now says, and the journal is not counted; a journal cut at its end is a whole journal of
// fewer rows, and is read as one.
TEST(AnalyzerChain, EveryEditIsFoundAtItsLineExceptACutEnd) {
    const QList<QByteArray> whole = linesOf(wholeJournal());
    ASSERT_EQ(whole.size(), 11);
    using Lines = QList<QByteArray>;
    struct Damage {
        QString what;
        std::function<QByteArray(Lines)> apply;
        int line; // where the chain breaks; 0: it cannot show
    };
    std::vector<Damage> damages = {
        {QStringLiteral("header renamed"),
         [](Lines l) {
             l[0].replace("counter", "count");
             return joined(l);
         },
         1},
        {QStringLiteral("run row given a plan"),
         [](Lines l) {
             QList<QByteArray> f = l[1].split(',');
             f[15] = QByteArray(64, 'a');
             l[1] = f.join(',');
             return joined(l);
         },
         2},
        {QStringLiteral("row deleted"),
         [](Lines l) {
             l.removeAt(4);
             return joined(l);
         },
         5},
        {QStringLiteral("row inserted"),
         [](Lines l) {
             l.insert(4, l[8]);
             return joined(l);
         },
         5},
        {QStringLiteral("row duplicated"),
         [](Lines l) {
             l.insert(4, l[3]);
             return joined(l);
         },
         5},
        {QStringLiteral("rows swapped"),
         [](Lines l) {
             l.swapItemsAt(4, 5);
             return joined(l);
         },
         5},
        {QStringLiteral("blank line inserted"),
         [](Lines l) {
             l.insert(6, QByteArray());
             return joined(l);
         },
         7},
        {QStringLiteral("the save's file renamed"),
         [](Lines l) {
             l[7].replace("山田", "田中");
             return joined(l);
         },
         8},
        {QStringLiteral("end cut: the last two rows gone"),
         [](Lines l) {
             l.removeLast();
             l.removeLast();
             return joined(l);
         },
         0},
        {QStringLiteral("end cut inside the last row"),
         [](const Lines& l) { return joined(l).chopped(40); }, 0},
        // The chain covers each row's bytes, not its line end.
        {QStringLiteral("line ends made LF"), [](const Lines& l) { return l.join('\n') + '\n'; },
         0},
    };
    // A changed byte in each column of a trial row (an empty one given a byte), its chain value
    // included; every column the reader would also find wrong or not.
    const QList<QByteArray> fields = whole[3].split(',');
    ASSERT_EQ(fields.size(), 17);
    for (qsizetype column = 0; column < fields.size(); ++column) {
        damages.push_back({QStringLiteral("a changed byte in column %1").arg(column + 1),
                           [column](Lines l) {
                               QList<QByteArray> f = l[3].split(',');
                               if (f[column].isEmpty())
                                   f[column] = "1";
                               else
                                   f[column][f[column].size() - 1] =
                                       f[column].back() == '1' ? '0' : '1';
                               l[3] = f.join(',');
                               return joined(l);
                           },
                           4});
    }

    QTemporaryDir dir;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what.toStdString());
        const QByteArray bytes = damage.apply(whole);
        for (const bool skipBadRows : {false, true}) {
            const FileRecord record = parseTrialLog(bytes, {skipBadRows, false, nullptr, {}});
            if (damage.line == 0) {
                EXPECT_TRUE(record.ok) << record.reason.toStdString();
                EXPECT_EQ(record.chain, ChainState::Ok);
                continue;
            }
            // Leaving out damaged rows does not make an edited journal whole.
            EXPECT_FALSE(record.ok);
            EXPECT_EQ(record.chain, ChainState::Broken);
            EXPECT_EQ(record.chainLine, damage.line);
            EXPECT_EQ(record.reason,
                      QStringLiteral("記録が書き換えられています（%1 行目）").arg(damage.line));
        }
        // Through the whole analysis: an edited journal is left out of the pooled figures.
        const QString path = dir.filePath(QStringLiteral("trials.csv"));
        ASSERT_TRUE(esp::test::writeBytes(path, bytes));
        const QString other = dir.filePath(QStringLiteral("other.csv"));
        ASSERT_TRUE(esp::test::writeBytes(
            other, JournalBuilder(QStringLiteral("fedcba9876543210fedcba9876543210"))
                       .trials(QStringLiteral("ooo"))
                       .bytes()));
        const Analysis analysis = analyzeFiles({{path, false, {}}, {other, false, {}}});
        ASSERT_TRUE(analysis.pooled);
        EXPECT_EQ(analysis.files[0].fate, damage.line ? Fate::Unreadable : Fate::Counted);
        EXPECT_EQ(analysis.pooled->figures.trials,
                  damage.line ? 3 : 3 + analysis.files[0].figures.trials);
    }
}

TEST(AnalyzerChain, NoneWithoutAChainColumnAndBrokenWithoutItsValues) {
    // The first journal's eight columns, and today's before the chain was added.
    EXPECT_EQ(parseTrialLog(esp::test::trialLogBytes(QStringLiteral("oxo"))).chain,
              ChainState::None);
    const QByteArray beforeTheChain =
        "trial,time,guess,target,hit,counter,shown_reaction_s,measured_reaction_ms,event,run,"
        "session,file,subject,first_trial,last_trial,plan\r\n"
        ",2024-05-01T14:00:00.000+09:00,,,,,,,run," +
        kRun.toLatin1() +
        ",,,,,,\r\n"
        "1,2024-05-01T14:03:01.000+09:00,○,○,1,2,1.35,501,trial," +
        kRun.toLatin1() + ",1,,,,,\r\n";
    const FileRecord old = parseTrialLog(beforeTheChain);
    ASSERT_TRUE(old.ok) << old.reason.toStdString();
    EXPECT_EQ(old.chain, ChainState::None);
    // A chain column whose values were taken out: the first row no longer holds.
    QList<QByteArray> lines = linesOf(wholeJournal());
    for (qsizetype i = 1; i < lines.size(); ++i)
        lines[i].chop(64);
    const FileRecord stripped = parseTrialLog(joined(lines));
    EXPECT_EQ(stripped.chain, ChainState::Broken);
    EXPECT_EQ(stripped.chainLine, 2);
    // The chain is followed to the end past a row the reader cannot take: an edit after it is
    // still found, and said to be what the journal is.
    QList<QByteArray> both = linesOf(JournalBuilder(kRun)
                                         .trials(QStringLiteral("oo"))
                                         .raw(QStringLiteral(",2024-05-01T14:05:00.000+09:00,,,,,,,"
                                                             "dance,%1,1,,,,,,")
                                                  .arg(kRun))
                                         .trials(QStringLiteral("oxo"))
                                         .bytes());
    const FileRecord unknownEvent = parseTrialLog(joined(both));
    EXPECT_EQ(unknownEvent.chain, ChainState::Ok);
    EXPECT_TRUE(
        unknownEvent.reason.startsWith(QStringLiteral("5 行目が読めません: 知らない event")))
        << unknownEvent.reason.toStdString();
    both[7][0] = '9';
    EXPECT_EQ(parseTrialLog(joined(both)).reason,
              QStringLiteral("記録が書き換えられています（8 行目）"));
}

// ---- Sessions under a plan ----

TEST(AnalyzerSessions, EachSessionWithItsEnd) {
    const QString plan(64, u'c');
    const FileRecord record = parseTrialLog(JournalBuilder(kRun, plan)
                                                .trials(QStringLiteral("ooxxo"))
                                                .endSession(QStringLiteral("complete"))
                                                .endSession(QStringLiteral("incomplete"))
                                                .trials(QStringLiteral("xo"))
                                                .endSession(QStringLiteral("incomplete"))
                                                .trials(QStringLiteral("oxooo"))
                                                .bytes());
    ASSERT_TRUE(record.ok) << record.reason.toStdString();
    EXPECT_EQ(record.chain, ChainState::Ok);
    EXPECT_EQ(record.plan, plan);
    EXPECT_EQ(record.runStart, QStringLiteral("2024-05-01T14:00:00.000+09:00"));
    EXPECT_EQ(record.runStartMs,
              QDateTime(QDate(2024, 5, 1), QTime(5, 0), Qt::UTC).toMSecsSinceEpoch());
    using Ended = SessionRecord::Ended;
    struct Expected {
        qint64 session, trials, hits, first, last;
        Ended ended;
    };
    const Expected expected[] = {{1, 5, 3, 1, 5, Ended::Complete},
                                 {2, 0, 0, 0, 0, Ended::Incomplete},
                                 {3, 2, 1, 6, 7, Ended::Incomplete},
                                 {4, 5, 4, 8, 12, Ended::Open}};
    ASSERT_EQ(record.sessions.size(), std::size(expected));
    for (std::size_t i = 0; i < record.sessions.size(); ++i) {
        const SessionRecord& s = record.sessions[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(s.session, expected[i].session);
        EXPECT_EQ(s.trials, expected[i].trials);
        EXPECT_EQ(s.hits, expected[i].hits);
        EXPECT_EQ(s.firstTrial, expected[i].first);
        EXPECT_EQ(s.lastTrial, expected[i].last);
        EXPECT_EQ(s.ended, expected[i].ended);
    }
    // Without a plan nothing is kept of sessions: a journal of any length costs the same.
    EXPECT_TRUE(parseTrialLog(wholeJournal()).sessions.empty());
}

// ---- The stopping rule ----

TEST(StoppingRule, LooksAndConclusions) {
    const esp::plan::StudyPlan sequential = planOf(
        R"({"study": "s", "trials_per_session": 10, "stopping": {"rule": "sequential-bf",
            "bf_upper": 10, "bf_lower": 0.1, "min_sessions": 2, "max_sessions": 7,
            "look_every": 2}})");
    EXPECT_EQ(plannedLooks(sequential.stopping), (std::vector<int>{2, 4, 6, 7}));
    const esp::plan::StudyPlan fixed = planOf(
        R"({"study": "s", "trials_per_session": 10, "stopping": {"rule": "fixed", "sessions": 3}})");
    EXPECT_EQ(plannedLooks(fixed.stopping), (std::vector<int>{3}));

    struct Case {
        const char* what;
        const esp::plan::StudyPlan* plan;
        std::vector<qint64> hits;
        Decision conclusion;
        int looks;
        int counted;
        int nextLook;
    };
    const Case cases[] = {
        // 20 of 20: BF10 far above 10 at the first look.
        {"for the hypothesis at once",
         &sequential,
         {10, 10, 10, 10, 10},
         Decision::Hypothesis,
         1,
         2,
         0},
        // 6 of 20 (BF10 0.101), then 12 of 40 (0.055).
        {"for chance", &sequential, {3, 3, 3, 3, 3}, Decision::Chance, 2, 4, 0},
        {"not yet at the first look", &sequential, {9}, Decision::Continue, 0, 1, 2},
        {"between the looks", &sequential, {6, 6, 6}, Decision::Continue, 1, 3, 4},
        {"inconclusive at the last look",
         &sequential,
         {6, 6, 6, 6, 6, 6, 6, 6},
         Decision::Inconclusive,
         4,
         7,
         0},
        {"fixed, not all sessions yet", &fixed, {10, 10}, Decision::Continue, 0, 2, 3},
        // 21 of 30: p = 0.0214.
        {"fixed, significant", &fixed, {7, 7, 7, 9}, Decision::Significant, 1, 3, 0},
        {"fixed, not significant", &fixed, {7, 6, 6}, Decision::NotSignificant, 1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RuleOutcome o = applyRule(*c.plan, c.hits);
        EXPECT_EQ(o.conclusion, c.conclusion) << decisionKey(o.conclusion).toStdString();
        EXPECT_EQ(int(o.looks.size()), c.looks);
        EXPECT_EQ(o.counted, c.counted);
        EXPECT_EQ(o.nextLook, c.nextLook);
        // Every look's figures are the analyzer's own, of the sessions up to it.
        qint64 hits = 0;
        int taken = 0;
        for (const Look& look : o.looks) {
            for (; taken < look.sessions; ++taken)
                hits += c.hits[std::size_t(taken)];
            EXPECT_EQ(look.trials, 10 * look.sessions);
            EXPECT_EQ(look.hits, hits);
            EXPECT_EQ(look.bf10.ln, bayesFactor(look.trials, hits, Direction::Above).ln);
        }
    }
}

// ---- Confirmatory analysis of real files ----

class ConfirmatoryFiles : public testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        QString path = m_dir.filePath(name);
        EXPECT_TRUE(esp::test::writeBytes(path, bytes)) << path.toStdString();
        return path;
    }
    QTemporaryDir m_dir;
};

// A fixed plan of 3 sessions of 4 trials: only complete sessions of journals run under it, with
// their chain whole, count, the first three in the order run; the rest are shown, not counted.
TEST_F(ConfirmatoryFiles, FixedPlanCountsTheFirstCompleteSessionsInTheOrderRun) {
    const QByteArray planBytes =
        R"({"study": "確認", "trials_per_session": 4, "direction": "below",
            "stopping": {"rule": "fixed", "sessions": 3}})";
    const esp::plan::StudyPlan plan = planOf(planBytes);
    const QString id = plan.identity;
    const QString runA(32, u'a'), runB(32, u'b'), runC(32, u'c');
    // Run A started at ten; B at nine, in another time zone (ten in Tokyo is one in UTC, nine
    // in London is eight): B's sessions come first.
    const QString a =
        write(QStringLiteral("a.csv"),
              JournalBuilder(runA, id, QStringLiteral("2027-04-01T10:00:00.000+09:00"))
                  .trials(QStringLiteral("xxxo"))
                  .endSession(QStringLiteral("complete"))
                  .trials(QStringLiteral("xx"))
                  .endSession(QStringLiteral("incomplete"))
                  .trials(QStringLiteral("xoxx"))
                  .endSession(QStringLiteral("complete"))
                  .bytes());
    const QByteArray bytesOfB =
        JournalBuilder(runB, id, QStringLiteral("2027-03-31T09:00:00.000+01:00"))
            .trials(QStringLiteral("xxxx"))
            .endSession(QStringLiteral("complete"))
            .trials(QStringLiteral("oxxx"))
            .bytes(); // the run ended before its session row: still all 4 trials
    const QString b = write(QStringLiteral("b.csv"), bytesOfB);
    const QString copyOfB = write(QStringLiteral("b-copy.csv"), bytesOfB);
    const QString other =
        write(QStringLiteral("other.csv"),
              JournalBuilder(runC, QString(64, u'd')).trials(QStringLiteral("oooo")).bytes());
    const QString none =
        write(QStringLiteral("none.csv"),
              JournalBuilder(QString(32, u'e')).trials(QStringLiteral("oooo")).bytes());
    QByteArray edited =
        JournalBuilder(QString(32, u'f'), id).trials(QStringLiteral("xxxx")).bytes();
    edited.replace("○,×,0", "○,○,1");
    const QString broken = write(QStringLiteral("edited.csv"), edited);
    const QString results =
        write(QStringLiteral("s.txt"), esp::test::resultsFileBytes(QStringLiteral("xxxx")));

    AnalysisOptions options;
    options.plan = &plan;
    const Analysis analysis =
        analyzeInputs(expandInputs({a, b, copyOfB, other, none, broken, results}), options);
    ASSERT_EQ(analysis.files.size(), 7u);
    EXPECT_EQ(analysis.direction, Direction::Below); // the plan's
    const Fate fates[] = {Fate::Counted,   Fate::Counted,    Fate::Copy,     Fate::OtherPlan,
                          Fate::OtherPlan, Fate::Unreadable, Fate::OtherPlan};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(analysis.files[i].fate, fates[i]) << i;
    EXPECT_EQ(analysis.files[3].why,
              QStringLiteral("別の計画（dddddddd）で記録されたジャーナルです"));
    EXPECT_EQ(analysis.files[4].why, QStringLiteral("計画なしで記録されたジャーナルです"));
    EXPECT_EQ(analysis.files[6].why, QStringLiteral("結果ファイルには計画の ID がありません"));

    ASSERT_TRUE(analysis.confirmatory);
    const struct {
        int file;
        qint64 session, trials, hits;
        SessionUse use;
    } expected[] = {{1, 1, 4, 0, SessionUse::Counted},
                    {1, 2, 4, 1, SessionUse::Counted},
                    {0, 1, 4, 1, SessionUse::Counted},
                    {0, 2, 2, 0, SessionUse::Incomplete},
                    {0, 3, 4, 1, SessionUse::AfterStop}};
    const auto& sessions = analysis.confirmatory->sessions;
    ASSERT_EQ(sessions.size(), std::size(expected));
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sessions[i].file, expected[i].file);
        EXPECT_EQ(sessions[i].record.session, expected[i].session);
        EXPECT_EQ(sessions[i].record.trials, expected[i].trials);
        EXPECT_EQ(sessions[i].record.hits, expected[i].hits);
        EXPECT_EQ(sessions[i].use, expected[i].use);
    }
    EXPECT_EQ(analysis.confirmatory->incomplete, 1);
    EXPECT_EQ(analysis.confirmatory->afterStop, 1);
    // 2 hits in 12 below chance: p(below) = 79/4096.
    EXPECT_EQ(analysis.confirmatory->outcome.conclusion, Decision::Significant);
    ASSERT_TRUE(analysis.pooled);
    EXPECT_EQ(analysis.pooled->figures.trials, 12);
    EXPECT_EQ(analysis.pooled->figures.hits, 2);
    EXPECT_NEAR(double(analysis.pooled->figures.pPlanned.value), 79.0 / 4096, 1e-15);
    EXPECT_EQ(analysis.pooled->stouffer.scores, 3); // each session a subject

    // Every output is headed by the plan.
    const QString heading = QStringLiteral("confirmatory: plan 確認 (%1)").arg(id);
    EXPECT_EQ(analysisHeading(analysis.confirmatory), heading);
    EXPECT_TRUE(textReport(analysis).startsWith(heading + u'\n'));
    EXPECT_TRUE(csvReport(analysis).contains(("\r\nheading," + heading + ",").toUtf8()));
    const QJsonObject root = QJsonDocument::fromJson(jsonReport(analysis)).object();
    EXPECT_EQ(root[u"heading"].toString(), heading);
    EXPECT_EQ(root[u"analysis"].toString(), QStringLiteral("confirmatory"));
    EXPECT_EQ(root[u"plan"][u"identity"].toString(), id);
    const QJsonObject c = root[u"confirmatory"].toObject();
    EXPECT_EQ(c[u"conclusion"].toString(), QStringLiteral("significant"));
    EXPECT_EQ(c[u"counted_sessions"].toInt(), 3);
    EXPECT_EQ(c[u"incomplete_sessions"].toInt(), 1);
    EXPECT_EQ(c[u"after_stop_sessions"].toInt(), 1);
    EXPECT_EQ(c[u"sessions"].toArray().size(), 5);
    EXPECT_EQ(c[u"sessions"][3][u"use"].toString(), QStringLiteral("incomplete"));
    // Each file: its chain, its plan, its sessions' ends in the journal's own word.
    const QJsonArray files = root[u"files"].toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0][u"chain"].toString(), QStringLiteral("ok"));
    EXPECT_EQ(files[0][u"plan"].toString(), id);
    const QJsonArray complete = files[1][u"complete"].toArray();
    ASSERT_EQ(complete.size(), 2);
    EXPECT_TRUE(complete[0][u"complete"].toBool());
    EXPECT_TRUE(complete[1][u"complete"].isNull()); // the run ended before its session row
    const QJsonObject unreadable = root[u"unreadable"][0].toObject();
    EXPECT_EQ(unreadable[u"chain"].toString(), QStringLiteral("broken"));
    EXPECT_EQ(unreadable[u"chain_line"].toInt(), 3);
    EXPECT_EQ(unreadable[u"reason"].toString(),
              QStringLiteral("記録が書き換えられています（3 行目）"));
}

// A sequential plan stops at the look where BF10 crosses a bound; sessions run after it are shown
// and not counted. Runs that started in the same millisecond are taken in the order of their ids.
TEST_F(ConfirmatoryFiles, SequentialPlanStopsAtItsLook) {
    const esp::plan::StudyPlan plan = planOf(
        R"({"study": "逐次", "trials_per_session": 10, "stopping": {"rule": "sequential-bf",
            "bf_upper": 10, "bf_lower": 0.1, "min_sessions": 2, "max_sessions": 6,
            "look_every": 2}})");
    const QString start = QStringLiteral("2027-04-01T10:00:00.000+09:00");
    const auto sessions = [&](const QString& run, const QStringList& letters) {
        JournalBuilder journal(run, plan.identity, start);
        for (const QString& l : letters)
            journal.trials(l).endSession(QStringLiteral("complete"));
        return journal.bytes();
    };
    // Run 1...: 8 and 9 hits in 10; run 2...: two more sessions of 10 hits.
    const QString later = write(
        QStringLiteral("z.csv"),
        sessions(QString(32, u'2'), {QStringLiteral("oooooooooo"), QStringLiteral("oooooooooo")}));
    const QString first = write(
        QStringLiteral("y.csv"),
        sessions(QString(32, u'1'), {QStringLiteral("ooooooooxx"), QStringLiteral("oooooooxoo")}));
    AnalysisOptions options;
    options.plan = &plan;
    const Analysis analysis = analyzeFiles({{later, false, {}}, {first, false, {}}}, options);
    ASSERT_TRUE(analysis.confirmatory);
    const Confirmatory& c = *analysis.confirmatory;
    // 17 hits in 20: BF10 above 10 at the first look.
    ASSERT_EQ(c.outcome.looks.size(), 1u);
    EXPECT_EQ(c.outcome.looks[0].hits, 17);
    EXPECT_GE(c.outcome.looks[0].bf10.value, 10);
    EXPECT_EQ(c.outcome.conclusion, Decision::Hypothesis);
    ASSERT_EQ(c.sessions.size(), 4u);
    EXPECT_EQ(c.sessions[0].file, 1);
    EXPECT_EQ(c.sessions[1].use, SessionUse::Counted);
    EXPECT_EQ(c.sessions[2].file, 0);
    EXPECT_EQ(c.sessions[2].use, SessionUse::AfterStop);
    EXPECT_EQ(c.afterStop, 2);
    EXPECT_EQ(analysis.pooled->figures.trials, 20);
    const QString text = textReport(analysis);
    EXPECT_TRUE(text.contains(
        QStringLiteral("結論 / conclusion: 1 回目の見た時点（2 セッション）で止まりました: "
                       "仮説を支持 / for the hypothesis（BF10(上側) = ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("止めた後（数えません）")));
}

// ---- What a plan can find: the exact check against independent computations ----

// The exact chance of each conclusion and the mean number of sessions, by following the
// distribution of the hits of every study not yet stopped session by session (not look by look):
// the analyzer's own figures decide each (trials, hits) at a look, so the bounds the check finds
// are checked too.
OperatingCharacteristics sessionBySession(const esp::plan::StudyPlan& plan, double rate) {
    const int perSession = plan.trialsPerSession;
    std::vector<long double> session(std::size_t(perSession) + 1);
    for (int k = 0; k <= perSession; ++k)
        session[std::size_t(k)] = std::exp(
            std::lgamma(perSession + 1.0L) - std::lgamma(k + 1.0L) -
            std::lgamma(perSession - k + 1.0L) + k * std::log(static_cast<long double>(rate)) +
            (perSession - k) * std::log1p(-static_cast<long double>(rate)));
    std::vector<long double> open = {1}; // P(hits = h, not stopped)
    OperatingCharacteristics c;
    c.hitRate = rate;
    const std::vector<int> looks = plannedLooks(plan.stopping);
    const Direction direction = plan.direction;
    int sessions = 0;
    long double sessionsSum = 0;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        for (; sessions < looks[i]; ++sessions) {
            std::vector<long double> next(open.size() + std::size_t(perSession), 0);
            for (std::size_t h = 0; h < open.size(); ++h)
                for (std::size_t k = 0; k <= std::size_t(perSession); ++k)
                    next[h + k] += open[h] * session[k];
            open = std::move(next);
        }
        const qint64 trials = qint64(sessions) * perSession;
        const bool last = i + 1 == looks.size();
        for (std::size_t h = 0; h < open.size(); ++h) {
            Decision d = Decision::Continue;
            if (plan.stopping.kind == esp::plan::StoppingRule::Kind::Fixed) {
                d = figuresOf(trials, qint64(h), direction).pPlanned.value <= kFixedLevel
                        ? Decision::Significant
                        : Decision::NotSignificant;
            } else {
                const long double bf = bayesFactor(trials, qint64(h), direction).value;
                d = bf >= plan.stopping.bfUpper   ? Decision::Hypothesis
                    : bf <= plan.stopping.bfLower ? Decision::Chance
                    : last                        ? Decision::Inconclusive
                                                  : Decision::Continue;
            }
            if (d == Decision::Continue)
                continue;
            c.share[int(d)] += double(open[h]);
            sessionsSum += open[h] * sessions;
            open[h] = 0;
        }
    }
    c.meanSessions = double(sessionsSum);
    return c;
}

// Every study there can be, one sequence of sessions' hits at a time, through the very rule the
// confirmatory analysis applies (applyRule), weighted by its probability.
OperatingCharacteristics everyStudy(const esp::plan::StudyPlan& plan, double rate) {
    const int perSession = plan.trialsPerSession;
    const int sessions = plannedLooks(plan.stopping).back();
    std::vector<double> session(std::size_t(perSession) + 1);
    for (int k = 0; k <= perSession; ++k)
        session[std::size_t(k)] = std::tgamma(perSession + 1.0) / std::tgamma(k + 1.0) /
                                  std::tgamma(perSession - k + 1.0) * std::pow(rate, k) *
                                  std::pow(1 - rate, perSession - k);
    OperatingCharacteristics c;
    c.hitRate = rate;
    std::vector<qint64> hits(std::size_t(sessions), 0);
    for (;;) {
        double weight = 1;
        for (const qint64 h : hits)
            weight *= session[std::size_t(h)];
        const RuleOutcome outcome = applyRule(plan, hits);
        c.share[int(outcome.conclusion)] += weight;
        c.meanSessions += weight * outcome.counted;
        // The next sequence, as an odometer of base trials_per_session + 1.
        std::size_t i = 0;
        while (i < hits.size() && hits[i] == perSession)
            hits[i++] = 0;
        if (i == hits.size())
            break;
        ++hits[i];
    }
    return c;
}

void expectSame(const OperatingCharacteristics& a, const OperatingCharacteristics& b,
                double tolerance) {
    for (int d = 0; d < kDecisions; ++d) {
        SCOPED_TRACE(decisionKey(Decision(d)).toStdString());
        EXPECT_NEAR(a.share[d], b.share[d], tolerance);
    }
    EXPECT_NEAR(a.meanSessions, b.meanSessions, tolerance * 100);
}

// The exact check against every study there is (tiny plans), and against the distribution
// followed session by session (small ones), in each direction and at three hit rates.
TEST(PlanCheck, ExactCheckAgreesWithEveryStudyAndSessionBySession) {
    struct Case {
        const char* plan;
        bool tiny; // small enough to enumerate every study
    };
    const Case cases[] = {
        {R"({"study": "s", "trials_per_session": 10, "stopping": {"rule": "fixed", "sessions": 3}})",
         true},
        {R"({"study": "s", "trials_per_session": 7, "direction": "two-sided",
            "stopping": {"rule": "fixed", "sessions": 2}})",
         true},
        {R"({"study": "s", "trials_per_session": 3, "stopping": {"rule": "sequential-bf",
            "bf_upper": 3, "bf_lower": 0.5, "min_sessions": 1, "max_sessions": 6,
            "look_every": 1}})",
         true},
        {R"({"study": "s", "trials_per_session": 4, "direction": "below",
            "stopping": {"rule": "sequential-bf", "bf_upper": 2, "bf_lower": 0.6,
            "min_sessions": 2, "max_sessions": 5, "look_every": 2}})",
         true},
        {R"({"study": "s", "trials_per_session": 2, "direction": "two-sided",
            "stopping": {"rule": "sequential-bf", "bf_upper": 2.5, "bf_lower": 0.7,
            "min_sessions": 1, "max_sessions": 7, "look_every": 3}})",
         true},
        {R"({"study": "s", "trials_per_session": 8, "direction": "two-sided",
            "stopping": {"rule": "sequential-bf", "bf_upper": 3, "bf_lower": 0.25,
            "min_sessions": 2, "max_sessions": 12, "look_every": 3}})",
         false},
        {R"({"study": "s", "trials_per_session": 25, "stopping": {"rule": "sequential-bf",
            "bf_upper": 10, "bf_lower": 0.1, "min_sessions": 10, "max_sessions": 60,
            "look_every": 5}})",
         false},
        {R"({"study": "s", "trials_per_session": 300, "direction": "below",
            "stopping": {"rule": "sequential-bf", "bf_upper": 1e6, "bf_lower": 1e-6,
            "min_sessions": 1, "max_sessions": 9, "look_every": 4}})",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        const esp::plan::StudyPlan plan = planOf(c.plan);
        for (const double rate : {0.5, smallEffect(plan.direction), 0.65}) {
            SCOPED_TRACE(rate);
            const OperatingCharacteristics exact = operatingCharacteristics(plan, rate);
            double total = 0;
            for (const double share : exact.share)
                total += share;
            EXPECT_NEAR(total, 1, 1e-12); // every study ends, less what was left out
            EXPECT_LT(exact.dropped, 1e-15);
            expectSame(exact, sessionBySession(plan, rate), 1e-12);
            if (c.tiny)
                expectSame(exact, everyStudy(plan, rate), 1e-12);
        }
    }
}

// The example plan's figures as the simulation printed them (10,000 studies, seed 20270401):
// the exact ones lie within two of its standard errors, so the exact figure is the better one.
TEST(PlanCheck, ExactCheckAgreesWithTheSimulationItReplaces) {
    QFile example(QStringLiteral(ESP_TEST_DATA "/../../docs/plan-example.json"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const esp::plan::StudyPlan plan = planOf(example.readAll());
    constexpr double kStudies = 10000;
    const struct {
        double rate;
        double hypothesis, chance, inconclusive, meanSessions;
    } simulated[] = {{0.5, 0.0066, 0.9564, 0.0370, 16.6}, {0.52, 0.0879, 0.6752, 0.2369, 28.6}};
    for (const auto& s : simulated) {
        SCOPED_TRACE(s.rate);
        const OperatingCharacteristics exact = operatingCharacteristics(plan, s.rate);
        for (const auto& [d, share] :
             {std::pair{Decision::Hypothesis, s.hypothesis}, std::pair{Decision::Chance, s.chance},
              std::pair{Decision::Inconclusive, s.inconclusive}}) {
            const double p = exact.share[int(d)];
            EXPECT_NEAR(share, p, 2 * std::sqrt(p * (1 - p) / kStudies));
        }
        // Sessions spread over at most 60: their mean is within 2 · 60 / √10000.
        EXPECT_NEAR(s.meanSessions, exact.meanSessions, 2 * 60 / std::sqrt(kStudies));
    }
    // --check-plan prints the exact false-positive rate, 0.60 %.
    const double rate = operatingCharacteristics(plan, 0.5).share[int(Decision::Hypothesis)];
    EXPECT_EQ(QString::number(100 * rate, 'f', 2), QStringLiteral("0.60"));
    const QString text = planCheckText(plan, QStringLiteral("plan.json"));
    EXPECT_TRUE(text.contains(QStringLiteral("      0.60 %"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("operating characteristics (exact")));
}

// The false-positive rate the analyzer's manual states for the example plan is the one
// --check-plan prints: every figure stated close after the label, in both languages.
TEST(PlanCheck, ManualStatesTheFalsePositiveRateCheckPlanPrints) {
    QFile example(QStringLiteral(ESP_TEST_DATA "/../../docs/plan-example.json"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const esp::plan::StudyPlan plan = planOf(example.readAll());
    const double rate = operatingCharacteristics(plan, 0.5).share[int(Decision::Hypothesis)];
    const QString shown = QString::number(100 * rate, 'f', 2);
    ASSERT_TRUE(planCheckText(plan, QStringLiteral("plan.json"))
                    .contains(QStringLiteral("  %1 %").arg(shown)));

    QFile manual(QStringLiteral(ESP_TEST_DATA "/../../docs/analyzer.md"));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(manual.readAll());
    for (const QString& label :
         {QStringLiteral("偽陽性率"), QStringLiteral("false-positive rate")}) {
        SCOPED_TRACE(label.toStdString());
        int stated = 0;
        QRegularExpressionMatchIterator figures =
            QRegularExpression(label + QStringLiteral("[^0-9]{0,80}([0-9.]+) %")).globalMatch(text);
        while (figures.hasNext()) {
            EXPECT_EQ(figures.next().captured(1), shown);
            ++stated;
        }
        EXPECT_GE(stated, 1);
    }
}

// A plan of many looks lists the first and last few; shares too small or large for two places
// are bounds, never 0 or 100.
TEST(PlanCheck, ManyLooksAndExtremeShares) {
    const esp::plan::StudyPlan plan = planOf(R"({"study": "s", "trials_per_session": 1,
        "stopping": {"rule": "sequential-bf", "bf_upper": 1e9, "bf_lower": 1e-9,
        "min_sessions": 1, "max_sessions": 100, "look_every": 1}})");
    const QString text = planCheckText(plan, QStringLiteral("plan.json"));
    EXPECT_TRUE(text.contains(
        QStringLiteral("looks (sessions): 1, 2, 3, 4, 5, …, 99, 100（100 回 / 100 looks）\n")))
        << text.toStdString();
    // In 100 trials only the most extreme counts reach a Bayes factor of 10⁹ or 10⁻⁹.
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("（偶然）/ chance +< 0\\.01 % +< 0\\.01 % +> 99\\.99 % +100\\.0\\n"))))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral(" 0.00 %")));
}

} // namespace
