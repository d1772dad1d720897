// Any bytes read as a study plan (esptest --plan, esptest-analyze --plan and --check-plan): the
// reader never fails in any other way than with a reason, and a plan it accepts is one the rest of
// the program can trust: every figure within its limits, small enough to check within seconds,
// the same plan Qt's own JSON reader sees in the bytes, and no key in it given twice.

#include "fuzztarget.h"
#include "plan/studyplan.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <cstddef>
#include <cstdint>

using esp::plan::StoppingRule;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const esp::plan::PlanReading reading = esp::plan::parsePlan(bytes);
    FUZZ_CHECK(reading.plan.has_value() ==
               (reading.problem.kind == esp::plan::PlanProblem::Kind::None));
    if (!reading.plan)
        return 0;
    const esp::plan::StudyPlan& plan = *reading.plan;

    // Within the reader's limits.
    FUZZ_CHECK(!plan.study.trimmed().isEmpty());
    FUZZ_CHECK(plan.trialsPerSession >= 1 && plan.trialsPerSession <= 100000);
    const StoppingRule& rule = plan.stopping;
    if (rule.kind == StoppingRule::Kind::Fixed) {
        FUZZ_CHECK(rule.sessions >= 1 && rule.sessions <= 1000000);
    } else {
        FUZZ_CHECK(rule.bfUpper > 1 && std::isfinite(rule.bfUpper));
        FUZZ_CHECK(rule.bfLower > 0 && rule.bfLower < 1);
        FUZZ_CHECK(rule.minSessions >= 1 && rule.minSessions <= rule.maxSessions);
        FUZZ_CHECK(rule.maxSessions <= 1000000 && rule.lookEvery >= 1);
    }
    const double work = esp::plan::checkWork(plan);
    FUZZ_CHECK(work <= esp::plan::kMostCheckWork);
    FUZZ_CHECK(double(esp::plan::plannedLooks(rule).size()) * esp::plan::kWorkPerLook <= work);
    FUZZ_CHECK(plan.identity == esp::plan::planIdentity(bytes) && plan.identity.size() == 64);

    // What Qt's reader sees in the same bytes is the same plan.
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(bytes, &error).object();
    FUZZ_CHECK(error.error == QJsonParseError::NoError);
    FUZZ_CHECK(object.value(QStringLiteral("study")).toString() == plan.study);
    FUZZ_CHECK(object.value(QStringLiteral("trials_per_session")).toDouble() ==
               plan.trialsPerSession);
    FUZZ_CHECK(object.value(QStringLiteral("deposit")).toString() == plan.deposit);

    // The same plan with its first key given again is refused, by that key's name.
    const qsizetype open = bytes.indexOf('{');
    const QRegularExpressionMatch first =
        QRegularExpression(QStringLiteral("^\\s*(\"(?:[^\"\\\\]|\\\\.)*\")\\s*:"))
            .match(QString::fromUtf8(bytes.mid(open + 1)));
    if (first.hasMatch()) {
        const QByteArray key = first.captured(1).toUtf8();
        const QByteArray twice = bytes.left(open + 1) + key + ": 1, " + bytes.mid(open + 1);
        const esp::plan::PlanReading again = esp::plan::parsePlan(twice);
        FUZZ_CHECK(!again.plan);
        FUZZ_CHECK(again.problem.kind == esp::plan::PlanProblem::Kind::KeyTwice);
    }
    return 0;
}
