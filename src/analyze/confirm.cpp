#include "analyze/confirm.h"

#include "analyze/writers.h"

#include <boost/math/distributions/binomial.hpp>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

namespace esp::analyze {

namespace {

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
// from the very figures the analysis decides by, so that judging a count of hits costs a
// comparison.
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

// The binomial distribution of the hits in `trials` trials, less the counts rarer than
// plan::kNegligible at either end: P(X = first + i) in values[i], and a bound on what the counts
// left out hold together in `dropped`. Each value comes from its neighbour nearer the most likely
// count, which Boost.Math gives, by the ratio of successive probabilities.
struct BinomialRow {
    qint64 first = 0;
    std::vector<double> values;
    double dropped = 0;
};

BinomialRow binomialRow(qint64 trials, double hitRate) {
    const long double p = hitRate, q = 1 - p;
    const qint64 mode = std::min(trials, qint64(std::floor(double(trials + 1) * hitRate)));
    const long double top = boost::math::pdf(
        boost::math::binomial_distribution<double>(double(trials), hitRate), double(mode));
    BinomialRow row;
    // Outwards from the most likely count; each ratio is below 1 past it and keeps falling, so
    // the tail past the last value kept is less than that value over (1 - the ratio there).
    std::vector<double> below;
    long double value = top;
    for (qint64 k = mode; k > 0; --k) {
        const long double ratio = (k * q) / ((trials - k + 1) * p);
        value *= ratio;
        if (value < plan::kNegligible) {
            row.dropped += double(value / (1 - ratio));
            break;
        }
        below.push_back(double(value));
    }
    row.first = mode - qint64(below.size());
    row.values.assign(below.rbegin(), below.rend());
    row.values.push_back(double(top));
    value = top;
    for (qint64 k = mode; k < trials; ++k) {
        const long double ratio = ((trials - k) * p) / ((k + 1) * q);
        value *= ratio;
        if (value < plan::kNegligible) {
            row.dropped += double(value / (1 - ratio));
            break;
        }
        row.values.push_back(double(value));
    }
    return row;
}

// The studies still running after a look: how likely each count of hits is among them.
struct Running {
    qint64 first = 0;
    std::vector<double> values;

