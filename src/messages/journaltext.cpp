/*
 * Gives the Japanese sentence for why a journal cannot be read from a line on, chosen by the
 * fault's kind. `Kind::None` gives an empty string.
 */
#include "messages/journaltext.h"

namespace esp::messages {

QString journalFaultText(const journal::ReadFault& fault) {
    using Kind = journal::ReadFault::Kind;
    switch (fault.kind) {
    case Kind::None:
        return {};
    case Kind::Empty:
        return QStringLiteral("見出し行がありません。");
    case Kind::UnknownFormat: {
        // Only the first 40 bytes of the found header cell are shown, so a long cell cannot swamp
        // the message.
        const QString found = QString::fromUtf8(fault.found.left(40));
        const QString expected = QString::fromUtf8(fault.expected);
        QString what;
        // An empty `found` means the expected column is absent. An empty `expected` means a column
        // beyond the known format. Otherwise both are shown.
        if (fault.found.isEmpty())
            what = QStringLiteral("見出しの %1 列目「%2」がありません")
                       .arg(fault.column)
                       .arg(expected);
        else if (fault.expected.isEmpty())
            what = QStringLiteral("見出しに知らない %1 列目「%2」があります")
                       .arg(fault.column)
                       .arg(found);
        else
            what = QStringLiteral("見出しの %1 列目が「%2」です（「%3」のはずです）")
                       .arg(fault.column)
                       .arg(found, expected);
        return what +
               QStringLiteral("。このプログラムの書いたどの形式でもない、知らない形式です。");
    }
    case Kind::StrayQuote:
        return QStringLiteral("引用符（\"）の使い方が、このプログラムの書くものと違います。");
    case Kind::LoneCarriageReturn:
        return QStringLiteral("LF のない CR だけの行末があります（このプログラムの行末は CR LF "
                              "です）。");
    case Kind::Nul:
        return QStringLiteral("NUL のバイトがあります。");
    case Kind::TooLong:
        return QStringLiteral("このプログラムが書くどの行よりも長い行です。");
    case Kind::OpenQuote:
        return QStringLiteral("引用符（\"）で始まった項目が閉じていません。");
    }
    return {};
}

} // namespace esp::messages
