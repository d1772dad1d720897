#include "plan/studyplan.h"

#include "platform/textfile.h"

#include <QCryptographicHash>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace esp::plan {

namespace {

using Json = nlohmann::json;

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

QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The first key of `object` not among `known`, or empty.
QString unknownKey(const Json& object, const QStringList& known) {
    for (const auto& [key, value] : object.items()) {
        if (!known.contains(text(key)))
            return text(key);
    }
    return {};
}

// The value under `key`, or null when there is none.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A whole number in [low, high] under `key`, or why not.
PlanProblem wholeNumber(const Json& object, const char* key, int low, int high, int& out) {
    const Json* value = member(object, key);
    if (!value)
        return problem(Kind::Missing, QLatin1String(key));
    const double number =
        value->is_number() ? value->get<double>() : std::numeric_limits<double>::quiet_NaN();
    if (!(std::floor(number) == number && number >= low && number <= high)) {
        PlanProblem why = problem(Kind::NotWholeNumber, QLatin1String(key));
        why.low = low;
        why.high = high;
        return why;
    }
    out = int(number);
    return {};
}

PlanProblem positiveNumber(const Json& object, const char* key, double& out) {
    const Json* value = member(object, key);
    if (!value)
        return problem(Kind::Missing, QLatin1String(key));
    const double number = value->is_number() ? value->get<double>() : 0;
    if (!(number > 0) || !std::isfinite(number))
        return problem(Kind::NotPositive, QLatin1String(key));
    out = number;
    return {};
}

PlanProblem unknownStoppingKey(const QString& key) {
    PlanProblem why = problem(Kind::UnknownKey, key);
    why.inStopping = true;
    return why;
}

PlanProblem readStopping(const Json& object, StoppingRule& rule) {
    if (!object.is_object())
        return problem(Kind::StoppingNotObject);
    const Json* named = member(object, "rule");
    const std::string kind = named && named->is_string() ? named->get<std::string>() : "";
    if (kind == "fixed") {
        rule.kind = StoppingRule::Kind::Fixed;
        if (const QString key =
                unknownKey(object, {QStringLiteral("rule"), QStringLiteral("sessions")});
            !key.isEmpty())
            return unknownStoppingKey(key);
        return wholeNumber(object, "sessions", 1, kMaxSessions, rule.sessions);
    }
    if (kind == "sequential-bf") {
        rule.kind = StoppingRule::Kind::SequentialBf;
        const QStringList known = {QStringLiteral("rule"),         QStringLiteral("bf_upper"),
                                   QStringLiteral("bf_lower"),     QStringLiteral("min_sessions"),
                                   QStringLiteral("max_sessions"), QStringLiteral("look_every")};
        if (const QString key = unknownKey(object, known); !key.isEmpty())
            return unknownStoppingKey(key);
        for (const PlanProblem& why :
             {positiveNumber(object, "bf_upper", rule.bfUpper),
              positiveNumber(object, "bf_lower", rule.bfLower),
              wholeNumber(object, "min_sessions", 1, kMaxSessions, rule.minSessions),
              wholeNumber(object, "max_sessions", 1, kMaxSessions, rule.maxSessions),
              wholeNumber(object, "look_every", 1, kMaxSessions, rule.lookEvery)}) {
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

// The parser's own words, without its "[json.exception.parse_error.101] " tag.
QString parserWords(const char* what) {
    QString words = QString::fromUtf8(what);
    if (words.startsWith(u'['))
        words = words.mid(words.indexOf(u']') + 1).trimmed();
    return words;
}

// The document, or why the bytes are no JSON. Every key is seen as the parser reads it: a key
// given twice in one object is refused by name, where a map would silently keep one of the two
// while a person reading the file sees the other.
std::optional<Json> readJson(const QByteArray& bytes, PlanProblem& why) {
    // The parser takes a NUL byte for the end of its input, and would pass over whatever follows
    // it; no JSON text holds one.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        why = problem(Kind::NulByte);
        why.low = nul + 1;
        return std::nullopt;
    }
    std::vector<std::set<std::string>> open; // the keys of each object being read, innermost last
    std::string twice;
    try {
        Json document = Json::parse(
            bytes.begin(), bytes.end(), [&](int, Json::parse_event_t event, Json& parsed) {
                switch (event) {
                case Json::parse_event_t::object_start:
                    open.emplace_back();
                    break;
                case Json::parse_event_t::object_end:
                    open.pop_back();
                    break;
                case Json::parse_event_t::key:
                    if (!open.back().insert(parsed.get<std::string>()).second && twice.empty())
                        twice = parsed.get<std::string>();
                    break;
                default:
                    break;
                }
                return true;
            });
        if (!twice.empty()) {
            why = problem(Kind::KeyTwice, text(twice));
            return std::nullopt;
        }
        return document;
    } catch (const Json::parse_error& error) {
        why = problem(Kind::NotJson);
        why.low = qint64(error.byte);
        why.detail = parserWords(error.what());
    } catch (const Json::exception& error) {
        why = problem(Kind::NotJson); // no byte to point at: `low` stays 0
        why.detail = parserWords(error.what());
    }
    return std::nullopt;
}

// The widest span of hits the exact check keeps for `trials` trials: every value of the hits'
// distribution it drops is below kNegligible, and the binomial's log-probability falls at least
// as fast as a normal one of variance trials / 4, so nothing it keeps lies farther than
// sqrt(2 ln(1 / kNegligible)) · sqrt(trials) / 2 from the most likely count.
double keptSpan(double trials) {
    const double halfWidth = std::sqrt(-2 * std::log(kNegligible)) * std::sqrt(trials) / 2;
    return std::min(trials + 1, 2 * halfWidth + 3);
}

} // namespace

std::vector<int> plannedLooks(const StoppingRule& rule) {
    if (rule.kind == StoppingRule::Kind::Fixed)
        return {rule.sessions};
    std::vector<int> looks;
    for (qint64 k = rule.minSessions; k < rule.maxSessions; k += rule.lookEvery)
        looks.push_back(int(k));
    looks.push_back(rule.maxSessions);
    return looks;
}

double checkWork(const StudyPlan& plan) {
    const double perSession = plan.trialsPerSession;
    double work = 0;
    double before = 0; // trials at the look before
    for (const int look : plannedLooks(plan.stopping)) {
        const double trials = look * perSession;
        // The hits so far, spread by the trials since the last look, then each count judged.
        if (before > 0)
            work += keptSpan(before) * keptSpan(trials - before);
        work += keptSpan(trials) + kWorkPerLook;
        before = trials;
    }
    return work;
}

QString planIdentity(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

PlanReading parsePlan(const QByteArray& bytes) {
    PlanProblem why;
    const std::optional<Json> document = readJson(bytes, why);
    if (!document)
        return refuse(why);
    if (!document->is_object())
        return refuse(problem(Kind::NotObject));
    const Json& object = *document;
    const QStringList known = {QStringLiteral("study"), QStringLiteral("trials_per_session"),
                               QStringLiteral("direction"), QStringLiteral("stopping"),
                               QStringLiteral("deposit")};
    if (const QString key = unknownKey(object, known); !key.isEmpty())
        return refuse(problem(Kind::UnknownKey, key));

    StudyPlan plan;
    const Json* study = member(object, "study");
    if (!study || !study->is_string() || text(study->get<std::string>()).trimmed().isEmpty())
        return refuse(problem(Kind::NoStudyName, QStringLiteral("study")));
    plan.study = text(study->get<std::string>());
    if (PlanProblem number = wholeNumber(object, "trials_per_session", 1, kMaxTrialsPerSession,
                                         plan.trialsPerSession);
        number.kind != Kind::None)
        return refuse(number);

    if (const Json* direction = member(object, "direction")) {
        const std::optional<Direction> named =
            direction->is_string() ? stats::directionFromKey(text(direction->get<std::string>()))
                                   : std::nullopt;
        if (!named)
            return refuse(problem(Kind::BadDirection, QStringLiteral("direction")));
        plan.direction = *named;
    }

    const Json* stopping = member(object, "stopping");
    if (!stopping)
        return refuse(problem(Kind::Missing, QStringLiteral("stopping")));
    if (PlanProblem rule = readStopping(*stopping, plan.stopping); rule.kind != Kind::None)
        return refuse(rule);
    if (const double work = checkWork(plan); work > kMostCheckWork) {
        PlanProblem tooLarge = problem(Kind::TooMuchWork);
        tooLarge.work = work;
        return refuse(tooLarge);
    }

    if (const Json* deposit = member(object, "deposit")) {
        if (!deposit->is_string() || text(deposit->get<std::string>()).trimmed().isEmpty())
            return refuse(problem(Kind::BadDeposit, QStringLiteral("deposit")));
        plan.deposit = text(deposit->get<std::string>());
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
