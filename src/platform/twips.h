#pragma once

#include <QRect>

namespace esp::platform {

constexpr int kTwipsPerInch = 1440;

int twipsToPixels(int twips, qreal dpi);
// A rectangle given in twips (left, top, width, height) in pixels at the given DPI.
QRect twipsToPixels(const QRect& twips, qreal dpi);

} // namespace esp::platform
