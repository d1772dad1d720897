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

PlanReading refuse(const QString& reason) {
    return {std::nullopt, reason};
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
QString wholeNumber(const QJsonObject& object, const QString& key, int low, int high, int& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return QStringLiteral("計画に「%1」がありません。").arg(key);
    const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!value.isDouble() || std::floor(number) != number || number < low || number > high)
        return QStringLiteral("計画の「%1」は %2 から %3 までの整数にしてください。")
            .arg(key)
            .arg(low)
            .arg(high);
    out = int(number);
    return {};
}

QString positiveNumber(const QJsonObject& object, const QString& key, double& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return QStringLiteral("計画に「%1」がありません。").arg(key);
    if (!value.isDouble() || !(value.toDouble() > 0) || !std::isfinite(value.toDouble()))
        return QStringLiteral("計画の「%1」は正の数にしてください。").arg(key);
    out = value.toDouble();
    return {};
}

QString readStopping(const QJsonValue& value, StoppingRule& rule) {
    if (!value.isObject())
        return QStringLiteral("計画の「stopping」は {\"rule\": …} の形にしてください。");
    const QJsonObject object = value.toObject();
    const QString kind = object.value(QStringLiteral("rule")).toString();
    if (kind == QStringLiteral("fixed")) {
        rule.kind = StoppingRule::Kind::Fixed;
        if (const QString key =
                unknownKey(object, {QStringLiteral("rule"), QStringLiteral("sessions")});
            !key.isEmpty())
            return QStringLiteral("計画の「stopping」に知らない項目「%1」があります。").arg(key);
        return wholeNumber(object, QStringLiteral("sessions"), 1, kMaxSessions, rule.sessions);
    }
    if (kind == QStringLiteral("sequential-bf")) {
        rule.kind = StoppingRule::Kind::SequentialBf;
        const QStringList known = {QStringLiteral("rule"),         QStringLiteral("bf_upper"),
                                   QStringLiteral("bf_lower"),     QStringLiteral("min_sessions"),
                                   QStringLiteral("max_sessions"), QStringLiteral("look_every")};
        if (const QString key = unknownKey(object, known); !key.isEmpty())
            return QStringLiteral("計画の「stopping」に知らない項目「%1」があります。").arg(key);
        for (const QString& reason :
             {positiveNumber(object, QStringLiteral("bf_upper"), rule.bfUpper),
              positiveNumber(object, QStringLiteral("bf_lower"), rule.bfLower),
              wholeNumber(object, QStringLiteral("min_sessions"), 1, kMaxSessions,
                          rule.minSessions),
              wholeNumber(object, QStringLiteral("max_sessions"), 1, kMaxSessions,
                          rule.maxSessions),
              wholeNumber(object, QStringLiteral("look_every"), 1, kMaxSessions, rule.lookEvery)}) {
            if (!reason.isEmpty())
                return reason;
        }
        if (!(rule.bfUpper > 1))
            return QStringLiteral("計画の「bf_upper」は 1 より大きくしてください。");
        if (!(rule.bfLower < 1))
            return QStringLiteral("計画の「bf_lower」は 1 より小さくしてください。");
        if (rule.minSessions > rule.maxSessions)
            return QStringLiteral(
                "計画の「min_sessions」が「max_sessions」より大きくなっています。");
        return {};
    }
    return QStringLiteral("計画の「stopping」の「rule」は \"fixed\" か \"sequential-bf\" にして"
                          "ください。");
}

} // namespace

QString planIdentity(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

PlanReading parsePlan(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("計画ファイルが JSON として読めません（%1 バイト目: %2）。")
                          .arg(error.offset + 1)
                          .arg(error.errorString()));
    if (!document.isObject())
        return refuse(QStringLiteral("計画ファイルは {…} の形の JSON にしてください。"));
    const QJsonObject object = document.object();
    const QStringList known = {QStringLiteral("study"), QStringLiteral("trials_per_session"),
                               QStringLiteral("direction"), QStringLiteral("stopping"),
                               QStringLiteral("deposit")};
    if (const QString key = unknownKey(object, known); !key.isEmpty())
        return refuse(QStringLiteral("計画に知らない項目「%1」があります。").arg(key));

    StudyPlan plan;
    const QJsonValue study = object.value(QStringLiteral("study"));
    if (!study.isString() || study.toString().trimmed().isEmpty())
        return refuse(QStringLiteral("計画の「study」に研究の名前を書いてください。"));
    plan.study = study.toString();
    if (const QString reason = wholeNumber(object, QStringLiteral("trials_per_session"), 1,
                                           kMaxTrialsPerSession, plan.trialsPerSession);
        !reason.isEmpty())
        return refuse(reason);

    const QJsonValue direction = object.value(QStringLiteral("direction"));
    if (!direction.isUndefined()) {
        const std::optional<Direction> named = stats::directionFromKey(direction.toString());
        if (named)
            plan.direction = *named;
        else
            return refuse(QStringLiteral("計画の「direction」は \"above\"、\"below\"、"
                                         "\"two-sided\" のどれかにしてください。"));
    }

    const QJsonValue stopping = object.value(QStringLiteral("stopping"));
    if (stopping.isUndefined())
        return refuse(QStringLiteral("計画に「stopping」（いつ終えるか）がありません。"));
    if (const QString reason = readStopping(stopping, plan.stopping); !reason.isEmpty())
        return refuse(reason);

    const QJsonValue deposit = object.value(QStringLiteral("deposit"));
    if (!deposit.isUndefined()) {
        if (!deposit.isString() || deposit.toString().trimmed().isEmpty())
            return refuse(QStringLiteral("計画の「deposit」には研究室のサーバーへの接続文字列を"
                                         "書いてください。"));
        plan.deposit = deposit.toString();
    }
    plan.identity = planIdentity(bytes);
    return {plan, {}};
}

PlanReading readPlan(const QString& path) {
    const platform::FileContents file = platform::readFile(path, kMaxPlanBytes);
    if (!file.ok)
        return refuse(QStringLiteral("計画ファイル「%1」を読み込めませんでした。\n%2")
                          .arg(platform::shownFileName(path), file.reason));
    PlanReading reading = parsePlan(file.bytes);
    if (!reading.plan)
        reading.reason = QStringLiteral("計画ファイル「%1」: %2")
                             .arg(platform::shownFileName(path), reading.reason);
    return reading;
}

} // namespace esp::plan
