#pragma once

#include <QFont>
#include <QString>

namespace esp::platform {

// The family every window asks for. Japanese desktops have it; elsewhere it is substituted.
inline const QString kFormFamily = QStringLiteral("ＭＳ Ｐゴシック");

// Maps the form family onto an installed proportional Japanese Gothic (IPAPGothic first), used
// when the system lacks it. Call once after the application object exists.
void installFontSubstitutes();

QFont formFont(qreal pointSize);

} // namespace esp::platform
