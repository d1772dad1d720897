#include "results/resultsreader.h"

namespace esp::results {

platform::FileContents readResultsFile(const QString& path) {
    return platform::readFile(path, kMaxResultsFileBytes);
}

} // namespace esp::results
