#pragma once

#include "platform/textfile.h"

#include <QString>

namespace esp::results {

// Results files are a few kilobytes; anything this large is not one.
constexpr qint64 kMaxResultsFileBytes = qint64{16} * 1024 * 1024;

// Reads a results file whole, with the limit above; on failure the reason is in Japanese.
platform::FileContents readResultsFile(const QString& path);

} // namespace esp::results
