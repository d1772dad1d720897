#include "platform/widgets/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace esp::platform {

void installFontSubstitutes() {
    if (QFontDatabase::hasFamily(kFormFamily))
        return;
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
