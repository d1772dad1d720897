#pragma once

#include "analyze/records.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace esp::analyze {

// One file to analyse, as named on the command line or found in a named folder.
struct Input {
    QString path;
    // Found by walking a folder: a file there that is neither a results file nor a trial log
    // is passed over in silence rather than listed as unreadable.
    bool fromFolder = false;
    // Set when the input could not even be listed (a folder that cannot be read): the reason.
    QString problem;
};

// What a folder walk passed over, and why. Hidden names start with "."; editor backups end in
// "~", are "#name#" or end in ".swp"; the program's own leftover temporaries are
// ".name.esp-PID-RANDOM.tmp".
struct Skipped {
    int hidden = 0;
    int backups = 0;
    int temporaries = 0;
    // Links to folders not followed: all of them, as they can make loops; with --all, those to a
    // folder read already (a loop, or a second way in).
    int linkedFolders = 0;
    bool linksFollowed = false; // --all
    int total() const { return hidden + backups + temporaries + linkedFolders; }
};

enum class NameKind { Plain, Hidden, Backup, Temporary };
NameKind nameKind(const QString& name);

struct InputList {
    std::vector<Input> inputs;
    Skipped skipped;
};

// Files named directly stay in the order given; a folder stands for every file below it, in
// path order, less the names above unless `all`, which also follows links to folders. Names that
// exist as neither are kept, so that their reason gets listed; so is each folder that cannot be
// read.
InputList expandInputs(const QStringList& paths, bool all = false);

// Reads one file whole, a piece at a time: a trial journal when it starts with the journal's
// header, otherwise a results file.
struct ReadOptions {
    bool skipBadRows = false;
    bool keepWalk = false;
};
FileRecord readRecord(const Input& input, const ReadOptions& options = {});

class FileSource;
// A results file's record as read, judged: a file from a folder that does not look like a
// results file is not recognised; one without trials gets its reason; a cut one a note.
FileRecord classifyResults(FileRecord record, const Input& input, const FileSource& source);

} // namespace esp::analyze
