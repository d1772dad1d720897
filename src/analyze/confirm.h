#pragma once

#include "analyze/figures.h"
#include "analyze/records.h"
#include "plan/studyplan.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace esp::analyze {

// Confirmatory analysis: the sessions a study plan fixed in advance, taken in the order they were
// run, and its stopping rule applied to them as planned.

// What the stopping rule decides at a look.
enum class Decision {
    Continue,       // sequential: neither bound reached; fixed: not all sessions yet
    Hypothesis,     // sequential: BF10 reached bf_upper
    Chance,         // sequential: BF10 reached bf_lower
    Inconclusive,   // sequential: max_sessions reached between the bounds
    Significant,    // fixed: p of the planned direction at most kFixedLevel
    NotSignificant, // fixed: above it
};
inline constexpr int kDecisions = 6;

// A fixed plan has no bounds of its own: its conclusion is the exact p of the planned direction
// at the conventional level.
inline constexpr double kFixedLevel = 0.05;

QString decisionKey(Decision decision);  // "continue", "hypothesis", ...
QString decisionText(Decision decision); // Japanese and English

// The numbers of sessions at which the rule looks (see studyplan.h).
using plan::plannedLooks;

struct Look {
    int sessions = 0;
    qint64 trials = 0;
    qint64 hits = 0;
    Magnitude bf10; // in the plan's direction
    Magnitude pPlanned;
    Decision decision = Decision::Continue;
};

struct RuleOutcome {
    std::vector<Look> looks; // the looks the sessions there are reach, in order
    int counted = 0;         // sessions the analysis counts: up to the stop, or all there are
    Decision conclusion = Decision::Continue; // Continue: the rule has not stopped yet
    int nextLook = 0;                         // when it has not: the sessions at its next look
};

// The plan's stopping rule applied to complete sessions' hits, in the order they were run.
RuleOutcome applyRule(const plan::StudyPlan& plan, std::span<const qint64> sessionHits);

// How a session of a journal under the plan is used.
enum class SessionUse {
    Counted,
    Incomplete, // not exactly trials_per_session trials
    AfterStop,  // run after the rule stopped (sequential) or after the K planned (fixed)
};

struct PlannedSession {
    int file = -1; // index into Analysis::files
    SessionRecord record;
    SessionUse use = SessionUse::Counted;
};

struct Confirmatory {
    plan::StudyPlan plan;
    std::vector<PlannedSession> sessions; // every session under the plan, in the order run
    RuleOutcome outcome;
    int incomplete = 0;
    int afterStop = 0;
};

// The heading of every output: "confirmatory: plan NAME (identity)" or "exploratory".
QString analysisHeading(const std::optional<Confirmatory>& confirmatory);

// ---- What a plan can find, before its first subject ----

// The chance that a study under the plan ends in each decision, and its mean number of
// sessions, when every trial is a hit with `hitRate`: worked out exactly, by following the
// distribution of the hits of the studies not yet stopped from look to look. Counts of hits less
// likely than plan::kNegligible are left out; `dropped` bounds what they held altogether.
struct OperatingCharacteristics {
    double hitRate = 0.5;
    double share[kDecisions] = {};
    double meanSessions = 0;
    double dropped = 0;
};

OperatingCharacteristics operatingCharacteristics(const plan::StudyPlan& plan, double hitRate);

// The small effect --check-plan shows beside chance: a 52 % hit rate, 48 % for a plan of
// "below".
double smallEffect(plan::Direction direction);

// The text --check-plan prints: the plan, its identity, its looks, and its operating
// characteristics under chance and under the small effect.
QString planCheckText(const plan::StudyPlan& plan, const QString& path);

// The plan in one line, Japanese: trials, direction and stopping rule.
QString planSummary(const plan::StudyPlan& plan);

} // namespace esp::analyze
