#include "plan/studyplan.h"

#include "platform/textfile.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>

namespace esp::plan {

namespace {

// A plan file is a few hundred bytes; anything this large is not one.
constexpr qint64 kMaxPlanBytes = qint64{64} * 1024;
// More trials than this in one sitting is not a session a subject can sit through.
constexpr int kMaxTrialsPerSession = 100000;
constexpr int kMaxSessions = 1000000;

using Kind = PlanProblem::Kind;

PlanProblem problem(Kind kind, const QString& key = {}) {
    PlanProblem p;
    p.kind = kind;
    p.key = key;
    return p;
}

PlanReading refuse(PlanProblem why) {
    return {std::nullopt, std::move(why)};
}

// The first key of `object` not among `known`, or empty.
QString unknownKey(const QJsonObject& object, const QStringList& known) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(it.key()))
            return it.key();
    }
    return {};
}

// A whole number in [low, high] under `key`, or why not.
PlanProblem wholeNumber(const QJsonObject& object, const QString& key, int low, int high,
                        int& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return problem(Kind::Missing, key);
    const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!value.isDouble() || std::floor(number) != number || number < low || number > high) {
        PlanProblem why = problem(Kind::NotWholeNumber, key);
        why.low = low;
        why.high = high;
        return why;
    }
    out = int(number);
    return {};
}

PlanProblem positiveNumber(const QJsonObject& object, const QString& key, double& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return problem(Kind::Missing, key);
    if (!value.isDouble() || !(value.toDouble() > 0) || !std::isfinite(value.toDouble()))
        return problem(Kind::NotPositive, key);
    out = value.toDouble();
    return {};
}

PlanProblem unknownStoppingKey(const QString& key) {
    PlanProblem why = problem(Kind::UnknownKey, key);
    why.inStopping = true;
    return why;
}

PlanProblem readStopping(const QJsonValue& value, StoppingRule& rule) {
    if (!value.isObject())
        return problem(Kind::StoppingNotObject);
    const QJsonObject object = value.toObject();
    const QString kind = object.value(QStringLiteral("rule")).toString();
    if (kind == QStringLiteral("fixed")) {
        rule.kind = StoppingRule::Kind::Fixed;
        if (const QString key =
                unknownKey(object, {QStringLiteral("rule"), QStringLiteral("sessions")});
            !key.isEmpty())
            return unknownStoppingKey(key);
        return wholeNumber(object, QStringLiteral("sessions"), 1, kMaxSessions, rule.sessions);
    }
    if (kind == QStringLiteral("sequential-bf")) {
        rule.kind = StoppingRule::Kind::SequentialBf;
        const QStringList known = {QStringLiteral("rule"),         QStringLiteral("bf_upper"),
                                   QStringLiteral("bf_lower"),     QStringLiteral("min_sessions"),
                                   QStringLiteral("max_sessions"), QStringLiteral("look_every")};
        if (const QString key = unknownKey(object, known); !key.isEmpty())
            return unknownStoppingKey(key);
        for (const PlanProblem& why :
             {positiveNumber(object, QStringLiteral("bf_upper"), rule.bfUpper),
              positiveNumber(object, QStringLiteral("bf_lower"), rule.bfLower),
              wholeNumber(object, QStringLiteral("min_sessions"), 1, kMaxSessions,
                          rule.minSessions),
              wholeNumber(object, QStringLiteral("max_sessions"), 1, kMaxSessions,
                          rule.maxSessions),
              wholeNumber(object, QStringLiteral("look_every"), 1, kMaxSessions, rule.lookEvery)}) {
            if (why.kind != Kind::None)
                return why;
        }
        if (!(rule.bfUpper > 1))
            return problem(Kind::BfUpperNotAboveOne, QStringLiteral("bf_upper"));
        if (!(rule.bfLower < 1))
            return problem(Kind::BfLowerNotBelowOne, QStringLiteral("bf_lower"));
        if (rule.minSessions > rule.maxSessions)
            return problem(Kind::MinAboveMax, QStringLiteral("min_sessions"));
        return {};
    }
    return problem(Kind::BadRule, QStringLiteral("rule"));
}

} // namespace

QString planIdentity(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

PlanReading parsePlan(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        PlanProblem why = problem(Kind::NotJson);
        why.low = error.offset + 1;
        why.detail = error.errorString();
        return refuse(why);
    }
    if (!document.isObject())
        return refuse(problem(Kind::NotObject));
    const QJsonObject object = document.object();
    const QStringList known = {QStringLiteral("study"), QStringLiteral("trials_per_session"),
                               QStringLiteral("direction"), QStringLiteral("stopping"),
                               QStringLiteral("deposit")};
    if (const QString key = unknownKey(object, known); !key.isEmpty())
        return refuse(problem(Kind::UnknownKey, key));

    StudyPlan plan;
    const QJsonValue study = object.value(QStringLiteral("study"));
    if (!study.isString() || study.toString().trimmed().isEmpty())
        return refuse(problem(Kind::NoStudyName, QStringLiteral("study")));
    plan.study = study.toString();
    if (PlanProblem why = wholeNumber(object, QStringLiteral("trials_per_session"), 1,
                                      kMaxTrialsPerSession, plan.trialsPerSession);
        why.kind != Kind::None)
        return refuse(why);

    const QJsonValue direction = object.value(QStringLiteral("direction"));
    if (!direction.isUndefined()) {
        const std::optional<Direction> named = stats::directionFromKey(direction.toString());
        if (named)
            plan.direction = *named;
        else
            return refuse(problem(Kind::BadDirection, QStringLiteral("direction")));
    }

    const QJsonValue stopping = object.value(QStringLiteral("stopping"));
    if (stopping.isUndefined())
        return refuse(problem(Kind::Missing, QStringLiteral("stopping")));
    if (PlanProblem why = readStopping(stopping, plan.stopping); why.kind != Kind::None)
        return refuse(why);

    const QJsonValue deposit = object.value(QStringLiteral("deposit"));
    if (!deposit.isUndefined()) {
        if (!deposit.isString() || deposit.toString().trimmed().isEmpty())
            return refuse(problem(Kind::BadDeposit, QStringLiteral("deposit")));
        plan.deposit = deposit.toString();
    }
    plan.identity = planIdentity(bytes);
    return {plan, {}};
}

PlanReading readPlan(const QString& path) {
    const platform::FileContents file = platform::readFile(path, kMaxPlanBytes);
    if (!file.ok) {
        PlanProblem why = problem(Kind::Unreadable);
        why.file = file.problem;
        why.path = path;
        return refuse(why);
    }
    PlanReading reading = parsePlan(file.bytes);
    if (!reading.plan)
        reading.problem.path = path;
    return reading;
}

} // namespace esp::plan
