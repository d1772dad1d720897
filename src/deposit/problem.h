#pragma once

#include <QString>

namespace esp::deposit {

// Why rows are not reaching the lab server, or why a server command failed. Each has one
// Japanese message (problemMessage).
enum class Problem {
    None,
    BadAddress,    // the connection string or URI does not parse
    Unreachable,   // no connection: server down, connection refused, unknown name, TLS refused
    NoAnswer,      // the server took the connection but did not answer in time
    NoPassword,    // the server asks for a password and libpq found none
    WrongPassword, // the server refused the password (or knows no such user)
    NotAllowed,    // the server lets no connection in from here for this user (pg_hba.conf)
    NoDatabase,    // the database named does not exist
    NoInsertRight, // the role may not add rows (no USAGE on the schema or no INSERT)
    MissingSchema, // the deposit tables are not there (esptest-analyze --init-server)
    RowRefused,    // the server refused a row: it does not continue its run as stored, another
                   // row is stored in its place, or another station's role began the run
    LocalJournal,  // a journal on this computer cannot be read or is not one that can be sent
    NoRights,      // a server command lacks a right it needs (applying the schema, reading rows)
    Other,         // anything else the server said
};

// The cause in one Japanese sentence, for a server command (esptest-analyze). `detail` is the
// server's or libpq's own words, or for RowRefused and LocalJournal the journal and row (and for
// RowRefused why); it is
// added where it helps. A password never reaches these functions: libpq's words are cleaned of it
// first.
QString problemMessage(Problem problem, const QString& detail = {});

// The one message a station's experimenter sees: the cause, then that the trials are kept here
// and what becomes of them.
QString stationMessage(Problem problem, const QString& detail = {});

// The password file libpq reads on this system when PGPASSFILE names none, as a user would write
// it: ~/.pgpass, on Windows %APPDATA%\postgresql\pgpass.conf.
QString passwordFile();

} // namespace esp::deposit
