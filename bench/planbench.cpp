// esptest-analyze --check-plan on the largest plans the plan reader accepts: what a user waits
// for (the whole check: every look's bounds, then both hit rates followed exactly, side by side),
// beside its floor (the same number of multiply-adds in one plain loop). Every plan the reader
// accepts must be answered within seconds.
//
// Each family of plans is grown until the reader refuses it, and the last one accepted is timed,
// so the figures follow the reader's limit wherever it is set.

#include "analyze/confirm.h"
#include "plan/studyplan.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Family {
    const char* name;
    int trialsPerSession;
    int lookEvery; // 0: a fixed plan
    const char* direction;
};

// The families: a look after every session of one trial; every session of 100 trials; every
// 10th of 1000; every session of 100 000 trials; and the largest fixed plan there is.
const Family kFamilies[] = {
    {"1 trial, every session", 1, 1, "above"},
    {"100 trials, every session", 100, 1, "two-sided"},
    {"1000 trials, every 10", 1000, 10, "above"},
    {"100000 trials, every session", 100000, 1, "below"},
    {"fixed, 100000 trials", 100000, 0, "above"},
};

// Bounds no study reaches: every study runs to the last look, the most work there is.
QByteArray planText(const Family& family, int sessions) {
    const QByteArray stopping =
        family.lookEvery == 0
            ? QByteArray(R"({"rule": "fixed", "sessions": )") + QByteArray::number(sessions) + "}"
            : QByteArray(R"({"rule": "sequential-bf", "bf_upper": 1e300, "bf_lower": 1e-300, )"
                         R"("min_sessions": 1, "max_sessions": )") +
                  QByteArray::number(sessions) + R"(, "look_every": )" +
                  QByteArray::number(family.lookEvery) + "}";
    return QByteArray(R"({"study": "bench", "trials_per_session": )") +
           QByteArray::number(family.trialsPerSession) + R"(, "direction": ")" + family.direction +
           R"(", "stopping": )" + stopping + "}";
}

// The family's plan of the most sessions the reader accepts.
esp::plan::StudyPlan largestAccepted(const Family& family) {
    int low = 1, high = 1000000; // accepted, and the most the reader takes
    if (esp::plan::parsePlan(planText(family, high)).plan)
        low = high;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (esp::plan::parsePlan(planText(family, middle)).plan)
            low = middle;
        else
            high = middle - 1;
    }
    return *esp::plan::parsePlan(planText(family, low)).plan;
}

void BM_CheckPlan(benchmark::State& state) {
    const esp::plan::StudyPlan plan = largestAccepted(kFamilies[state.range(0)]);
    state.SetLabel(QStringLiteral("%1: %2 sessions, work %3")
                       .arg(QLatin1String(kFamilies[state.range(0)].name))
                       .arg(esp::plan::plannedLooks(plan.stopping).back())
                       .arg(esp::plan::checkWork(plan), 0, 'e', 2)
                       .toStdString());
    for (auto _ : state)
        benchmark::DoNotOptimize(esp::analyze::planCheckText(plan, QStringLiteral("plan.json")));
}

// The floor: as many multiply-adds as the plan's work (what each of the check's two threads does),
// over a row that stays in the cache.
void BM_CheckPlanFloor(benchmark::State& state) {
    const esp::plan::StudyPlan plan = largestAccepted(kFamilies[state.range(0)]);
    const double work = esp::plan::checkWork(plan);
    constexpr std::size_t kRow = 4096;
    std::vector<double> kernel(kRow, 1e-3), out(kRow, 0);
    for (auto _ : state) {
        for (double done = 0; done < work; done += kRow) {
            const double v = 0.5;
            for (std::size_t k = 0; k < kRow; ++k)
                out[k] += v * kernel[k];
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(BM_CheckPlan)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckPlanFloor)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
