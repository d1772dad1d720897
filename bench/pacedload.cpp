// A paced load on one lab server: N headless stations (tests/deposit/station_driver), each under
// a role of its own, each playing one trial every EVERY milliseconds, T trials, all at once
// against one PostgreSQL server of this program's own (scripts/lab-server.sh). Every row must
// arrive once and every station's journals must agree with what its address reads. Prints the
// rows per second, the median, 99th percentile and largest delay from the trial to the server's
// commit over every row (and of it, the station's own part until its journal had the row on
// disk), the server's connections and the load average while it ran.
//
// Usage: pacedload [STATIONS [TRIALS [EVERY_MS]]]     (default 200 stations, 60 trials, 1000 ms)
//        ESP_STATION_DRIVER=PATH runs another build of the station driver.
// Exits 0 when every row arrived once and every journal agrees, 1 otherwise. The goal (the 99th
// percentile at most 100 ms) is printed, not enforced: a busy machine makes it a measurement.

#include "deposit/labserver.h"
#include "deposit/pgconnection.h"
#include "support/labserver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1.0;
}

// The connections the server has to the deposit database now (this one included).
qint64 connections(esp::deposit::PgConnection& connection) {
    qint64 count = -1;
    const auto failure = connection.query(
        {"SELECT count(*)::text FROM pg_stat_activity WHERE datname = 'esptest'", {}},
        std::chrono::seconds(10),
        [&](const esp::deposit::PgConnection::Row& row) { count = row.text(0).toLongLong(); });
    return failure ? -1 : count;
}

