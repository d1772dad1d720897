#pragma once

#include <QString>

namespace esp::results {

// The two values every window shares, both about the results file. Created empty at start-up;
// live as long as the program.
struct Session {
    // Name of the results file; follows the trial window's file-name box.
    QString resultsPath;
    // "○"/"×" of every trial scored since start-up, oldest first. Scoring appends; the graph
    // window may adopt or replace it.
    QString markHistory;
};

} // namespace esp::results
