#include "analyze/confirm.h"

#include "analyze/writers.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace esp::analyze {

namespace {

// Sessions drawn in one check at most: plans of very many sessions simulate fewer studies.
constexpr double kMostSessionDraws = 5e7;
constexpr int kLeastStudies = 100;

bool sequential(const plan::StudyPlan& plan) {
    return plan.stopping.kind == plan::StoppingRule::Kind::SequentialBf;
}

// What the rule decides at a look whose figures are worked out; `last`: the plan's last.
Decision decide(const plan::StudyPlan& plan, const Look& look, bool last) {
    if (sequential(plan)) {
        if (look.bf10.ln >= std::log(static_cast<long double>(plan.stopping.bfUpper)))
            return Decision::Hypothesis;
        if (look.bf10.ln <= std::log(static_cast<long double>(plan.stopping.bfLower)))
            return Decision::Chance;
        return last ? Decision::Inconclusive : Decision::Continue;
    }
    if (!last)
        return Decision::Continue;
    return look.pPlanned.ln <= std::log(static_cast<long double>(kFixedLevel))
               ? Decision::Significant
               : Decision::NotSignificant;
}

// The hits of a look as one number that every figure of the plan's direction grows with: the
// hits (above), the misses (below), the farther of the two (either way).
qint64 scoreOf(Direction direction, qint64 trials, qint64 hits) {
    switch (direction) {
    case Direction::Above:
        return hits;
    case Direction::Below:
        return trials - hits;
    case Direction::TwoSided:
        break;
    }
    return std::max(hits, trials - hits);
}

// Where a look's decision changes, as scores: the rule decides for the hypothesis (or
// significance) at a score of `up` or more, for chance at `down` or less. Found once per look
// from the very figures the analysis decides by, so that a simulated study costs a comparison
// per look.
struct Bounds {
    qint64 up = 0;
    qint64 down = 0;
};

Bounds boundsAt(const plan::StudyPlan& plan, qint64 trials) {
    const Direction direction = plan.direction;
    const qint64 low = direction == Direction::TwoSided ? (trials + 1) / 2 : 0;
    const qint64 high = trials;
    const auto hitsOf = [&](qint64 score) {
        return direction == Direction::Below ? trials - score : score;
    };
    // The least score in [from, to] where `holds` turns true, or to + 1.
    const auto least = [](qint64 from, qint64 to, const auto& holds) {
        while (from <= to) {
            const qint64 middle = from + (to - from) / 2;
            if (holds(middle))
                to = middle - 1;
            else
                from = middle + 1;
        }
        return from;
    };
    Bounds bounds;
    if (sequential(plan)) {
        const long double up = std::log(static_cast<long double>(plan.stopping.bfUpper));
        const long double down = std::log(static_cast<long double>(plan.stopping.bfLower));
        bounds.up = least(low, high, [&](qint64 s) {
            return bayesFactor(trials, hitsOf(s), direction).ln >= up;
        });
        bounds.down =
            least(low, high,
                  [&](qint64 s) { return bayesFactor(trials, hitsOf(s), direction).ln > down; }) -
            1;
    } else {
        const long double level = std::log(static_cast<long double>(kFixedLevel));
        bounds.up = least(low, high, [&](qint64 s) {
            return figuresOf(trials, hitsOf(s), direction).pPlanned.ln <= level;
        });
        bounds.down = low - 1;
    }
    return bounds;
}

// P(X <= k) for X binomial (n, p), k = 0..n, the last exactly 1: one session's hits are drawn
// by where a uniform number falls in it.
std::vector<double> sessionDistribution(int n, double p) {
    std::vector<double> cumulative(size_t(n) + 1);
    const double lnP = std::log(p), lnQ = std::log1p(-p);
    const double lnN = std::lgamma(double(n) + 1);
    double sum = 0;
    for (int k = 0; k <= n; ++k) {
        sum += std::exp(lnN - std::lgamma(double(k) + 1) - std::lgamma(double(n - k) + 1) +
                        k * lnP + (n - k) * lnQ);
        cumulative[size_t(k)] = sum;
    }
    for (double& c : cumulative)
        c /= sum;
    cumulative.back() = 1;
    return cumulative;
}

QString percentText(double share) {
    return QString::number(100 * share, 'f', 2) + QStringLiteral(" %");
}

} // namespace

QString decisionKey(Decision decision) {
    switch (decision) {
    case Decision::Continue:
        return QStringLiteral("continue");
    case Decision::Hypothesis:
        return QStringLiteral("hypothesis");
    case Decision::Chance:
        return QStringLiteral("chance");
    case Decision::Inconclusive:
        return QStringLiteral("inconclusive");
    case Decision::Significant:
        return QStringLiteral("significant");
    case Decision::NotSignificant:
        break;
    }
    return QStringLiteral("not-significant");
}

