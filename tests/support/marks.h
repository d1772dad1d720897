#pragma once

#include <QString>

namespace esp::test {

// Marks written the readable way: "o" for a hit "○", anything else for a miss "×".
inline QString marks(const QString& letters) {
    QString text;
    for (QChar c : letters)
        text += c == u'o' ? QChar(0x25CB) : QChar(0x00D7);
    return text;
}

} // namespace esp::test
