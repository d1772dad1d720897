#pragma once

#include "platform/textfile.h"
#include "stats/direction.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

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

// The numbers of sessions at which the rule looks: fixed, only at K; sequential, after
// min_sessions, then every look_every, and at max_sessions (where the study ends whatever the
// Bayes factor says).
std::vector<int> plannedLooks(const StoppingRule& rule);

// What a plan can find is worked out exactly before its first subject (esptest-analyze
// --check-plan follows the distribution of the hits from look to look), and every plan the reader
// accepts must be answered within seconds. The work of that computation, in steps of its inner
// loop, grows with the number of looks and the trials between them; the reader refuses a plan of
// more than kMostCheckWork.
double checkWork(const StudyPlan& plan);
inline constexpr double kMostCheckWork = 5e9;
// What finding a look's bounds costs, in the same steps: up to 74 Bayes factors of a few
// microseconds each, where a step takes about 0.4 ns.
inline constexpr double kWorkPerLook = 5e5;
// A probability the exact check leaves out as negligible: a count of hits less likely than this.
inline constexpr double kNegligible = 1e-21;

// Why bytes are not a plan, or a plan file cannot be read: a value, which the program's edge
// puts into words (messages/plantext.h).
struct PlanProblem {
    enum class Kind {
        None,
        Unreadable,        // the file could not be read: `file`
        NotJson,           // not JSON: `detail` is the parser's words, at byte `low` (from 1;
                           // 0 where the parser names no byte)
        NulByte,           // a NUL byte at byte `low`, which no JSON text holds
        NotObject,         // JSON, but not {…}
        KeyTwice,          // `key` is given twice in one object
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
        TooMuchWork, // the exact check would take `work` steps, more than kMostCheckWork
        BadDeposit,  // "deposit" is not a non-blank string
    };
    Kind kind = Kind::None;
    QString key;
    bool inStopping = false;
    qint64 low = 0;
    qint64 high = 0;
    QString detail;
    double work = 0;
    platform::FileProblem file;
    QString path; // the plan file, when it was read from one
    bool operator==(const PlanProblem&) const = default;
};

// A plan read from its bytes, or why it cannot be one.
struct PlanReading {
    std::optional<StudyPlan> plan;
    PlanProblem problem;
};

// Reads a plan from the bytes of its file. Unknown keys and keys given twice are refused by
// name, so that a typo cannot change a design silently; so is a plan too large to check
// (checkWork).
PlanReading parsePlan(const QByteArray& bytes);
// Reads a plan file.
PlanReading readPlan(const QString& path);

// The identity of a plan file's bytes.
QString planIdentity(const QByteArray& bytes);

} // namespace esp::plan
