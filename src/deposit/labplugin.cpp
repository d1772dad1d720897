#include "deposit/labplugin.h"

#include "deposit/depositor.h"
#include "deposit/pgconnection.h"

namespace esp::deposit {

AddressCheck LabPlugin::checkAddress(const QString& server) const {
    const auto settings = addressSettings(server);
    if (!settings)
        return AddressCheck::Unreadable;
    return settings->contains("password") ? AddressCheck::HoldsPassword : AddressCheck::Usable;
}

std::unique_ptr<StationDeposit> LabPlugin::depositor(DepositOptions options) const {
    return std::make_unique<Depositor>(std::move(options));
}

} // namespace esp::deposit
