/*
 * Converts twips into pixels at a given DPI, rounding each value separately.
 */
#include "platform/twips.h"

namespace esp::platform {

int twipsToPixels(int twips, qreal dpi) {
    // For example, 720 twips at 96 DPI gives 48 pixels.
    return qRound(twips * dpi / kTwipsPerInch);
}

QRect twipsToPixels(const QRect& twips, qreal dpi) {
    return {twipsToPixels(twips.left(), dpi), twipsToPixels(twips.top(), dpi),
            twipsToPixels(twips.width(), dpi), twipsToPixels(twips.height(), dpi)};
}

} // namespace esp::platform
