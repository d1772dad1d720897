#pragma once

#include "analyze/figures.h"
#include "analyze/inputs.h"

#include <optional>
#include <vector>

namespace esp::analyze {

// One file's outcome: its record as read, and the figures of its score when it could be read.
struct FileAnalysis {
    QString path;
    FileRecord record;
    Figures figures; // all trials and hits of the record; untouched when !record.ok
};

// Every trial of every readable file taken as one run, and Stouffer's combination of the files.
struct Pooled {
    Figures figures;
    Combined stouffer;
};

struct Analysis {
    std::vector<FileAnalysis> files; // in input order, unrecognised folder files left out
    std::optional<Pooled> pooled;    // absent when no file could be read
    int analysedCount() const;
};

// Hits among the marks: each "○".
qint64 hitsIn(QStringView marks);

// Reads and analyses every input on `threads` threads (0: one per core) and pools the result.
// Each file is read and worked out on its own, so the threads share nothing but the list.
Analysis analyzeFiles(const std::vector<Input>& inputs, int threads = 0);

// The pooled figures of files already analysed.
std::optional<Pooled> poolFiles(const std::vector<FileAnalysis>& files);

} // namespace esp::analyze
