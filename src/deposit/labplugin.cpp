// The lab client library (esptest-lab): the depositor and libpq behind the LabClient interface,
// which the program opens only when a run deposits.

#include "deposit/depositor.h"
#include "deposit/labclient.h"
#include "deposit/pgconnection.h"

#include <QObject>

namespace esp::deposit {

class LabPlugin final : public QObject, public LabClient {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ESP_LAB_CLIENT_IID)
    Q_INTERFACES(esp::deposit::LabClient)

public:
    AddressCheck checkAddress(const QString& server) const override {
        const auto settings = addressSettings(server);
        if (!settings)
            return AddressCheck::Unreadable;
        return settings->contains("password") ? AddressCheck::HoldsPassword : AddressCheck::Usable;
    }

    std::unique_ptr<StationDeposit> depositor(DepositOptions options) const override {
        return std::make_unique<Depositor>(std::move(options));
    }
};

} // namespace esp::deposit

#include "labplugin.moc"
