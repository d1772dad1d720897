#pragma once

#include "results/resultsformat.h"

#include <QString>

namespace esp::platform {
class Prompts;
}

namespace esp::results {

// Writing the results file, with every question and failure put to the user.
//
// An empty path writes nothing and succeeds: the program then simply goes on without a file.
// Nothing is written when a value holds characters the file's code page cannot hold; the
// message names them and their box. Failures name the file and the reason.

// Replaces the file with a new results line, after asking before overwriting an existing
// file. True when the file was written (or the path is empty); false when the user declined
// or the write failed, in which case any earlier file is left exactly as it was.
bool saveResults(const QString& path, const ResultsValues& values, platform::Prompts& prompts);

// Appends a details line. True when it was appended (or the path is empty).
bool appendDetails(const QString& path, const DetailsValues& values, platform::Prompts& prompts);

} // namespace esp::results
