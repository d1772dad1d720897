#pragma once

#include <QString>

#include <optional>

namespace esp::stats {

// The side of chance a hypothesis looks at, fixed before any data are seen: hits above chance
// (the usual one), below it, or either way. Every figure that has a side takes it from here, never
// from the score.
enum class Direction { Above, Below, TwoSided };

QString directionKey(Direction direction); // "above", "below", "two-sided"
std::optional<Direction> directionFromKey(const QString& key);
QString sideText(Direction direction); // 「上側」「下側」「両側」

} // namespace esp::stats
