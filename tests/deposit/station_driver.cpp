// A headless station: the program's own model of a run, journal writer and depositor, without
// windows. It plays TRIALS trials at full speed (no pause between them) into a journal in FOLDER,
// each row written and flushed by the journal's thread before it is handed to the deposit, then
// waits until the server holds every row. With TRIALS 0 it starts no run and only finishes what
// earlier runs left.
//
// Usage: station_driver SERVER FOLDER TRIALS
// Prints "journal PATH" once the journal exists, and at the end the delay from the start of each
// row's local write to the server's commit: "delay_ms MEDIAN P99 MAX". Exits 0 when nothing waits,
// 1 when rows still wait after ten minutes (the status message on standard error), 2 on a usage
// error.

#include "deposit/depositor.h"
#include "journal/journalwriter.h"
#include "platform/random.h"
#include "run/runmodel.h"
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
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

qint64 nowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// When each row was written, and how long it took to reach the server.
class Delays {
public:
    explicit Delays(int rows) : m_written(static_cast<std::size_t>(rows) + 1) {}
    void written(qint64 row) { m_written[static_cast<std::size_t>(row)] = nowMicroseconds(); }
    void committed(qint64 rows) {
        const qint64 now = nowMicroseconds();
        const std::lock_guard lock(m_mutex);
        for (; m_committed < rows && m_committed + 1 < static_cast<qint64>(m_written.size());
             ++m_committed)
            m_delays.push_back(now - m_written[static_cast<std::size_t>(m_committed + 1)]);
    }
    void print() {
        const std::lock_guard lock(m_mutex);
        if (m_delays.empty())
            return;
        std::sort(m_delays.begin(), m_delays.end());
        const auto at = [&](double q) {
            return static_cast<double>(m_delays[static_cast<std::size_t>(
                       q * static_cast<double>(m_delays.size() - 1))]) /
                   1000.0;
        };
        std::printf("delay_ms %.3f %.3f %.3f\n", at(0.5), at(0.99), at(1.0));
    }

private:
    std::vector<std::atomic<qint64>> m_written;
    std::mutex m_mutex;
    qint64 m_committed = 0;
    std::vector<qint64> m_delays;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool number = false;
    const int trials = arguments.value(3).toInt(&number);
    if (arguments.size() != 4 || !number || trials < 0) {
        std::fputs("usage: station_driver SERVER FOLDER TRIALS\n", stderr);
        return 2;
    }
    const QString folder = arguments[2];
    esp::deposit::DepositOptions options;
    options.server = arguments[1];
    options.recordFolder = QDir(folder).filePath(QStringLiteral("deposit"));
    options.firstRetry = std::chrono::milliseconds(100);
    options.lastRetry = std::chrono::milliseconds(1000);
    Delays delays(trials + 1);
    QString journalPath;
    options.committed = [&](const QString& journal, qint64 rows) {
        if (journal == journalPath)
            delays.committed(rows);
    };
    esp::deposit::Depositor depositor(options);
    depositor.start();

    if (trials > 0) {
        esp::test::InstantPauseClock clock; // no pause between the trials
        esp::platform::SystemRandom random;
        esp::journal::JournalWriter journal(folder, clock.now());
        // Named before its first row is reported, so the worker compares with a settled value.
        journalPath = QDir::cleanPath(QFileInfo(journal.path()).absoluteFilePath());
        QObject::connect(
            &journal, &esp::journal::JournalWriter::rowsWritten, &journal,
            [&](qint64 rows) { delays.written(rows); }, Qt::DirectConnection);
        const QString runId =
            QStringLiteral("%1").arg(QCoreApplication::applicationPid(), 32, 16, QLatin1Char('0'));
        esp::run::RunModel model(clock, random, &journal, runId);
        model.depositTo(depositor);
        for (int trial = 0; trial < trials; ++trial) {
            esp::test::playTrial(model.engine(), trial % 3 == 0 ? esp::trial::Response::Cross
                                                                : esp::trial::Response::Circle);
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
    return 0;
}
