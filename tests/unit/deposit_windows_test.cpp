// The depositor on Windows, where it waits on libpq's socket with WSAPoll: a server that takes the
// connection and never answers holds up no trial, closing does not wait for it, and with a short
// deadline the station hears of it while the rows wait. (On Linux, tests/deposit/tst_labserver.cpp
// does the same beside a real server.) Built only for Windows.

#include "deposit/depositor.h"
#include "support/silentserver.h"
#include "support/stationjournal.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

using esp::deposit::DepositOptions;
using esp::deposit::Depositor;
using esp::deposit::Problem;
using namespace std::chrono_literals;

namespace {

// Waits for `condition`, looking every 20 ms, for at most `limit` (a bound for a hang).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

TEST(DepositWindows, ServerThatNeverAnswersHoldsUpNothing) {
    esp::test::SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DepositOptions options;
    options.server =
        QStringLiteral("host=127.0.0.1 port=%1 dbname=esptest user=windows01").arg(silent.port());
    options.recordFolder = dir.filePath(QStringLiteral("records"));
    options.connectTimeout = 120s; // far longer than the test: the worker stays in its wait
    options.firstRetry = 100ms;
    options.lastRetry = 400ms;
    auto depositor = std::make_unique<Depositor>(options);
    depositor->start();
    esp::test::StationJournal journal(dir.filePath(QStringLiteral("station")), *depositor);
    ASSERT_TRUE(journal.trials(10));
    ASSERT_TRUE(eventually([&] { return silent.accepted() == 1 && silent.received() > 0; }));

    // The worker waits on a connection that never answers; the trials go on.
    ASSERT_TRUE(journal.trials(200));
    EXPECT_EQ(depositor->status().waiting, 211);

    // Closing does not wait for the server.
    const auto before = std::chrono::steady_clock::now();
    depositor.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);

    // With a short deadline the station hears of it, and the rows still wait.
    options.connectTimeout = 300ms;
    Depositor again(options);
    again.start();
    again.rowsWritten(journal.path(), journal.rows());
    ASSERT_TRUE(eventually([&] { return again.status().problem == Problem::NoAnswer; }));
    EXPECT_EQ(again.status().waiting, 211);
}
