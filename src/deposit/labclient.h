#pragma once

#include "deposit/address.h"
#include "deposit/depositsink.h"

#include <QString>
#include <QStringList>
#include <QtPlugin>

#include <chrono>
#include <functional>
#include <memory>

namespace esp::deposit {

struct DepositOptions {
    QString server; // a libpq connection string, URI or service=NAME; libpq reads it
    // Where the record of how far each journal has been deposited is kept: one small file per
    // journal (e.g. the data folder's "deposit" folder).
    QString recordFolder;
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds answerTimeout{30'000}; // the longest silence while sending
    std::chrono::milliseconds firstRetry{1'000};     // after a failure; doubles up to lastRetry
    std::chrono::milliseconds lastRetry{30'000};
    int batchRows = 500; // rows committed together at most
    // Called on the worker thread right after the server committed rows of `journal`: how many
    // of its rows the server now holds. For measurements; may be empty.
    std::function<void(const QString& journal, qint64 rows)> committed;
};

// A station's deposit to a lab server: what the run sees of it, and starting it once the run
// watches its status.
class StationDeposit : public DepositSink {
public:
    // Starts the worker. It first takes up the journals this computer began depositing to the
    // same server earlier and did not finish, then the rows reported to it.
    virtual void start() = 0;
};

// The lab server's client. It is a library of its own (esptest-lab), because libpq brings TLS,
// Kerberos and LDAP with it: a station that never deposits never loads any of them.
class LabClient {
public:
    virtual ~LabClient() = default;
    // What is wrong with a deposit address, as libpq reads it (depositAddressFault).
    virtual AddressFault checkAddress(const QString& server) const = 0;
    // A depositor, not yet started; it must be destroyed before the program ends.
    virtual std::unique_ptr<StationDeposit> depositor(DepositOptions options) const = 0;
};

// Opening the lab client library.
struct LabClientLoading {
    LabClient* client = nullptr; // loaded: it stays loaded until the program ends
    // Not loaded: every file tried, and for each that exists, the system's own words on why it
    // would not load (e.g. a library it needs is missing). No file tried existed: the program was
    // built or installed without the lab client.
    QStringList tried;
    QStringList errors;
};

// The folders the lab client library is looked for in, first found first: the program's own
// folder (where the build puts it, and where it sits on Windows, beside its DLLs), then where the
// package installs it relative to the program. Nothing else (not the current folder, not the
// library path): a library found there could be anybody's code.
QStringList labClientFolders();

// Loads the lab client from the first of `folders` that has it.
LabClientLoading loadLabClient(const QStringList& folders = labClientFolders());

} // namespace esp::deposit

#define ESP_LAB_CLIENT_IID "org.esptest.LabClient/1"
Q_DECLARE_INTERFACE(esp::deposit::LabClient, ESP_LAB_CLIENT_IID)
