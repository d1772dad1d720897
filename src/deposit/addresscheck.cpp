// Checking a deposit address needs libpq: this half is in the lab client library and the analyzer,
// the words (address.cpp) wherever the address is refused.

#include "deposit/address.h"

#include "deposit/pgconnection.h"

namespace esp::deposit {

AddressFault depositAddressFault(const QString& server) {
    const auto settings = addressSettings(server);
    if (!settings)
        return AddressFault::Unreadable;
    return settings->contains("password") ? AddressFault::HoldsPassword : AddressFault::None;
}

} // namespace esp::deposit
