/*
 * Plugin entry point: address checks go to depositAddressFault, and each depositor call makes a
 * new, unstarted Depositor from the given options.
 */
#include "deposit/labplugin.h"

#include "deposit/depositor.h"

namespace esp::deposit {

AddressFault LabPlugin::checkAddress(const QString& server) const {
    return depositAddressFault(server);
}

std::unique_ptr<StationDeposit> LabPlugin::depositor(DepositOptions options) const {
    return std::make_unique<Depositor>(std::move(options));
}

} // namespace esp::deposit
