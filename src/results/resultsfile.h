#pragma once

#include "results/resultsformat.h"
#include "results/resultswrite.h"

#include <QString>

namespace esp::results {

// Writing the results file. Nothing here asks or tells the user anything: each call returns what
// came of it, and the windows say it.
//
// An empty path writes nothing and succeeds: the program then simply goes on without a file.
// Nothing is written when a value holds characters the file's code page cannot hold; the outcome
// names them and their box.

// Replaces the file with a new results line. An existing file is replaced only when `overwrite`
// allows it: otherwise the outcome is Exists, after every check that could refuse the save, so
// that the user is asked only about a save that can succeed. On any failure an earlier file is
// left exactly as it was.
ResultsWrite saveResults(const QString& path, const ResultsValues& values, Overwrite overwrite);

// Appends a details line.
ResultsWrite appendDetails(const QString& path, const DetailsValues& values);

} // namespace esp::results
