#pragma once

// A PostgreSQL server of a test's own: scripts/lab-server.sh in a temporary folder, on a free
// port of the loopback address. As root the script runs the server as an unprivileged user. It
// comes with its administrator, its auditor and one station of its own ("station01").

#include "deposit/pgconnection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace esp::test {

class LabServer {
public:
    // With `tls`, the server takes connections over TLS only and the addresses ask libpq for
    // sslmode=verify-full against the server's own authority (rootCertificate()).
    // `maxConnections` (0: the script's own) is the server's max_connections.
    explicit LabServer(bool tls = false, int maxConnections = 0)
        : m_tls(tls), m_maxConnections(maxConnections) {
        m_dir.setAutoRemove(true);
        // The server's own user must be able to come in.
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) |
                                                QFileDevice::ExeOther | QFileDevice::ReadOther |
                                                QFileDevice::ExeGroup | QFileDevice::ReadGroup);
        m_folder = m_dir.filePath(QStringLiteral("server"));
        for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
            m_port = freePort();
            m_running = run(QStringLiteral("start"));
            if (!m_running)
                QDir(m_folder).removeRecursively();
        }
        if (m_running)
            m_station = addStation(QStringLiteral("station01"));
    }

    ~LabServer() {
        if (m_running)
            stop();
    }

    LabServer(const LabServer&) = delete;
    LabServer& operator=(const LabServer&) = delete;

    bool running() const { return m_running; }
    bool stop() {
        m_running = !run(QStringLiteral("stop"));
        return !m_running;
    }
    bool start() {
        m_running = run(QStringLiteral("start"));
        return m_running;
    }

    const QString& adminUrl() const { return m_admin; }
    const QString& auditorUrl() const { return m_auditor; }
    // The server's own station.
    const QString& stationUrl() const { return m_station; }
    const QString& folder() const { return m_folder; }
    QString passfile() const { return m_folder + QStringLiteral("/pgpass"); }
    QString rootCertificate() const { return m_folder + QStringLiteral("/root.crt"); }
    int port() const { return m_port; }
    QString output() const { return m_output; }

    // An address on this server for `user` in `database`, with the password file `passfile`.
    QString url(const QString& user, const QString& database = QStringLiteral("esptest"),
                const QString& passfile = {}) const {
        const auto encoded = [](const QString& path) {
            return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
        };
        QString url = QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?passfile=%4")
                          .arg(user)
                          .arg(m_port)
                          .arg(database, encoded(passfile.isEmpty() ? this->passfile() : passfile));
        if (m_tls)
            url += QStringLiteral("&sslmode=verify-full&sslrootcert=") + encoded(rootCertificate());
        return url;
    }

    // `lab-server.sh add-station NAME`: the station's address, or empty (output() says why).
    QString addStation(const QString& name) {
        return run(QStringLiteral("add-station"), {name}) ? m_lastLine : QString();
    }

    // Runs `sql` as `user` (whose password is in the server's pgpass) in `database`; empty when it
    // went through, otherwise the server's SQLSTATE and words.
    QString as(const QString& user, const QByteArray& sql,
               const QString& database = QStringLiteral("esptest")) const {
        deposit::PgConnection connection;
        if (const auto failure = connection.open(url(user, database), std::chrono::seconds(30)))
            return QStringLiteral("connect: ") + failure->detail;
        if (const auto failure = connection.script(sql, std::chrono::seconds(60)))
            return QString::fromLatin1(failure->sqlstate) + u' ' + failure->detail;
        return {};
    }

    // Runs `sql` as the server's superuser (`lab-server.sh psql`) in `database`; empty when it
    // went through, otherwise psql's words.
    QString superuser(const QByteArray& sql,
                      const QString& database = QStringLiteral("esptest")) const {
        QProcess psql;
        psql.start(QStringLiteral("bash"), {QStringLiteral(ESP_SOURCE_DIR "/scripts/lab-server.sh"),
                                            QStringLiteral("psql"), m_folder, QStringLiteral("--"),
                                            QStringLiteral("-q"), QStringLiteral("-d"), database});
        psql.write(sql);
        psql.closeWriteChannel();
        if (!psql.waitForFinished(120'000))
            return QStringLiteral("psql did not finish");
        if (psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0)
            return {};
        return QString::fromUtf8(psql.readAllStandardError());
    }

    // The address of a superuser who logs in with a password, made on first use: the test's own,
    // for what only a superuser may do through an address (the script's superuser comes in only
    // through the socket, as the server's own system user). Empty when it could not be made.
    QString superuserUrl() {
        if (!m_superuser.isEmpty())
            return m_superuser;
        const QByteArray password = QUuid::createUuid().toByteArray(QUuid::Id128);
        if (!superuser("CREATE ROLE test_super SUPERUSER LOGIN PASSWORD '" + password + "'")
                 .isEmpty())
            return {};
        const QString passfile = m_dir.filePath(QStringLiteral("super.pgpass"));
        QFile file(passfile);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("*:" + QByteArray::number(m_port) + ":*:test_super:" + password + "\n");
        file.close();
        QFile::setPermissions(passfile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_superuser = url(QStringLiteral("test_super"), QStringLiteral("esptest"), passfile);
        return m_superuser;
    }

    // One number from a query run as the auditor, who reads every row; -1 when it fails.
    qint64 count(const QByteArray& sql) const {
        deposit::PgConnection connection;
        if (connection.open(m_auditor, std::chrono::seconds(30)))
            return -1;
        qint64 value = -1;
        // Results come in binary: the number is asked for as text.
        const auto failure = connection.query(
            {"SELECT (" + sql + ")::text", {}}, std::chrono::seconds(60),
            [&](const deposit::PgConnection::Row& row) { value = row.text(0).toLongLong(); });
        return failure ? -1 : value;
    }

private:
    // A port nobody listens on now (another program may take it before the server does: the
    // start is tried again on another).
    static int freePort() {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        int port = 0;
        if (probe >= 0 &&
            ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        if (probe >= 0)
            ::close(probe);
        return port;
    }

    bool run(const QString& action, const QStringList& arguments = {}) {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ESP_LAB_PORT"), QString::number(m_port));
        environment.insert(QStringLiteral("ESP_LAB_TLS"),
                           m_tls ? QStringLiteral("1") : QStringLiteral("0"));
        if (m_maxConnections > 0)
            environment.insert(QStringLiteral("ESP_LAB_MAX_CONNECTIONS"),
                               QString::number(m_maxConnections));
        script.setProcessEnvironment(environment);
        script.start(QStringLiteral("bash"),
                     QStringList{QStringLiteral(ESP_SOURCE_DIR "/scripts/lab-server.sh"), action}
                         << arguments << m_folder);
        if (!script.waitForFinished(300'000)) {
            script.kill();
            script.waitForFinished();
            return false;
        }
        const QString printed = QString::fromUtf8(script.readAllStandardOutput());
        m_output = printed + QString::fromUtf8(script.readAllStandardError());
        if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
            std::fprintf(stderr, "lab-server.sh %s failed:\n%s\n", qPrintable(action),
                         qPrintable(m_output));
            return false;
        }
        const QStringList lines = printed.trimmed().split(u'\n');
        m_lastLine = lines.last();
        if (action == QStringLiteral("start")) {
            // The administrator's address, then the auditor's as the last line.
            if (lines.size() < 2)
                return false;
            m_admin = lines[lines.size() - 2];
            m_auditor = lines.last();
        }
        return true;
    }

    bool m_tls;
    int m_maxConnections;
    QTemporaryDir m_dir;
    QString m_folder;
    int m_port = 0;
    bool m_running = false;
    QString m_admin;
    QString m_auditor;
    QString m_station;
    QString m_output;
    QString m_lastLine;
    QString m_superuser;
};

} // namespace esp::test
