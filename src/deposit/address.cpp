/*
 * Turns an address fault into its Japanese message: None gives an empty string, an unreadable
 * address gets the accepted forms, and a held password gets where to keep it instead.
 */
#include "deposit/address.h"

#include "deposit/problem.h"

namespace esp::deposit {

QString addressFaultText(AddressFault fault) {
    switch (fault) {
    case AddressFault::None:
        return {};
    case AddressFault::Unreadable:
        return QStringLiteral(
            "研究室のサーバーの接続先が読めません。postgresql://ホスト/データベース"
            " の形の URI か、service=名前 や host=… dbname=… の形の接続文字列に"
            "してください。");
    case AddressFault::HoldsPassword:
        break;
    }
    return QStringLiteral("研究室のサーバーの接続先にパスワードが書かれているので、使いません。"
                          "\nパスワードは %1（または PGPASSFILE のファイル）か、サービス"
                          "ファイルに書いてください。")
        .arg(passwordFile());
}

} // namespace esp::deposit
