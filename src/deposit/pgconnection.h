#pragma once

#include "deposit/problem.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <libpq-fe.h>

namespace esp::deposit {

// The settings a libpq connection string or URI holds (those with a value), by keyword, as
// libpq itself reads them; nothing when libpq cannot read it.
std::optional<QMap<QByteArray, QString>> addressSettings(const QString& server);

// One connection to a PostgreSQL server through libpq, used without ever blocking: every wait
// is on the socket with a deadline, and ends early when `stop` is set, so a server that takes
// the connection and then never answers costs a deadline, not a hung thread. libpq alone reads
// the connection string or URI, the service file, the password file and the TLS settings.
class PgConnection {
public:
    using Milliseconds = std::chrono::milliseconds;

    // What went wrong, classified; `detail` is libpq's or the server's words with any password
    // the connection used taken out.
    struct Failure {
        Problem problem = Problem::Other;
        QString detail;
        QByteArray sqlstate;       // the server's code, when it gave one
        bool lost = false;         // the connection is closed
        std::size_t statement = 0; // in a pipeline, the statement that failed
    };

    struct Param {
        std::optional<QByteArray> value; // nothing: SQL NULL
        bool binary = false;             // sent as raw bytes (bytea), not as text
    };
    struct Statement {
        QByteArray sql;
        std::vector<Param> params;
    };

    // One row of a result, its columns asked for in binary.
    class Row {
    public:
        explicit Row(const PGresult* result, int row = 0) : m_result(result), m_row(row) {}
        bool isNull(int column) const;
        QByteArray bytes(int column) const;
        QString text(int column) const { return QString::fromUtf8(bytes(column)); }

    private:
        const PGresult* m_result;
        int m_row;
    };

    explicit PgConnection(const std::atomic_bool* stop = nullptr) : m_stop(stop) {}
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Connects to `server` (a libpq connection string, URI or service=NAME).
    std::optional<Failure> open(const QString& server, Milliseconds timeout);
    void close();
    bool isOpen() const { return m_conn != nullptr; }

    // Sends all statements in one pipeline and reads every answer. `affected` gets each
    // statement's row count. The first failure is returned; the statements after it are not run.
    std::optional<Failure> pipeline(const std::vector<Statement>& statements, Milliseconds timeout,
                                    std::vector<qint64>* affected = nullptr);

    // Runs a query whose result is read in binary, handing each row to `row` as it arrives.
    std::optional<Failure> query(const Statement& statement, Milliseconds timeout,
                                 const std::function<void(const Row&)>& row);

    // Runs a script of statements without parameters.
    std::optional<Failure> script(const QByteArray& sql, Milliseconds timeout);

    // The role the connection logged in as.
    QString user() const;

private:
    using Deadline = std::chrono::steady_clock::time_point;

    bool waitSocket(bool forRead, bool forWrite, Deadline deadline);
    std::optional<Failure> flush(Deadline deadline);
    std::optional<Failure> awaitResult(Deadline deadline);
    std::optional<Failure> takeResults(Milliseconds timeout,
                                       const std::function<bool(PGresult*)>& take);
    Failure connectionFailure(Problem fallback);
    Failure resultFailure(const PGresult* result);
    Failure lostOrTimedOut(Deadline deadline);
    QString clean(QString text) const;

    PGconn* m_conn = nullptr;
    QString m_password; // the one the connection used, so that no message ever shows it
    const std::atomic_bool* m_stop;
};

// The problem a server's SQLSTATE stands for, while connecting or after.
Problem problemForSqlState(const QByteArray& sqlstate, bool connecting);

} // namespace esp::deposit
