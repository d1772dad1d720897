#pragma once

#include <QString>

namespace esp::deposit {

// A deposit address (esptest --deposit, a plan's "deposit") is checked before the first trial, so
// that a study never starts towards a server it could not reach or with a password written where
// others can read it.
enum class AddressFault {
    None,
    Unreadable,    // libpq cannot read it as a connection string or URI
    HoldsPassword, // it carries a password: one on a command line is seen by every user of the
                   // computer, one in a plan travels with it
};

// What is wrong with `server`, as libpq reads it (PQconninfoParse). In the libpq half
// (esp_deposit): esptest asks its lab client library (LabClient::checkAddress).
AddressFault depositAddressFault(const QString& server);

// The fault in Japanese, with what to do instead. The address itself is never repeated: a string
// libpq cannot read may still hold a password.
QString addressFaultText(AddressFault fault);

} // namespace esp::deposit
