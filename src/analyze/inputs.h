#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace esp::analyze {

// One file to analyse, as named on the command line or found in a named folder.
struct Input {
    QString path;
    // Found by walking a folder: a file there that is neither a results file nor a trial log
    // is passed over in silence rather than listed as unreadable.
    bool fromFolder = false;
};

// Files named directly stay in the order given; a folder stands for every file below it, in
// path order. Names that exist as neither are kept, so that their reason gets listed.
std::vector<Input> expandInputs(const QStringList& paths);

enum class SourceKind { ResultsFile, TrialLog };

// What one file holds: its marks in order ("○" hit, "×" miss), and for trial logs the measured
// reaction times. `ok` false means the file was unreadable or held no trial; `reason` then says
// why, in Japanese.
struct FileRecord {
    bool ok = false;
    bool recognised = true; // false: neither a results file nor a trial log (see Input)
    SourceKind kind = SourceKind::ResultsFile;
    QString marks;
    QString reason;
    std::optional<double> meanHitReactionMs;
    std::optional<double> meanMissReactionMs;
};

// The header line of a trial log, without its byte order mark.
inline constexpr char kTrialLogHeader[] =
    "trial,time,guess,target,hit,counter,shown_reaction_s,measured_reaction_ms";

// Reads and parses one file: a trial log when it starts with the header above (after a UTF-8
// byte order mark), otherwise a results file.
FileRecord readRecord(const Input& input);

// Parses a trial log's text (UTF-8, byte order mark allowed). Its last line may have been cut
// short by a crash while being written: a last line without a line end that does not parse is
// left out. Any other line that does not parse makes the whole log unreadable.
FileRecord parseTrialLog(QByteArrayView bytes);

} // namespace esp::analyze
