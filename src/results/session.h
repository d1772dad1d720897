#pragma once

#include <QString>

namespace esp::results {

// The values every window shares, all about the results file. Created empty at start-up; live
// as long as the program.
struct Session {
    // Name of the results file; follows the trial window's file-name box.
    QString resultsPath;
    // The file the last successful "記録する" of this run wrote; empty when none has been written
    // (no save yet, or the last save had no file name). "次" appends only to this file and the
    // graph window reads it: the name box may hold a name that was never written, and a details
    // line must never land in a file without its results line.
    QString savedPath;
    // "○"/"×" of every trial scored since start-up, oldest first. Scoring appends; the graph
    // window may adopt or replace it.
    QString markHistory;
};

} // namespace esp::results
