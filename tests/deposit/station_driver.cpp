// A headless station: the program's own model of a run, journal writer and depositor, without
// windows. It plays TRIALS trials into a journal in FOLDER, at full speed or one every EVERY_MS
// milliseconds, each row written and flushed by the journal's thread before it is handed to the
// deposit, then waits until the server holds every row. With TRIALS 0 it starts no run and only
// finishes what earlier runs left.
//
// Usage: station_driver SERVER FOLDER TRIALS [EVERY_MS]
// Prints "journal PATH" once the journal exists, and at the end the delay of each row from the
// moment the trial handed it to the journal to the server's commit: "delay_ms MEDIAN P99 MAX",
// then every delay in microseconds, in row order: "delays_us D1 D2 ...", and the local part of
// each (until the journal reported the row on disk): "local_us L1 L2 ...". Exits 0 when nothing
// waits; 1 when rows still wait after ten minutes (the status message on standard error) or when
// the server committed a row before the journal reported it on this computer's disk; 2 on a usage
// error.

#include "deposit/depositor.h"
#include "journal/journalwriter.h"
#include "platform/random.h"
#include "run/runmodel.h"
#include "support/chainedjournal.h"
#include "support/fakes.h"
#include "support/trialplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

qint64 nowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// When each row was handed to the journal, when the journal reported it on disk, and how long it
// took to reach the server.
class Delays {
public:
    explicit Delays(int rows)
        : m_queued(static_cast<std::size_t>(rows) + 1),
          m_durable(static_cast<std::size_t>(rows) + 1) {}
    void queued(qint64 row) { m_queued[static_cast<std::size_t>(row)] = nowMicroseconds(); }
    void durable(qint64 row) { m_durable[static_cast<std::size_t>(row)] = nowMicroseconds(); }
    void committed(qint64 rows) {
        const qint64 now = nowMicroseconds();
        const std::lock_guard lock(m_mutex);
        for (; m_committed < rows && m_committed + 1 < static_cast<qint64>(m_queued.size());
             ++m_committed) {
            const auto row = static_cast<std::size_t>(m_committed + 1);
            if (m_durable[row] == 0)
                ++m_early;
            m_delays.push_back(now - m_queued[row]);
        }
    }
    qint64 early() {
        const std::lock_guard lock(m_mutex);
        return m_early;
    }
    void print() {
        const std::lock_guard lock(m_mutex);
        if (m_delays.empty())
            return;
        std::vector<qint64> sorted = m_delays;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](double q) {
            return static_cast<double>(sorted[static_cast<std::size_t>(
                       q * static_cast<double>(sorted.size() - 1))]) /
                   1000.0;
        };
        std::printf("delay_ms %.3f %.3f %.3f\n", at(0.5), at(0.99), at(1.0));
        std::printf("delays_us");
        for (const qint64 delay : m_delays)
            std::printf(" %lld", static_cast<long long>(delay));
        std::printf("\n");
        // The local part of each: from the trial to the journal's report that the row is on disk.
        std::printf("local_us");
        for (std::size_t row = 1; row <= m_delays.size() && row < m_queued.size(); ++row)
            std::printf(" %lld", static_cast<long long>(m_durable[row] - m_queued[row]));
        std::printf("\n");
    }

private:
    std::vector<std::atomic<qint64>> m_queued;
    std::vector<std::atomic<qint64>> m_durable;
    std::mutex m_mutex;
    qint64 m_committed = 0;
    qint64 m_early = 0;
    std::vector<qint64> m_delays;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool number = false;
    const int trials = arguments.value(3).toInt(&number);
    bool paced = true;
    const int every = arguments.size() > 4 ? arguments.value(4).toInt(&paced) : 0;
    if (arguments.size() < 4 || arguments.size() > 5 || !number || trials < 0 || !paced ||
        every < 0) {
        std::fputs("usage: station_driver SERVER FOLDER TRIALS [EVERY_MS]\n", stderr);
        return 2;
    }
    const QString& folder = arguments[2];
    esp::deposit::DepositOptions options;
    options.server = arguments[1];
    options.recordFolder = QDir(folder).filePath(QStringLiteral("deposit"));
    options.firstRetry = std::chrono::milliseconds(100);
    options.lastRetry = std::chrono::milliseconds(1000);
    Delays delays(trials + 1);
    // The journal's file, known once its first row is on disk (a run started in the same
    // millisecond as another's takes the next free name).
    std::mutex naming;
    QString journalPath;
    options.committed = [&](const QString& journal, qint64 rows) {
        const std::lock_guard lock(naming);
        if (journal == journalPath)
            delays.committed(rows);
    };
    esp::deposit::Depositor depositor(options);
    depositor.start();

    if (trials > 0) {
        esp::test::InstantPauseClock clock; // no pause between the trials
        esp::platform::SystemRandom random;
        esp::journal::JournalWriter journal(folder, clock.now());
        // Connected before the deposit is: told first that a row is on disk, and the file's name
        // settled before the depositor hears of its first row.
        QObject::connect(
            &journal, &esp::journal::JournalWriter::rowsWritten, &journal,
            [&](qint64 rows) {
                if (rows == 1) {
                    const std::lock_guard lock(naming);
                    journalPath = QDir::cleanPath(QFileInfo(journal.path()).absoluteFilePath());
                }
                delays.durable(rows);
            },
            Qt::DirectConnection);
        esp::run::RunModel model(clock, random, &journal, esp::test::newRunId());
        model.depositTo(depositor);
        const auto begin = Clock::now();
        for (int trial = 0; trial < trials; ++trial) {
            if (every > 0)
                std::this_thread::sleep_until(begin + std::chrono::milliseconds(every) * trial);
            const esp::trial::Response response =
                trial % 3 == 0 ? esp::trial::Response::Cross : esp::trial::Response::Circle;
            esp::test::TrialPlay play;
            play.respond = [&] {
                // The response scores the trial, which hands its row (and, first, the run's own
                // row) to the journal.
                if (trial == 0)
                    delays.queued(1);
                delays.queued(trial + 2);
                model.engine().respond(response);
            };
            esp::test::playTrial(model.engine(), play);
            if (trial == 0) {
                journal.flush(std::chrono::seconds(10));
                std::printf("journal %s\n", qPrintable(journal.path()));
                std::fflush(stdout);
            }
        }
        if (!journal.flush(std::chrono::seconds(60))) {
            std::fputs("the journal could not be written\n", stderr);
            return 1;
        }
    }
    if (!depositor.waitUntilDeposited(std::chrono::minutes(10))) {
        std::fprintf(stderr, "%lld rows wait: %s\n",
                     static_cast<long long>(depositor.status().waiting),
                     qPrintable(esp::deposit::stationMessage(depositor.status().problem,
                                                             depositor.status().detail)));
        return 1;
    }
    delays.print();
    if (const qint64 early = delays.early(); early > 0) {
        std::fprintf(stderr, "%lld rows reached the server before the journal had them on disk\n",
                     static_cast<long long>(early));
        return 1;
    }
    return 0;
}
