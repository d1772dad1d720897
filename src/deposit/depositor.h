#pragma once

#include "deposit/labclient.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace esp::deposit {

// Deposits journal rows to a lab server from a worker thread. The journal is the outbox: rows
// are read back from the journal files once the writer reports them on disk (never a row it is
// still writing, even one already in the file; an earlier run's journal is flushed to disk
// before its rows are read), sent in order, and count as deposited once the server has
// committed them. How far each journal went is recorded in
// `recordFolder` after every commit, so the next start sends first whatever earlier runs left
// (rows sent twice after a crash are stored once: the server passes over a row it already holds
// with the same bytes). A server that is down, refuses, or never answers only makes rows wait.
class Depositor final : public QObject, public StationDeposit {
    Q_OBJECT
public:
    explicit Depositor(DepositOptions options, QObject* parent = nullptr);
    // Stops the worker: it gives up what it is waiting for within a twentieth of a second (a
    // host name still being looked up can take longer); unsent rows stay for the next start.
    ~Depositor() override;
    Depositor(const Depositor&) = delete;
    Depositor& operator=(const Depositor&) = delete;

    void start() override;

    void rowsWritten(const QString& journal, qint64 rows) override;
    DepositStatus status() const override;
    void watchStatus(QObject* context, std::function<void()> changed) override;

    // Waits until no row waits (earlier runs' journals looked at too) or `timeout` passes; true
    // when none waits. For programs without windows and for tests; never for a window.
    bool waitUntilDeposited(std::chrono::milliseconds timeout) const;

    // The server's address without any password: what the records are kept under.
    QString serverKey() const;

signals:
    // The status changed; read it with status(). Emitted from the thread that changed it (the
    // caller's or the worker's): connect with the default or a queued connection.
    void statusChanged();

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace esp::deposit