QString decisionText(Decision decision) {
    switch (decision) {
    case Decision::Continue:
        return QStringLiteral("続ける / continue");
    case Decision::Hypothesis:
        return QStringLiteral("仮説を支持 / for the hypothesis");
    case Decision::Chance:
        return QStringLiteral("偶然を支持 / for chance");
    case Decision::Inconclusive:
        return QStringLiteral("決着せず / inconclusive");
    case Decision::Significant:
        return QStringLiteral("有意（p ≤ 0.05）/ significant");
    case Decision::NotSignificant:
        break;
    }
    return QStringLiteral("有意でない（p > 0.05）/ not significant");
}

std::vector<int> plannedLooks(const plan::StoppingRule& rule) {
    if (rule.kind == plan::StoppingRule::Kind::Fixed)
        return {rule.sessions};
    std::vector<int> looks;
    for (qint64 k = rule.minSessions; k < rule.maxSessions; k += rule.lookEvery)
        looks.push_back(int(k));
    looks.push_back(rule.maxSessions);
    return looks;
}

RuleOutcome applyRule(const plan::StudyPlan& plan, std::span<const qint64> sessionHits) {
    RuleOutcome outcome;
    const std::vector<int> looks = plannedLooks(plan.stopping);
    const Direction direction = plan.direction;
    qint64 hits = 0;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const auto at = std::size_t(looks[i]);
        if (at > sessionHits.size()) {
            outcome.nextLook = looks[i];
            break;
        }
        for (; taken < at; ++taken)
            hits += sessionHits[taken];
        Look look;
        look.sessions = looks[i];
        look.trials = qint64(at) * plan.trialsPerSession;
        look.hits = hits;
        look.bf10 = bayesFactor(look.trials, hits, direction);
        look.pPlanned = figuresOf(look.trials, hits, direction).pPlanned;
        look.decision = decide(plan, look, i + 1 == looks.size());
        outcome.looks.push_back(look);
        if (look.decision != Decision::Continue) {
            outcome.conclusion = look.decision;
            outcome.counted = look.sessions;
            return outcome;
        }
    }
    // Not stopped yet: the sessions there are, so far.
    outcome.counted = int(sessionHits.size());
    return outcome;
}

QString analysisHeading(const std::optional<Confirmatory>& confirmatory) {
    if (!confirmatory)
        return QStringLiteral("exploratory");
    return QStringLiteral("confirmatory: plan %1 (%2)")
        .arg(confirmatory->plan.study, confirmatory->plan.identity);
}

int checkStudies(const plan::StudyPlan& plan) {
    const std::vector<int> looks = plannedLooks(plan.stopping);
    const double most = kMostSessionDraws / std::max(1, looks.back());
    return int(std::clamp<double>(most, kLeastStudies, kCheckStudies));
}

OperatingCharacteristics simulatePlan(const plan::StudyPlan& plan, double hitRate, int studies,
                                      quint64 seed) {
    OperatingCharacteristics result;
    result.hitRate = hitRate;
    result.studies = studies;
    const std::vector<int> looks = plannedLooks(plan.stopping);
    const Direction direction = plan.direction;
    const int perSession = plan.trialsPerSession;
    const std::vector<double> distribution = sessionDistribution(perSession, hitRate);
    // Each look's bounds, found the first time a study reaches it.
    std::vector<std::optional<Bounds>> bounds(looks.size());

    // The generator's sequence is fixed by the standard, and its numbers become uniform ones
    // here rather than through a library distribution: the same seed gives the same figures on
    // every machine.
    std::mt19937_64 random(seed);
    qint64 sessionsRun = 0;
    for (int study = 0; study < studies; ++study) {
        qint64 hits = 0;
        int sessions = 0;
        Decision decision = Decision::Continue;
        for (std::size_t i = 0; i < looks.size() && decision == Decision::Continue; ++i) {
            for (; sessions < looks[i]; ++sessions) {
                const double u = double(random() >> 11) * 0x1.0p-53;
                hits += std::upper_bound(distribution.begin(), distribution.end(), u) -
                        distribution.begin();
            }
            const qint64 trials = qint64(sessions) * perSession;
            if (!bounds[i])
                bounds[i] = boundsAt(plan, trials);
            const qint64 score = scoreOf(direction, trials, hits);
            const bool last = i + 1 == looks.size();
            if (score >= bounds[i]->up)
                decision = sequential(plan) ? Decision::Hypothesis : Decision::Significant;
            else if (score <= bounds[i]->down)
                decision = Decision::Chance;
            else if (last)
                decision = sequential(plan) ? Decision::Inconclusive : Decision::NotSignificant;
        }
        ++result.share[int(decision)];
        sessionsRun += sessions;
    }
    for (double& share : result.share)
        share /= std::max(1, studies);
    result.meanSessions = double(sessionsRun) / std::max(1, studies);
    return result;
}

