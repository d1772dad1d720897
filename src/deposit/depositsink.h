#pragma once

#include "deposit/problem.h"

#include <QString>

#include <functional>

class QObject;

namespace esp::deposit {

// How the deposit to the lab server goes, as the trial window shows it.
struct DepositStatus {
    qint64 waiting = 0;   // rows written on this computer and not yet committed on the server
    qint64 deposited = 0; // rows committed since the depositor started
    // Why rows are not reaching the server; the window says it in words (stationMessage).
    Problem problem = Problem::None;
    QString detail; // the server's or libpq's own words behind it (never a password), if any
    bool operator==(const DepositStatus&) const = default;
};

// What the run's model sees of the lab server: it hands over each journal row once the row is
// on disk, and reads how the deposit goes. Passed in, never global, so that runs without a server
// and tests use their own.
class DepositSink {
public:
    virtual ~DepositSink() = default;
    // The journal at `journal` now holds `rows` whole rows after its header. Returns at once: no
    // file or network work is done on the caller's thread.
    virtual void rowsWritten(const QString& journal, qint64 rows) = 0;
    virtual DepositStatus status() const = 0;
    // From now on calls `changed` on `context`'s thread, in its turn, whenever status() may have
    // changed; no more once `context` is gone.
    virtual void watchStatus(QObject* context, std::function<void()> changed) = 0;
};

} // namespace esp::deposit