double percentile(const std::vector<qint64>& sorted, double q) {
    return sorted.empty()
               ? 0.0
               : static_cast<double>(
                     sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))]) /
                     1000.0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int stations = arguments.size() > 1 ? arguments[1].toInt() : 200;
    const int trials = arguments.size() > 2 ? arguments[2].toInt() : 60;
    const int every = arguments.size() > 3 ? arguments[3].toInt() : 1000;
    if (stations < 1 || trials < 1 || every < 1 || arguments.size() > 4) {
        std::fputs("usage: pacedload [STATIONS [TRIALS [EVERY_MS]]]\n", stderr);
        return 2;
    }
    // Two pipes a station: more than the usual 1,024 descriptors for a few hundred.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    std::printf("before: load average %.2f\n", loadAverage());
    esp::test::LabServer lab(false, stations + 50);
    if (!lab.running()) {
        std::fprintf(stderr, "no lab server:\n%s\n", qPrintable(lab.output()));
        return 1;
    }
    QTemporaryDir dir;
    QStringList addresses;
    QStringList folders;
    for (int i = 0; i < stations; ++i) {
        addresses << lab.addStation(QStringLiteral("paced%1").arg(i, 3, 10, QLatin1Char('0')));
        folders << dir.filePath(QStringLiteral("station-%1").arg(i));
        if (addresses.back().isEmpty()) {
            std::fprintf(stderr, "cannot add a station:\n%s\n", qPrintable(lab.output()));
            return 1;
        }
    }
    esp::deposit::PgConnection watcher;
    if (const auto failure = watcher.open(lab.auditorUrl(), std::chrono::seconds(30))) {
        std::fprintf(stderr, "cannot watch the server: %s\n", qPrintable(failure->detail));
        return 1;
    }

    // Another build of the station may be measured against this one.
    const QString driverPath =
        qEnvironmentVariable("ESP_STATION_DRIVER", QStringLiteral(ESP_STATION_DRIVER));
    // The stations start one after another across one interval, as people press Start when they
    // are ready rather than in the same millisecond.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> drivers;
    for (int i = 0; i < stations; ++i) {
        auto driver = std::make_unique<QProcess>();
        driver->setStandardInputFile(QProcess::nullDevice());
        driver->setStandardErrorFile(folders[i] + QStringLiteral(".err"));
        driver->start(driverPath,
                      {addresses[i], folders[i], QString::number(trials), QString::number(every)});
        drivers.push_back(std::move(driver));
        QThread::usleep(static_cast<unsigned long>(every) * 1000UL /
                        static_cast<unsigned long>(stations));
    }
    std::vector<double> loads;
    qint64 mostConnections = 0;
    std::vector<qint64> steadyConnections;
    std::vector<bool> finished(drivers.size(), false);
    std::size_t done = 0;
    while (done < drivers.size()) {
        loads.push_back(loadAverage());
        const qint64 now = connections(watcher);
        mostConnections = std::max(mostConnections, now);
        if (clock.elapsed() > every * 5 && clock.elapsed() < qint64{every} * (trials - 5))
            steadyConnections.push_back(now);
        const qint64 sweep = clock.elapsed();
        for (std::size_t i = 0; i < drivers.size(); ++i) {
            if (!finished[i] && drivers[i]->waitForFinished(1)) {
                finished[i] = true;
                ++done;
            }
        }
        const qint64 rest = 1000 - (clock.elapsed() - sweep);
        if (done < drivers.size() && rest > 0)
            QThread::msleep(static_cast<unsigned long>(rest));
    }
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;

    bool whole = true;
    std::vector<qint64> delays;
    std::vector<qint64> locals;
    std::vector<qint64> deposits; // each row's delay less its local part
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        QProcess& driver = *drivers[i];
        if (driver.exitStatus() != QProcess::NormalExit || driver.exitCode() != 0) {
            QFile errors(folders[static_cast<qsizetype>(i)] + QStringLiteral(".err"));
            errors.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "station %zu failed: %s\n", i, errors.readAll().constData());
            whole = false;
        }
        std::vector<qint64> mine;
        std::vector<qint64> local;
        for (const QByteArray& line : driver.readAllStandardOutput().split('\n')) {
            std::vector<qint64>* into = line.startsWith("delays_us ")  ? &mine
                                        : line.startsWith("local_us ") ? &local
                                                                       : nullptr;
            if (!into)
                continue;
            const QList<QByteArray> fields = line.split(' ');
            for (qsizetype k = 1; k < fields.size(); ++k)
                into->push_back(fields[k].toLongLong());
        }
        for (std::size_t row = 0; row < mine.size() && row < local.size(); ++row)
            deposits.push_back(mine[row] - local[row]);
        delays.insert(delays.end(), mine.begin(), mine.end());
        locals.insert(locals.end(), local.begin(), local.end());
    }
    const qint64 rows = qint64{stations} * (trials + 1);
    const qint64 held = lab.count("SELECT count(*) FROM esptest.journal_rows");
    const qint64 runs = lab.count("SELECT count(DISTINCT run_id) FROM esptest.journal_rows");
    if (held != rows || runs != stations || static_cast<qint64>(delays.size()) != rows) {
        std::fprintf(stderr, "rows: %lld written, %lld on the server in %lld runs, %zu timed\n",
                     static_cast<long long>(rows), static_cast<long long>(held),
                     static_cast<long long>(runs), delays.size());
        whole = false;
    }
    for (int i = 0; i < stations; ++i) {
        const esp::deposit::Comparison comparison =
            esp::deposit::compareWithServer(addresses[i], {folders[i]});
        if (!comparison.agrees()) {
            std::fprintf(stderr, "station %d disagrees with the server: %s\n", i,
                         comparison.differences.empty()
                             ? qPrintable(comparison.message)
                             : qPrintable(esp::deposit::describe(comparison.differences.front())));
            whole = false;
        }
    }

    std::sort(delays.begin(), delays.end());
    std::sort(locals.begin(), locals.end());
    std::sort(deposits.begin(), deposits.end());
    const auto [leastLoad, mostLoad] = std::minmax_element(loads.begin(), loads.end());
    double meanLoad = 0;
    for (const double load : loads)
        meanLoad += load / static_cast<double>(loads.size());
    std::sort(steadyConnections.begin(), steadyConnections.end());
    const qint64 steady =
        steadyConnections.empty() ? -1 : steadyConnections[steadyConnections.size() / 2];
    const double p99 = percentile(delays, 0.99);
    std::printf("paced load: %d stations x %d trials, one every %d ms (%lld rows with the run "
                "rows) in %.1f s: %.1f rows/s\n",
                stations, trials, every, static_cast<long long>(rows), seconds,
                static_cast<double>(rows) / seconds);
    std::printf("trial to commit over every row: median %.1f ms, 99th percentile %.1f ms, "
                "largest %.1f ms (goal: 99th percentile <= 100 ms: %s)\n",
                percentile(delays, 0.5), p99, percentile(delays, 1.0),
                p99 <= 100.0 ? "met" : "missed");
    std::printf("of which on the station until the journal had the row on disk: median %.1f ms, "
                "99th percentile %.1f ms, largest %.1f ms\n",
                percentile(locals, 0.5), percentile(locals, 0.99), percentile(locals, 1.0));
    std::printf("and from there to the server's commit: median %.1f ms, 99th percentile %.1f ms, "
                "largest %.1f ms\n",
                percentile(deposits, 0.5), percentile(deposits, 0.99), percentile(deposits, 1.0));
    std::printf("server connections to the database: %lld while all played (median), %lld at "
                "most (max_connections %d)\n",
                static_cast<long long>(steady), static_cast<long long>(mostConnections),
                stations + 50);
    std::printf("load average while it ran: mean %.1f, from %.1f to %.1f; after: %.2f\n", meanLoad,
                loads.empty() ? 0.0 : *leastLoad, loads.empty() ? 0.0 : *mostLoad, loadAverage());
    std::printf("every row once and every journal agreeing: %s\n", whole ? "yes" : "NO");
    std::printf("| %s | %d × %d, 1/%d ms | %.1f | %.1f | %.1f | %.1f | %.1f / %.1f | %.1f / %.1f | "
                "%lld (max "
                "%lld) | %.1f (%.1f–%.1f) |\n",
                qPrintable(QDate::currentDate().toString(Qt::ISODate)), stations, trials, every,
                static_cast<double>(rows) / seconds, percentile(delays, 0.5), p99,
                percentile(delays, 1.0), percentile(locals, 0.5), percentile(locals, 0.99),
                percentile(deposits, 0.5), percentile(deposits, 0.99),
                static_cast<long long>(steady), static_cast<long long>(mostConnections), meanLoad,
                loads.empty() ? 0.0 : *leastLoad, loads.empty() ? 0.0 : *mostLoad);
    return whole ? 0 : 1;
}
