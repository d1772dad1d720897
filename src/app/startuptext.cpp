/*
 * Japanese messages about the lab server. An empty error list means the deposit feature was not
 * built in; otherwise the load errors follow, one per line.
 */
#include "app/startuptext.h"

namespace esp::app {

QString labTitle() {
    return QStringLiteral("研究室のサーバー");
}

QString labClientMissing(const deposit::LabClientLoading& loading) {
    if (loading.errors.isEmpty())
        return QStringLiteral("この ESP テストは研究室のサーバーに預ける機能なしで"
                              "作られているので、試行をサーバーに預けられません。");
    return QStringLiteral("研究室のサーバーにつなぐ部品を読み込めないので、試行をサーバーに"
                          "預けられません。\n%1")
        .arg(loading.errors.join(u'\n'));
}

} // namespace esp::app
