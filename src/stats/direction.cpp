/*
 * Maps each Direction to a fixed English key and to a Japanese side label; directionFromKey
 * inverts directionKey by trying all three values, so the two stay in step.
 */
#include "stats/direction.h"

namespace esp::stats {

QString directionKey(Direction direction) {
    switch (direction) {
    case Direction::Above:
        return QStringLiteral("above");
    case Direction::Below:
        return QStringLiteral("below");
    case Direction::TwoSided:
        break;
    }
    // TwoSided breaks out to here, as would any value outside the enum, so every call returns
    // text.
    return QStringLiteral("two-sided");
}

std::optional<Direction> directionFromKey(const QString& key) {
    for (Direction d : {Direction::Above, Direction::Below, Direction::TwoSided}) {
        if (directionKey(d) == key)
            return d;
    }
    // A key that matches none exactly, case included, gives no direction rather than a default.
    return std::nullopt;
}

QString sideText(Direction direction) {
    switch (direction) {
    case Direction::Above:
        return QStringLiteral("上側");
    case Direction::Below:
        return QStringLiteral("下側");
    case Direction::TwoSided:
        break;
    }
    return QStringLiteral("両側");
}

} // namespace esp::stats
