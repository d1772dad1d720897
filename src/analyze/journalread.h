#pragma once

#include "analyze/records.h"

#include <QByteArrayView>

namespace esp::analyze {

class FileSource;

// The header of the trial journal as it first was (format 1): its first eight columns. The
// journal of today (format 2) has these first, then more.
inline constexpr char kTrialLogHeader[] =
    "trial,time,guess,target,hit,counter,shown_reaction_s,measured_reaction_ms";

struct JournalOptions {
    // Leaves out the rows that cannot be read (saying which) instead of refusing the journal.
    bool skipBadRows = false;
    bool keepWalk = false;
    // Results files to look for inside the journal by their trials; may be null.
    const AnchorTable* anchors = nullptr;
};

// True when `first` (a file's first bytes) opens with a trial journal's header, in either
// format, after an optional UTF-8 byte order mark; or with a line that names most of a journal's
// columns, a journal whose header was damaged.
bool isTrialJournal(QByteArrayView first);

// Reads a journal from its source a piece at a time; memory does not grow with its length.
FileRecord readJournal(FileSource& source, const JournalOptions& options);

// The same for a journal's bytes in memory.
FileRecord parseTrialLog(QByteArrayView bytes, const JournalOptions& options = {});

} // namespace esp::analyze
