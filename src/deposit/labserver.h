#pragma once

#include "deposit/problem.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace esp::deposit {

// The lab server seen from the analysis side: its schema put in place, every run read back as the
// journal its station wrote, and local journals compared with it.

// The schema's SQL, as kept in the repository (src/deposit/schema.sql).
QByteArray schemaSql();

// Whether a command-line argument names a server rather than a file: a postgresql:// or
// postgres:// URI, or a libpq connection string such as "service=lab" or "host=... dbname=...",
// when no file of that name exists.
bool isServerAddress(const QString& argument);

// Whether a connection string or URI carries a password itself. Passwords belong in libpq's own
// places (~/.pgpass or on Windows %APPDATA%\postgresql\pgpass.conf, PGPASSFILE, the service
// file), never on a command line or in a plan.
bool addressHoldsPassword(const QString& server);

// Whether a command-line argument that is no file looks like an address with a password in it,
// even one libpq cannot read ("password=", or a URI's "user:secret@"): refused without being
// shown anywhere.
bool mentionsPassword(const QString& argument);

// The one message for an address that holds a password (it never repeats the address).
QString passwordInAddressMessage();

struct ServerResult {
    bool ok = false;
    Problem problem = Problem::None;
    QString message; // Japanese (problemMessage), when not ok; when ok, a note if any
};

// The schema's version as it marks the server ("esptest lab server, schema N").
QString schemaVersion();

// Applies the schema to `server` as a superuser, who alone may: applying it again changes
// nothing. Any other role (the lab's administrator) only learns whether this version is in
// place: ok with a note when it is, NoRights when a superuser must apply it.
ServerResult initServer(const QString& server,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60));

// One run as the server holds it.
struct ServerRun {
    QString runId;
    QString station;   // the role that deposited it
    QDateTime started; // the run row's time (invalid if it cannot be read)
    qint64 rows = 0;
    QByteArray header;
    std::vector<QByteArray> lines; // rows 1..rows, without CR LF
    // The journal's bytes exactly as the station wrote them: header and rows, CR LF after each.
    QByteArray journal() const;
    // A name for it as a file, its start and its whole run id, so that no two runs share one:
    // "trials-20261214-100000-0123456789abcdef0123456789abcdef.csv".
    QString fileName() const;
};

struct ServerRuns : ServerResult {
    std::vector<ServerRun> runs; // in the order they were run, then by run id
};

// Reads every run the address's role may read: a station its own, the auditor all. `timeout` is
// the longest silence from the server.
ServerRuns fetchRuns(const QString& server,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Server runs written out as journal files under `folder`, one folder per station (its name
// percent-encoded, so that two stations never share one), each file created new.
struct ExportedRun {
    QString runId;
    QString station;
    QString path; // the file written, when ok
    bool ok = false;
    QString reason; // Japanese, when not ok
};
std::vector<ExportedRun> exportRuns(const std::vector<ServerRun>& runs, const QString& folder);

// A local journal read for comparison.
struct LocalJournal {
    QString path;
    bool ok = false;
    QString reason; // Japanese, when not ok
    QString runId;
    QByteArray header;
    std::vector<QByteArray> lines;
    std::vector<qint64> fileLines; // the file line each row starts on
};
LocalJournal readLocalJournal(const QString& path);

// Journal files named directly, and those found below named folders (files there that are not
// journals with run ids are passed over).
std::vector<LocalJournal> readLocalJournals(const QStringList& paths);

// One way a local journal and the server disagree.
struct Difference {
    enum class Kind {
        Unreadable,      // a named file that is not a journal with a run id
        HeaderEdited,    // the header line differs
        Edited,          // rows present on both sides with other bytes
        MissingOnServer, // rows only the local journal has (not yet sent, or added later)
        MissingLocally,  // rows only the server has, inside the journal (removed locally)
        CutAtEnd,        // the local journal stops before the server's last rows
        RunOnlyOnServer, // a whole run the address can read that no local journal holds
    };
    Kind kind = Kind::Edited;
    QString path; // the local journal (empty for RunOnlyOnServer)
    QString runId;
    qint64 firstRow = 0; // row positions, 1 = first row after the header
    qint64 lastRow = 0;
    qint64 firstLine = 0; // the local file's lines, where there are local rows; 0 otherwise
    QString station;      // for RunOnlyOnServer
    QString reason;       // for Unreadable
};

struct Comparison : ServerResult {
    std::vector<Difference> differences;
    QStringList agreeing; // local journals exactly as the server holds them
    bool agrees() const { return ok && differences.empty(); }
};

// Compares local journals with the server's runs. Every server run that no local journal holds
// is listed: with a station's address the server gives that station's runs alone, so a journal
// deleted whole shows up; with the auditor's, every station's runs are compared.
Comparison compareJournals(const std::vector<LocalJournal>& local,
                           const std::vector<ServerRun>& server);

// The same against a server.
Comparison compareWithServer(const QString& server, const QStringList& paths,
                             std::chrono::milliseconds timeout = std::chrono::seconds(60));

// One line describing a difference, Japanese then English.
QString describe(const Difference& difference);

// esptest-analyze's server commands: `--init-server URL` and `--compare URL JOURNALS...`.
// `arguments` are the program's arguments after its name. Returns the exit status, or nothing
// when the arguments are not one of these commands. --compare exits 0 when every journal agrees
// with the server, 1 when anything differs or the server cannot be read, 2 on a usage error (an
// address holding a password among them).
std::optional<int> runServerCommand(const QStringList& arguments, std::FILE* out, std::FILE* err);

} // namespace esp::deposit
