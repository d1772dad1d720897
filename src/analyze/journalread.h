#pragma once

#include "analyze/records.h"

#include <QByteArrayView>

#include <vector>

namespace esp::analyze {

class FileSource;

struct JournalOptions {
    // Leaves out the rows that cannot be read (saying which) instead of refusing the journal.
    bool skipBadRows = false;
    bool keepWalk = false;
    // Results files to look for inside the journal by their trials; may be null.
    const AnchorTable* anchors = nullptr;
    // The counts of first trials whose hash the record keeps (prefixHashes).
    std::vector<qint64> probes;
};

// True when `first` (a file's first bytes) opens with a trial journal's header, of any format,
// after an optional UTF-8 byte order mark; or with a line that names most of a journal's first
// columns, a journal whose header was damaged.
bool isTrialJournal(QByteArrayView first);

// Reads a journal from its source a piece at a time, through the journal's own reader; memory
// does not grow with its length.
FileRecord readJournal(FileSource& source, const JournalOptions& options);

// The same for a journal's bytes in memory.
FileRecord parseTrialLog(QByteArrayView bytes, const JournalOptions& options = {});

} // namespace esp::analyze
