#pragma once

#include "analyze/confirm.h"
#include "analyze/figures.h"
#include "analyze/inputs.h"

#include <optional>
#include <vector>

namespace esp::analyze {

// Why a file that was read is not counted.
enum class Fate {
    Counted,
    Unreadable, // see record.reason
    SameFile,   // the same file as another input: named twice, or a link to it
    Copy,       // the same trials as another input, or of one run a journal that another holds
    Merged,     // a results file whose trials a journal among the inputs holds
    OtherPlan,  // confirmatory analysis: not a journal of the plan's, with its chain whole
    Overlap,    // a results file whose trials are the first or the last of another's
    Disagrees,  // a journal of a run whose other journal here holds other trials
    TestRun,    // confirmatory analysis: a run under test settings (a fixed seed, a stopped clock)
};

// One file's outcome: its record as read, and the figures of its score when it could be read.
struct FileAnalysis {
    QString path;
    FileRecord record;
    Figures figures; // of the record's trials; untouched when !record.ok
    Fate fate = Fate::Unreadable;
    int sameAs = -1; // the input it duplicates, was merged into or disagrees with
    QString why;     // Japanese, for every fate but Counted and Unreadable: how it was found
};

// Every counted trial taken as one run, and Stouffer's combination of the counted files.
struct Pooled {
    Figures figures;
    Combined stouffer;
};

struct AnalysisOptions {
    Direction direction = Direction::Above;
    int threads = 0; // 0: one per core
    bool skipBadRows = false;
    bool keepWalks = false; // for the report's plots
    // Confirmatory analysis under this plan (its direction, not `direction`); null: exploratory.
    const plan::StudyPlan* plan = nullptr;
};

struct Analysis {
    Direction direction = Direction::Above;
    std::vector<FileAnalysis> files; // in input order, unrecognised folder files left out
    // Absent when no file could be counted; under a plan, the sessions its rule counts.
    std::optional<Pooled> pooled;
    std::optional<Confirmatory> confirmatory; // the plan's analysis; absent: exploratory
    Skipped skipped;
    QString threadNote; // Japanese, when fewer threads were used than asked for
    int analysedCount() const;
};

// Reads and analyses every input on up to `options.threads` threads and pools the result:
// results files first, then journals, which look for the results files' trials inside them.
// Each trial counts once: the same file named twice (or through a link), a copy of another's
// trials, a results file whose trials a journal holds, and a results file whose trials begin or
// end another's are listed but not counted. Of the journals of one run, the one whose chain holds
// counts (a copy without a chain never does), the longest where one continues the others; where
// they hold different trials none is preferred but by its chain, and the disagreement is listed.
Analysis analyzeFiles(const std::vector<Input>& inputs, const AnalysisOptions& options = {});
Analysis analyzeInputs(const InputList& list, const AnalysisOptions& options = {});

// The pooled figures of the counted files.
std::optional<Pooled> poolFiles(const std::vector<FileAnalysis>& files,
                                Direction direction = Direction::Above);

// Takes the analysis under `plan`: only journals written under it, with their chain whole, count;
// their sessions in the order run, each of exactly the plan's trials, go through its stopping
// rule; the pooled figures are those of the sessions the rule counts.
void confirmPlan(Analysis& analysis, const plan::StudyPlan& plan);

// The number of threads worth running for `files` inputs when `asked` (0: one per core).
int usefulThreads(int asked, std::size_t files);

} // namespace esp::analyze