double smallEffect(plan::Direction direction) {
    return direction == plan::Direction::Below ? 0.48 : 0.52;
}

QString planSummary(const plan::StudyPlan& plan) {
    const plan::StoppingRule& rule = plan.stopping;
    const QString stopping =
        sequential(plan)
            ? QStringLiteral("ベイズ因子で逐次（BF10 ≥ %1 で仮説を支持、BF10 ≤ %2 で偶然を支持。"
                             "%3 セッションから %4 セッションごとに見て、最多 %5 セッション）"
                             "/ sequential-bf")
                  .arg(QString::number(rule.bfUpper, 'g', 6), QString::number(rule.bfLower, 'g', 6))
                  .arg(rule.minSessions)
                  .arg(rule.lookEvery)
                  .arg(rule.maxSessions)
            : QStringLiteral("%1 セッションで終える（向きの正確な p ≤ 0.05 で有意）/ fixed")
                  .arg(rule.sessions);
    return QStringLiteral("1 セッション %1 試行、向き %2、止め方 %3")
        .arg(plan.trialsPerSession)
        .arg(directionKey(plan.direction), stopping);
}

QString planCheckText(const plan::StudyPlan& plan, const QString& path) {
    QString out;
    out += QStringLiteral("計画ファイル / plan file: %1\n").arg(path);
    out += QStringLiteral("研究 / study: %1\n").arg(plan.study);
    out += QStringLiteral("ID / identity: %1\n").arg(plan.identity);
    out += QStringLiteral("計画 / plan: %1\n").arg(planSummary(plan));
    QStringList looks;
    for (const int look : plannedLooks(plan.stopping))
        looks.append(QString::number(look));
    out += QStringLiteral("見る時点（セッション数）/ looks (sessions): %1\n")
               .arg(looks.join(QStringLiteral(", ")));

    const int studies = checkStudies(plan);
    out += QStringLiteral("\n動作特性（%1 回のシミュレーション、乱数の種 %2）/ operating "
                          "characteristics (%1 simulated studies, seed %2):\n")
               .arg(studies)
               .arg(kCheckSeed);
    const std::vector<Decision> ends =
        sequential(plan)
            ? std::vector<Decision>{Decision::Hypothesis, Decision::Chance, Decision::Inconclusive}
            : std::vector<Decision>{Decision::Significant, Decision::NotSignificant};
    QStringList headings = {QStringLiteral("的中率 / hit rate")};
    QStringList english;
    for (const Decision d : ends) {
        const QStringList both = decisionText(d).split(QStringLiteral("/ "));
        headings.append(both.first().trimmed());
        english.append(both.last());
    }
    headings.append(QStringLiteral("平均セッション数"));
    english.append(QStringLiteral("mean sessions"));
    std::vector<QStringList> rows = {headings};
    const double effect = smallEffect(plan.direction);
    for (const auto& [rate, name] :
         {std::pair{0.5, QStringLiteral("50 %（偶然）/ chance")},
          std::pair{effect,
                    QStringLiteral("%1 %（小さな効果）/ small effect").arg(100 * effect)}}) {
        const OperatingCharacteristics c = simulatePlan(plan, rate, studies);
        QStringList row = {name};
        for (const Decision d : ends)
            row.append(percentText(c.share[int(d)]));
        row.append(QString::number(c.meanSessions, 'f', 1));
        rows.push_back(row);
    }
    out += alignedTable(rows, {0});
    out += QStringLiteral("（列 / columns: %1）\n").arg(english.join(QStringLiteral(", ")));
    out +=
        QStringLiteral("（割合の誤差はシミュレーションの標準誤差で最大 ±%1 ポイント / each share "
                       "within a standard error of at most %1 points）\n")
            .arg(QString::number(50.0 / std::sqrt(double(studies)), 'f', 2));
    if (sequential(plan))
        out += QStringLiteral(
            "偶然（50 %）で「仮説を支持」となる割合が、この計画の偽陽性率です。/ The share that "
            "ends for the hypothesis under chance is the plan's false-positive rate.\n");
    return out;
}

} // namespace esp::analyze
