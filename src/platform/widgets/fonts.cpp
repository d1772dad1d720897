#include "platform/widgets/fonts.h"

#include <QStringList>

namespace esp::platform {

void installFontSubstitutes() {
    // Substitutes are tried only when the family itself is missing, so they are set without
    // asking: asking would set up the whole font database before the first window needs it.
    QFont::insertSubstitutions(kFormFamily, QStringList{QStringLiteral("IPAPGothic"),
                                                        QStringLiteral("IPAexGothic"),
                                                        QStringLiteral("Noto Sans CJK JP")});
}

QFont formFont(qreal pointSize) {
    QFont font(kFormFamily);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace esp::platform