    double mass() const {
        double sum = 0;
        for (const double v : values)
            sum += v;
        return sum;
    }
    // Adds `step` more trials: the distribution of the sum of the two counts.
    void spread(const BinomialRow& step) {
        std::vector<double> out(values.size() + step.values.size() - 1, 0.0);
        const std::size_t width = step.values.size();
        const double* kernel = step.values.data();
        for (std::size_t j = 0; j < values.size(); ++j) {
            const double v = values[j];
            if (v == 0)
                continue; // studies stopped in the middle (two-sided)
            double* target = out.data() + j;
            for (std::size_t k = 0; k < width; ++k)
                target[k] += v * kernel[k];
        }
        values = std::move(out);
        first += step.first;
    }
    // Leaves out the counts rarer than plan::kNegligible at either end; returns what they held.
    double trim() {
        double dropped = 0;
        std::size_t from = 0, to = values.size();
        while (from < to && values[from] < plan::kNegligible)
            dropped += values[from++];
        while (to > from && values[to - 1] < plan::kNegligible)
            dropped += values[--to];
        values = std::vector<double>(values.begin() + std::ptrdiff_t(from),
                                     values.begin() + std::ptrdiff_t(to));
        first += qint64(from);
        return dropped;
    }
};

// Follows the studies of `hitRate` through the looks, each decided by its bounds.
OperatingCharacteristics follow(const plan::StudyPlan& plan, const std::vector<int>& looks,
                                const std::vector<Bounds>& bounds, double hitRate) {
    OperatingCharacteristics result;
    result.hitRate = hitRate;
    const Direction direction = plan.direction;
    const qint64 perSession = plan.trialsPerSession;
    // Most steps between looks are alike: each kind of step is worked out once.
    std::vector<std::pair<qint64, BinomialRow>> steps;
    const auto stepOf = [&](qint64 trials) -> const BinomialRow& {
        for (const auto& [t, row] : steps) {
            if (t == trials)
                return row;
        }
        return steps.emplace_back(trials, binomialRow(trials, hitRate)).second;
    };

    Running running;
    long double sessions = 0;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const qint64 trials = looks[i] * perSession;
        if (i == 0) {
            const BinomialRow& row = stepOf(trials);
            running.first = row.first;
            running.values = row.values;
            result.dropped += row.dropped;
        } else {
            const BinomialRow& step = stepOf(trials - looks[i - 1] * perSession);
            result.dropped += running.mass() * step.dropped;
            running.spread(step);
        }
        const bool last = i + 1 == looks.size();
        const bool sequentialRule = sequential(plan);
        double stopped[kDecisions] = {};
        for (std::size_t j = 0; j < running.values.size(); ++j) {
            double& value = running.values[j];
            const qint64 score = scoreOf(direction, trials, running.first + qint64(j));
            Decision decision = Decision::Continue;
            if (score >= bounds[i].up)
                decision = sequentialRule ? Decision::Hypothesis : Decision::Significant;
            else if (score <= bounds[i].down)
                decision = Decision::Chance;
            else if (last)
                decision = sequentialRule ? Decision::Inconclusive : Decision::NotSignificant;
            if (decision == Decision::Continue)
                continue;
            stopped[int(decision)] += value;
            value = 0;
        }
        for (int d = 0; d < kDecisions; ++d) {
            result.share[d] += stopped[d];
            sessions += static_cast<long double>(stopped[d]) * looks[i];
        }
        result.dropped += running.trim();
        if (running.values.empty())
            break; // every study has stopped
    }
    result.meanSessions = double(sessions);
    return result;
}

std::vector<Bounds> boundsOfLooks(const plan::StudyPlan& plan, const std::vector<int>& looks) {
    std::vector<Bounds> bounds;
    bounds.reserve(looks.size());
    for (const int look : looks)
        bounds.push_back(boundsAt(plan, qint64(look) * plan.trialsPerSession));
    return bounds;
}

// A share in percent to two places; one too small or too large for them is shown as a bound, never
// as 0 or 100 (a count of hits too rare to keep may still end there).
QString percentText(double share) {
    if (share < 0.00005)
        return QStringLiteral("< 0.01 %");
    if (share >= 0.99995)
        return QStringLiteral("> 99.99 %");
    return QString::number(100 * share, 'f', 2) + QStringLiteral(" %");
}

// A bound on a tiny probability, rounded up to one digit: "3e-15".
QString droppedText(double dropped) {
    const double exponent = std::floor(std::log10(dropped));
    const double digit = std::ceil(dropped / std::pow(10.0, exponent) * (1 + 1e-12));
    return digit >= 10 ? QStringLiteral("1e%1").arg(exponent + 1)
                       : QStringLiteral("%1e%2").arg(digit).arg(exponent);
}

// The looks in one line; a plan of very many looks shows its first and last few and the count.
QString looksText(const std::vector<int>& looks) {
    constexpr std::size_t kShownAll = 12, kFirst = 5, kLast = 2;
    QStringList shown;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        if (looks.size() > kShownAll && i == kFirst) {
            shown.append(QStringLiteral("…"));
            i = looks.size() - kLast;
        }
        shown.append(QString::number(looks[i]));
    }
    QString text = shown.join(QStringLiteral(", "));
    if (looks.size() > kShownAll)
        text += QStringLiteral("（%1 回 / %1 looks）").arg(looks.size());
    return text;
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

OperatingCharacteristics operatingCharacteristics(const plan::StudyPlan& plan, double hitRate) {
    const std::vector<int> looks = plannedLooks(plan.stopping);
    return follow(plan, looks, boundsOfLooks(plan, looks), hitRate);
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
    if (!plan.deposit.isEmpty())
        out += QStringLiteral("預け先 / deposit: %1\n").arg(plan.deposit);
    const std::vector<int> looks = plannedLooks(plan.stopping);
    out += QStringLiteral("見る時点（セッション数）/ looks (sessions): %1\n").arg(looksText(looks));

    out += QStringLiteral("\n動作特性（見る時点ごとの的中数の分布を正確に追った値）/ operating "
                          "characteristics (exact: the distribution of the hits followed from look "
                          "to look):\n");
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

    // The two hit rates side by side: the bounds once, then each followed on a thread of its own.
    const std::vector<Bounds> bounds = boundsOfLooks(plan, looks);
    const double effect = smallEffect(plan.direction);
    OperatingCharacteristics chance, small;
    {
        const auto followEffect = [&] { small = follow(plan, looks, bounds, effect); };
        std::jthread beside;
        try {
            beside = std::jthread(followEffect);
        } catch (const std::system_error&) {
            followEffect(); // no thread to spare: one after the other
        }
        chance = follow(plan, looks, bounds, 0.5);
    }
    for (const auto& [c, name] :
         {std::pair{&chance, QStringLiteral("50 %（偶然）/ chance")},
          std::pair{&small,
                    QStringLiteral("%1 %（小さな効果）/ small effect").arg(100 * effect)}}) {
        QStringList row = {name};
        for (const Decision d : ends)
            row.append(percentText(c->share[int(d)]));
        row.append(QString::number(c->meanSessions, 'f', 1));
        rows.push_back(row);
    }
    out += alignedTable(rows, {0});
    out += QStringLiteral("（列 / columns: %1）\n").arg(english.join(QStringLiteral(", ")));
    if (const double dropped = std::max(chance.dropped, small.dropped); dropped > 0)
        out += QStringLiteral("（まれすぎて省いた的中数の確率は合わせて %1 未満 / counts of hits "
                              "left out as negligible hold less than %1 altogether）\n")
                   .arg(droppedText(dropped));
    if (sequential(plan))
        out += QStringLiteral(
            "偶然（50 %）で「仮説を支持」となる割合が、この計画の偽陽性率です。/ The share that "
            "ends for the hypothesis under chance is the plan's false-positive rate.\n");
    return out;
}

} // namespace esp::analyze
