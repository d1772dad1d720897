#pragma once

#include "deposit/labclient.h"

#include <QObject>

namespace esp::deposit {

// The lab client library (esptest-lab): the depositor and libpq behind the LabClient interface,
// which the program opens only when a run deposits.
class LabPlugin final : public QObject, public LabClient {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ESP_LAB_CLIENT_IID)
    Q_INTERFACES(esp::deposit::LabClient)

public:
    AddressFault checkAddress(const QString& server) const override;
    std::unique_ptr<StationDeposit> depositor(DepositOptions options) const override;
};

} // namespace esp::deposit
