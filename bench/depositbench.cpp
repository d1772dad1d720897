// The deposit to a lab server against its floors, on a PostgreSQL server of its own
// (scripts/lab-server.sh, on this machine's loopback):
//
//   BM_DepositFullSpeed/N  one station writing an N-row run as fast as it can, each row flushed to
//                          disk and handed to the deposit: rows per second until the server has
//                          committed the last, and the delay from the start of each row's local
//                          write to its commit (median, p99).
//   BM_DepositPaced        rows written one every 10 ms, as a station at rest: the delay alone.
//   BM_LocalWrite          floor: one journal row appended and flushed to disk.
//   BM_CommitFloor         floor: one row inserted and committed with a bare blocking libpq call
//                          (the server's trigger included), the least a row's commit costs.
//
// Run with --benchmark_enable_random_interleaving=true so that all see the same load.

#include "deposit/depositor.h"
#include "platform/textfile.h"
#include "support/chainedjournal.h"
#include "support/labserver.h"
#include "support/stationjournal.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

struct Lab {
    esp::test::LabServer server;
    QTemporaryDir dir;
};

Lab& lab() {
    static Lab instance;
    return instance;
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// The start of each row's local write, and each row's delay once the server committed it.
class Delays {
public:
    void begin(const QString& journal, qint64 rows) {
        const std::lock_guard lock(m_mutex);
        m_journal = QDir::cleanPath(journal);
        m_written.assign(static_cast<std::size_t>(rows) + 1, 0.0);
        m_committed = 0;
    }
    void written(qint64 row) {
        const std::lock_guard lock(m_mutex);
        m_written[static_cast<std::size_t>(row)] = nowMs();
    }
    void committed(const QString& journal, qint64 rows) {
        const double now = nowMs();
        const std::lock_guard lock(m_mutex);
        if (journal != m_journal)
            return;
        for (; m_committed < rows; ++m_committed)
            m_delays.push_back(now - m_written[static_cast<std::size_t>(m_committed + 1)]);
    }
    void report(benchmark::State& state) {
        const std::lock_guard lock(m_mutex);
        if (m_delays.empty())
            return;
        std::sort(m_delays.begin(), m_delays.end());
        const auto at = [&](double q) {
            return m_delays[static_cast<std::size_t>(q * static_cast<double>(m_delays.size() - 1))];
        };
        state.counters["delay_median_ms"] = at(0.5);
        state.counters["delay_p99_ms"] = at(0.99);
        m_delays.clear();
    }

private:
    std::mutex m_mutex;
    QString m_journal;
    std::vector<double> m_written;
    qint64 m_committed = 0;
    std::vector<double> m_delays;
};

// One station: a depositor kept connected across iterations, a folder of journals.
struct Station {
    explicit Station(const QString& name) : folder(lab().dir.filePath(name)) {
        esp::deposit::DepositOptions options;
        options.server = lab().server.stationUrl();
        options.recordFolder = QDir(folder).filePath(QStringLiteral("deposit"));
        options.committed = [this](const QString& journal, qint64 rows) {
            delays.committed(journal, rows);
        };
        depositor = std::make_unique<esp::deposit::Depositor>(options);
        depositor->start();
    }

    // Writes a run of `rows` rows (run row included), `gap` apart, and waits for the server.
    bool run(qint64 rows, std::chrono::microseconds gap) {
        esp::test::ChainedJournal chained;
        delays.begin(esp::test::StationJournal::pathFor(folder, chained), rows);
        esp::test::StationJournal journal(folder, *depositor, chained,
                                          [this](qint64 row) { delays.written(row); });
        auto next = Clock::now();
        for (qint64 row = 2; row <= rows; ++row) {
            if (gap.count() > 0) {
                next += gap;
                std::this_thread::sleep_until(next);
            }
            if (!journal.trials(1))
                return false;
        }
        return depositor->waitUntilDeposited(120s);
    }

    QString folder;
    Delays delays;
    std::unique_ptr<esp::deposit::Depositor> depositor;
};

void BM_DepositFullSpeed(benchmark::State& state) {
    if (!lab().server.running()) {
        state.SkipWithError("no lab server");
        return;
    }
    static Station station(QStringLiteral("full"));
    const qint64 rows = state.range(0);
    for (auto _ : state) {
        if (!station.run(rows, 0us)) {
            state.SkipWithError("rows still wait");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
    station.delays.report(state);
}
BENCHMARK(BM_DepositFullSpeed)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DepositPaced(benchmark::State& state) {
    if (!lab().server.running()) {
        state.SkipWithError("no lab server");
        return;
    }
    static Station station(QStringLiteral("paced"));
    constexpr qint64 kRows = 100;
    for (auto _ : state) {
        if (!station.run(kRows, 10'000us)) {
            state.SkipWithError("rows still wait");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    station.delays.report(state);
}
BENCHMARK(BM_DepositPaced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LocalWrite(benchmark::State& state) {
    esp::test::ChainedJournal chained;
    esp::platform::AppendOnlyFile file;
    const QString path = lab().dir.filePath(QStringLiteral("local-%1.csv").arg(chained.runId()));
    if (file.create(path) != 0 || file.append(esp::test::ChainedJournal::header()) != 0) {
        state.SkipWithError("cannot write the journal");
        return;
    }
    file.append(chained.runRow());
    int trial = 0;
    for (auto _ : state) {
        ++trial;
        const QByteArray row = chained.trialRow(trial, true, trial % 2 == 0);
        if (file.append(row) != 0) {
            state.SkipWithError("cannot write the journal");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalWrite)->UseRealTime();

void BM_CommitFloor(benchmark::State& state) {
    if (!lab().server.running()) {
        state.SkipWithError("no lab server");
        return;
    }
    PGconn* connection = PQconnectdb(lab().server.stationUrl().toUtf8().constData());
    if (PQstatus(connection) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(connection));
        PQfinish(connection);
        return;
    }
    esp::test::ChainedJournal chained;
    const QByteArray runId = chained.runId().toLatin1();
    const QByteArray header = esp::test::ChainedJournal::header().chopped(2);
    qint64 position = 0;
    int trial = 0;
    for (auto _ : state) {
        const QByteArray line =
            (++position == 1 ? chained.runRow() : chained.trialRow(++trial, true, true)).chopped(2);
        const QByteArray number = QByteArray::number(position);
        const char* values[] = {runId.constData(), number.constData(), line.constData(),
                                position == 1 ? header.constData() : nullptr};
        const int lengths[] = {0, 0, static_cast<int>(line.size()),
                               static_cast<int>(header.size())};
        const int formats[] = {0, 0, 1, 1};
        PGresult* result =
            PQexecParams(connection,
                         "INSERT INTO esptest.journal_rows (run_id, position, line, header) "
                         "VALUES ($1, $2, $3, $4)",
                         4, nullptr, values, lengths, formats, 0);
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!ok) {
            state.SkipWithError(PQerrorMessage(connection));
            break;
        }
    }
    PQfinish(connection);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommitFloor)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
