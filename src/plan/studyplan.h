#pragma once

#include "platform/textfile.h"
#include "stats/direction.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace esp::plan {

using stats::Direction;

// When the study stops.
struct StoppingRule {
    enum class Kind {
        Fixed,        // after a fixed number of sessions
        SequentialBf, // at planned looks, when the Bayes factor crosses a bound
    };
    Kind kind = Kind::Fixed;
    int sessions = 0; // fixed: how many sessions

    // Sequential: stop for the hypothesis at BF10 >= bfUpper, for chance at BF10 <= bfLower,
    // looking after min_sessions and then every lookEvery sessions, at most maxSessions.
    double bfUpper = 0;
    double bfLower = 0;
    int minSessions = 0;
    int maxSessions = 0;
    int lookEvery = 0;
};

// A study plan, fixed in advance: what every session holds, which way the hypothesis looks, and
// when the study stops. Its identity is the SHA-256 of the file's bytes, so that any change to
// the plan, however small, makes it another plan.
struct StudyPlan {
    QString study;
    int trialsPerSession = 0;
    Direction direction = Direction::Above;
    StoppingRule stopping;
    QString deposit; // the lab server's connection string; empty: none

    QString identity; // 64 lowercase hexadecimal digits

    // The first eight digits of the identity, as the windows show it.
    QString shortIdentity() const { return identity.left(8); }
};

// Why bytes are not a plan, or a plan file cannot be read: a value, which the program's edge
// puts into words (messages/plantext.h).
struct PlanProblem {
    enum class Kind {
        None,
        Unreadable,        // the file could not be read: `file`
        NotJson,           // not JSON: `detail` is the parser's words, at byte `low` (from 1)
        NotObject,         // JSON, but not {…}
        UnknownKey,        // `key` is not a plan's key (in "stopping" when `inStopping`)
        Missing,           // `key` is missing
        NotWholeNumber,    // `key` is not a whole number from `low` to `high`
        NotPositive,       // `key` is not a positive number
        NoStudyName,       // "study" is missing or blank
        BadDirection,      // "direction" is none of the three
        StoppingNotObject, // "stopping" is not {"rule": …}
        BadRule,           // "rule" is neither of the two
        BfUpperNotAboveOne,
        BfLowerNotBelowOne,
        MinAboveMax, // "min_sessions" above "max_sessions"
        BadDeposit,  // "deposit" is not a non-blank string
    };
    Kind kind = Kind::None;
    QString key;
    bool inStopping = false;
    qint64 low = 0;
    qint64 high = 0;
    QString detail;
    platform::FileProblem file;
    QString path; // the plan file, when it was read from one
    bool operator==(const PlanProblem&) const = default;
};

// A plan read from its bytes, or why it cannot be one.
struct PlanReading {
    std::optional<StudyPlan> plan;
    PlanProblem problem;
};

// Reads a plan from the bytes of its file. Unknown keys are refused by name, so that a typo
// cannot change a design silently.
PlanReading parsePlan(const QByteArray& bytes);
// Reads a plan file.
PlanReading readPlan(const QString& path);

// The identity of a plan file's bytes.
QString planIdentity(const QByteArray& bytes);

} // namespace esp::plan
