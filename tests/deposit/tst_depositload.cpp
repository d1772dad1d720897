// Fifty headless stations, each under its own role, each playing 1,000 trials at full speed
// against one server: every row arrives once, and each station's journals agree with what its own
// address reads. Prints the time taken and the delays from the trial to the commit.

#include "deposit/labserver.h"
#include "support/labserver.h"
#include "support/qtprinters.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace esp::deposit;

TEST(DepositLoad, FiftyStationsEachRowArrivesOnce) {
    constexpr int kStations = 50;
    constexpr int kTrials = 1000;
    esp::test::LabServer server;
    ASSERT_TRUE(server.running()) << server.output().toStdString();
    QTemporaryDir dir;

    QStringList folders;
    QStringList addresses;
    for (int i = 0; i < kStations; ++i) {
        // Each station gets a role of its own, named "load00" to "load49"; an empty address means
        // the role was not made.
        addresses << server.addStation(QStringLiteral("load%1").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_FALSE(addresses.back().isEmpty()) << server.output().toStdString();
    }
    // The clock starts after enrolment, so the time printed covers only the fifty stations playing
    // and depositing at once.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> stations;
    // Every station is started before any is waited for, so all fifty run against the server
    // together.
    for (int i = 0; i < kStations; ++i) {
        folders << dir.filePath(QStringLiteral("station-%1").arg(i));
        stations.push_back(std::make_unique<QProcess>());
        stations.back()->start(QStringLiteral(ESP_STATION_DRIVER),
                               {addresses[i], folders.back(), QString::number(kTrials)});
    }
    std::vector<double> medians;
    std::vector<double> p99s;
    for (auto& station : stations) {
        ASSERT_TRUE(station->waitForFinished(900'000));
        EXPECT_EQ(station->exitCode(), 0) << station->readAllStandardError().toStdString();
        // The driver prints "delay_ms MEDIAN P99 MAX": field 1 is the median and field 2 the 99th
        // percentile. A station that deposited nothing prints no such line.
        for (const QByteArray& line : station->readAllStandardOutput().split('\n')) {
            if (!line.startsWith("delay_ms "))
                continue;
            const QList<QByteArray> figures = line.split(' ');
            medians.push_back(figures.value(1).toDouble());
            p99s.push_back(figures.value(2).toDouble());
        }
    }
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;

    // Position 1 is each run's own row, so only the trial rows are counted: 50 × 1000 = 50,000.
    EXPECT_EQ(server.count("SELECT count(*) FROM esptest.journal_rows WHERE position > 1"),
              qint64{kStations} * kTrials);
    // Each station plays exactly one run.
    EXPECT_EQ(server.count("SELECT count(DISTINCT run_id) FROM esptest.journal_rows"), kStations);
    for (int i = 0; i < kStations; ++i) {
        // A station's address reads only its own runs, so one journal agrees per folder.
        const Comparison comparison = compareWithServer(addresses[i], {folders[i]});
        ASSERT_TRUE(comparison.ok) << comparison.message.toStdString();
        for (const Difference& difference : comparison.differences)
            ADD_FAILURE() << describe(difference).toStdString();
        EXPECT_EQ(comparison.agreeing.size(), 1);
    }
    // The auditor reads every run, so all folders are compared at once.
    const Comparison all = compareWithServer(server.auditorUrl(), folders);
    EXPECT_TRUE(all.agrees());
    EXPECT_EQ(all.agreeing.size(), kStations);

    // Sorted so that medians[size / 2] is the median of the medians and p99s.back() is the largest
    // 99th percentile.
    std::sort(medians.begin(), medians.end());
    std::sort(p99s.begin(), p99s.end());
    // The run rows count here: 50 × 1001 = 50,050 rows.
    if (!medians.empty())
        std::printf("load: %d stations x %d trials (%d rows with the run rows) in %.1f s, %.0f "
                    "rows/s; per station, trial to commit: median of medians %.1f ms, "
                    "largest 99th percentile %.1f ms\n",
                    kStations, kTrials, kStations * (kTrials + 1), seconds,
                    kStations * (kTrials + 1) / seconds, medians[medians.size() / 2], p99s.back());
}
