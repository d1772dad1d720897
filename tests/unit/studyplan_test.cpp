// Study plans: what is accepted, and every way a plan is refused, with the problem it names and
// the Japanese the program says it in.

#include "messages/plantext.h"
#include "plan/studyplan.h"
#include "platform/textfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

#include <gtest/gtest.h>

using esp::plan::Direction;
using esp::plan::parsePlan;
using esp::plan::StoppingRule;

namespace {

// The identity is the hex SHA-256 of the exact bytes given, so it changes with any byte,
// whitespace included, and the short identity is its first eight characters.
TEST(StudyPlan, ReadsAFixedAndASequentialPlan) {
    const QByteArray fixed =
        R"({"study": "予備", "trials_per_session": 20, "stopping": {"rule": "fixed", "sessions": 30}})";
    const auto a = parsePlan(fixed);
    ASSERT_TRUE(a.plan) << esp::messages::planProblemText(a.problem).toStdString();
    EXPECT_EQ(a.plan->study, QStringLiteral("予備"));
    EXPECT_EQ(a.plan->trialsPerSession, 20);
    // When no direction is given, the plan uses Above.
    EXPECT_EQ(a.plan->direction, Direction::Above); // the usual hypothesis, unless said
    EXPECT_EQ(a.plan->stopping.kind, StoppingRule::Kind::Fixed);
    EXPECT_EQ(a.plan->stopping.sessions, 30);
    EXPECT_TRUE(a.plan->deposit.isEmpty());
    EXPECT_EQ(
        a.plan->identity,
        QString::fromLatin1(QCryptographicHash::hash(fixed, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(a.plan->shortIdentity(), a.plan->identity.left(8));

    // Reads the example plan kept with the documentation, so that example must keep parsing as a
    // sequential-bf plan with these figures.
    QFile example(QStringLiteral(ESP_TEST_DATA "/../../docs/plan-example.json"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const auto b = parsePlan(example.readAll());
    ASSERT_TRUE(b.plan) << esp::messages::planProblemText(b.problem).toStdString();
    EXPECT_EQ(b.plan->stopping.kind, StoppingRule::Kind::SequentialBf);
    EXPECT_EQ(b.plan->stopping.bfUpper, 10);
    // An exact comparison: the JSON text 0.1 must parse to the same double as the literal 0.1.
    EXPECT_EQ(b.plan->stopping.bfLower, 0.1);
    EXPECT_EQ(b.plan->stopping.minSessions, 10);
    EXPECT_EQ(b.plan->stopping.maxSessions, 60);
    EXPECT_EQ(b.plan->stopping.lookEvery, 5);

    // "two-sided" gives TwoSided, and the deposit text comes back unchanged.
    const auto c = parsePlan(R"({"study": "s", "trials_per_session": 1, "direction": "two-sided",
        "stopping": {"rule": "fixed", "sessions": 1}, "deposit": "service=esplab"})");
    ASSERT_TRUE(c.plan);
    EXPECT_EQ(c.plan->direction, Direction::TwoSided);
    EXPECT_EQ(c.plan->deposit, QStringLiteral("service=esplab"));
    // One byte more is another plan.
    EXPECT_NE(parsePlan(fixed + ' ').plan->identity, a.plan->identity);
}

TEST(StudyPlan, RefusesWithAReason) {
    // The fragments have no braces. `ok` gives a study and a trial count but no stopping rule, and
    // `fixed` gives a complete fixed stopping rule.
    const QString ok = QStringLiteral(R"("study": "s", "trials_per_session": 20)");
    const QString fixed = QStringLiteral(R"("stopping": {"rule": "fixed", "sessions": 3})");
    // The `%1` at the end of the stopping object takes either an extra key or, through
    // `arg(QString())`, nothing. `replace` changes one figure before the placeholder is filled.
    const QString sequential = QStringLiteral(
        R"("stopping": {"rule": "sequential-bf", "bf_upper": 10, "bf_lower": 0.1,
            "min_sessions": 5, "max_sessions": 20, "look_every": 5%1})");
    using Kind = esp::plan::PlanProblem::Kind;
    struct Case {
        QString json;
        Kind kind;
        // Only a prefix is compared, so messages that end in a byte position or computed figures
        // are checked up to those figures.
        const char* reason; // as the program says it
    };
    // Some cases map to the same problem kind. A study of only spaces counts as no study name. The
    // values 2.5, "20" and 0 are all NotWholeNumber. A bf_lower of -1 is below one, yet it is
    // reported as NotPositive. The same key given twice is refused even when both values are
    // equal. A number too large for a double, 1e400, is NotJson. The TooMuchWork case states both
    // its work figure and the limit.
    const Case cases[] = {
        {QStringLiteral("{"), Kind::NotJson, "計画ファイルが JSON として読めません（2 バイト目:"},
        {QStringLiteral("[1]"), Kind::NotObject, "計画ファイルは {…} の形の JSON にしてください。"},
        {"{" + ok + ", " + fixed + R"(, "trials_per_sesion": 30})", Kind::UnknownKey,
         "計画に知らない項目「trials_per_sesion」があります。"},
        {"{" + ok + R"(, "stopping": {"rule": "fixed", "sessions": 3, "extra": 1}})",
         Kind::UnknownKey, "計画の「stopping」に知らない項目「extra」があります。"},
        {"{" + QStringLiteral(R"("trials_per_session": 20, )") + fixed + "}", Kind::NoStudyName,
         "計画の「study」に研究の名前を書いてください。"},
        {"{" + QStringLiteral(R"("study": " ", "trials_per_session": 20, )") + fixed + "}",
         Kind::NoStudyName, "計画の「study」に研究の名前を書いてください。"},
        {"{" + QStringLiteral(R"("study": "s", )") + fixed + "}", Kind::Missing,
         "計画に「trials_per_session」がありません。"},
        {"{" + QStringLiteral(R"("study": "s", "trials_per_session": 2.5, )") + fixed + "}",
         Kind::NotWholeNumber,
         "計画の「trials_per_session」は 1 から 100000 までの整数にしてください。"},
        {"{" + QStringLiteral(R"("study": "s", "trials_per_session": "20", )") + fixed + "}",
         Kind::NotWholeNumber,
         "計画の「trials_per_session」は 1 から 100000 までの整数にしてください。"},
        {"{" + QStringLiteral(R"("study": "s", "trials_per_session": 0, )") + fixed + "}",
         Kind::NotWholeNumber,
         "計画の「trials_per_session」は 1 から 100000 までの整数にしてください。"},
        {"{" + ok + R"(, "direction": "up", )" + fixed + "}", Kind::BadDirection,
         "計画の「direction」は \"above\"、\"below\"、\"two-sided\" のどれかにしてください。"},
        {"{" + ok + "}", Kind::Missing, "計画に「stopping」（いつ終えるか）がありません。"},
        {"{" + ok + R"(, "stopping": "fixed"})", Kind::StoppingNotObject,
         "計画の「stopping」は {\"rule\": …} の形にしてください。"},
        {"{" + ok + R"(, "stopping": {"rule": "whenever"}})", Kind::BadRule,
         "計画の「stopping」の「rule」は \"fixed\" か \"sequential-bf\" にしてください。"},
        {"{" + ok + R"(, "stopping": {"rule": "fixed"}})", Kind::Missing,
         "計画に「sessions」がありません。"},
        {"{" + ok + ", " + sequential.arg(R"(, "bf_uper": 3)") + "}", Kind::UnknownKey,
         "計画の「stopping」に知らない項目「bf_uper」があります。"},
        {"{" + ok + ", " +
             QString(sequential).replace("\"bf_upper\": 10", "\"bf_upper\": 0.5").arg(QString()) +
             "}",
         Kind::BfUpperNotAboveOne, "計画の「bf_upper」は 1 より大きくしてください。"},
        {"{" + ok + ", " +
             QString(sequential).replace("\"bf_lower\": 0.1", "\"bf_lower\": 2").arg(QString()) +
             "}",
         Kind::BfLowerNotBelowOne, "計画の「bf_lower」は 1 より小さくしてください。"},
        {"{" + ok + ", " +
             QString(sequential).replace("\"bf_lower\": 0.1", "\"bf_lower\": -1").arg(QString()) +
             "}",
         Kind::NotPositive, "計画の「bf_lower」は正の数にしてください。"},
        {"{" + ok + ", " +
             QString(sequential)
                 .replace("\"min_sessions\": 5", "\"min_sessions\": 50")
                 .arg(QString()) +
             "}",
         Kind::MinAboveMax, "計画の「min_sessions」が「max_sessions」より大きくなっています。"},
        {"{" + ok + ", " +
             QString(sequential).replace("\"look_every\": 5", "\"look_every\": 0").arg(QString()) +
             "}",
         Kind::NotWholeNumber, "計画の「look_every」は 1 から 1000000 までの整数にしてください。"},
        {"{" + ok + ", " + fixed + R"(, "deposit": ""})", Kind::BadDeposit,
         "計画の「deposit」には研究室のサーバーへの接続文字列を書いてください。"},
        // A key given twice: a map keeps one, a person reading the file may see the other.
        {"{" + ok + ", " + fixed + R"(, "study": "t"})", Kind::KeyTwice,
         "計画に項目「study」が二度あります。一つにしてください。"},
        {"{" + ok + R"(, "stopping": {"rule": "fixed", "sessions": 3, "sessions": 300}})",
         Kind::KeyTwice, "計画に項目「sessions」が二度あります。"},
        {"{" + ok + R"(, "direction": "above", "direction": "below", )" + fixed + "}",
         Kind::KeyTwice, "計画に項目「direction」が二度あります。"},
        {"{" + ok + ", " + fixed + R"(, "study": "s"})", Kind::KeyTwice,
         "計画に項目「study」が二度あります。"},
        {QStringLiteral(R"({"study": "s", "trials_per_session": 1e400})"), Kind::NotJson,
         "計画ファイルが JSON として読めません（"},
        // Too large to check within seconds: a look after every one of 1000 sessions of 10 000
        // trials. The limit is stated.
        {"{" + QStringLiteral(R"("study": "s", "trials_per_session": 10000, )") +
             QString(sequential)
                 .replace("\"min_sessions\": 5", "\"min_sessions\": 1")
                 .replace("\"max_sessions\": 20", "\"max_sessions\": 1000")
                 .replace("\"look_every\": 5", "\"look_every\": 1")
                 .arg(QString()) +
             "}",
         Kind::TooMuchWork,
         "計画が大きすぎて、何が見つけられるかを数秒で正確に計算できません（計算量 210 億、上限 50 "
         "億。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        // Every case is parsed from its UTF-8 bytes and must give no plan, the expected kind, and
        // a message that starts with the expected text.
        const auto reading = parsePlan(c.json.toUtf8());
        EXPECT_FALSE(reading.plan);
        EXPECT_EQ(reading.problem.kind, c.kind);
        const QString said = esp::messages::planProblemText(reading.problem);
        EXPECT_TRUE(said.startsWith(QString::fromUtf8(c.reason))) << said.toStdString();
    }
    // A NUL byte ended the parser's input, and a whole plan before one was taken whatever came
    // after it (found by the plan fuzzer).
    for (const QByteArray& tail : {QByteArray(4, '\0'), QByteArray("\0 \"stopping\": 1}", 15)}) {
        // A complete, valid plan comes before the NUL bytes, so the refusal can come only from the
        // tail.
        const QByteArray plan = ("{" + ok + ", " + fixed + "}").toUtf8();
        const auto reading = parsePlan(plan + tail);
        EXPECT_FALSE(reading.plan);
        EXPECT_EQ(reading.problem.kind, Kind::NulByte);
        // The NUL's position is counted from one: with a plan of N bytes, the first NUL is at
        // index N, which is byte N+1.
        EXPECT_EQ(esp::messages::planProblemText(reading.problem),
                  QStringLiteral("計画ファイルが JSON として読めません（%1 バイト目: NUL バイトが"
                                 "あります）。")
                      .arg(plan.size() + 1));
    }
}

// The limit on a plan's size is stated in the refusal, and the largest plans of the reader's
// limits on sessions are still accepted where they are quick to check.
TEST(StudyPlan, TheSizeLimitIsStated) {
    // With 100 000 trials per session and a look after each of up to a million sessions, the plan
    // is refused as too large, and the message states the 50 億 limit.
    const auto big = parsePlan(R"({"study": "s", "trials_per_session": 100000, "stopping":
        {"rule": "sequential-bf", "bf_upper": 10, "bf_lower": 0.1, "min_sessions": 1,
         "max_sessions": 1000000, "look_every": 1}})");
    ASSERT_FALSE(big.plan);
    const QString said = esp::messages::planProblemText(big.problem);
    EXPECT_TRUE(said.contains(QStringLiteral("上限 50 億"))) << said.toStdString();
    // One look at a million sessions of 100 000 trials: one binomial, quick.
    EXPECT_TRUE(parsePlan(R"({"study": "s", "trials_per_session": 100000, "stopping":
        {"rule": "fixed", "sessions": 1000000}})")
                    .plan);
    // The TooMuchWork case above has the same 1000 looks with 10 000 trials per session and is
    // refused. Here, with 100 trials, it is accepted, so the work grows with the trials per
    // session.
    EXPECT_TRUE(parsePlan(R"({"study": "s", "trials_per_session": 100, "stopping":
        {"rule": "sequential-bf", "bf_upper": 10, "bf_lower": 0.1, "min_sessions": 1,
         "max_sessions": 1000, "look_every": 1}})")
                    .plan);
}

TEST(StudyPlan, AFileThatCannotBeReadIsNamed) {
    // A missing path gives Unreadable, with the system's ENOENT kept in the problem's file error.
    const auto reading = esp::plan::readPlan(QStringLiteral("/nonexistent/plan.json"));
    EXPECT_FALSE(reading.plan);
    EXPECT_EQ(reading.problem.kind, esp::plan::PlanProblem::Kind::Unreadable);
    EXPECT_EQ(reading.problem.file.error, ENOENT);
    const QString said = esp::messages::planProblemText(reading.problem);
    // The message names the file as `shownFileName` writes it, not as the raw path.
    EXPECT_TRUE(said.startsWith(
        QStringLiteral("計画ファイル「%1」を読み込めませんでした。")
            .arg(esp::platform::shownFileName(QStringLiteral("/nonexistent/plan.json")))))
        << said.toStdString();

    // One that reads but is no plan is named too.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile bad(folder.filePath(QStringLiteral("plan.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("[1]");
    bad.close();
    // When the file reads but is no plan, its name comes first, followed by the same text
    // `parsePlan` gives for NotObject.
    EXPECT_EQ(esp::messages::planProblemText(esp::plan::readPlan(bad.fileName()).problem),
              QStringLiteral("計画ファイル「%1」: 計画ファイルは {…} の形の JSON にしてください。")
                  .arg(esp::platform::shownFileName(bad.fileName())));
}

} // namespace
