/*
 * Turns the paths given on the command line into a list of inputs and reads each one into a
 * FileRecord. expandInputs keeps a path that is not a folder as it stands, and walks each folder,
 * sorting names with nameKind unless `all` is set and counting the ones it passes over in Skipped.
 * A folder place that cannot be read becomes an input that carries its problem. readRecord then
 * stops early on such a problem or on a failed open; otherwise it sends the file to the journal
 * reader when the first bytes look like a journal, and to the results reader and classifyResults
 * when they do not.
 */
#include "analyze/inputs.h"

#include "analyze/journalread.h"
#include "analyze/resultsread.h"
#include "analyze/source.h"
#include "messages/filetext.h"
#include "platform/filestream.h"

namespace esp::analyze {

namespace {

// The program's own hidden temporaries: ".<name>.esp-<pid>-<random>.tmp".
bool isOwnTemporary(const QString& name) {
    if (!name.startsWith(u'.') || !name.endsWith(QStringLiteral(".tmp")))
        return false;
    // chopped(4) drops ".tmp". For example, ".data.txt.esp-1234-a9f.tmp" leaves
    // ".data.txt.esp-1234-a9f", whose last ".esp-" tag is followed by "1234-a9f".
    const QString stem = name.chopped(4);
    const qsizetype tag = stem.lastIndexOf(QStringLiteral(".esp-"));
    // Index 0 means the stem is nothing but the tag, with no name between the dot and ".esp-", so
    // it is rejected. lastIndexOf lets a name that itself contains ".esp-" still match.
    if (tag <= 0)
        return false;
    // mid(tag + 5) skips the five characters of ".esp-". A dash inside the random part makes three
    // pieces and fails the check.
    const QStringList parts = stem.mid(tag + 5).split(u'-');
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        return false;
    for (const QChar c : parts[0]) {
        if (!c.isDigit())
            return false;
    }
    // The random part accepts only ASCII digits and lowercase letters, while the pid part accepts
    // anything QChar::isDigit accepts.
    for (const QChar c : parts[1]) {
        if (!(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z'))
            return false;
    }
    return true;
}

} // namespace

NameKind nameKind(const QString& name) {
    // Temporaries are tested first because they also start with a dot and would otherwise count as
    // Hidden.
    if (isOwnTemporary(name))
        return NameKind::Temporary;
    // The size test makes "#" and "##" plain names: an emacs-style backup needs at least one
    // character between the two hashes.
    if (name.endsWith(u'~') || name.endsWith(QStringLiteral(".swp")) ||
        (name.size() > 2 && name.startsWith(u'#') && name.endsWith(u'#')))
        return NameKind::Backup;
    if (name.startsWith(u'.'))
        return NameKind::Hidden;
    return NameKind::Plain;
}

InputList expandInputs(const QStringList& paths, bool all) {
    InputList list;
    for (const QString& path : paths) {
        // Names that do not exist are kept here too, with fromFolder false, so that reading them
        // later reports why they failed.
        if (!platform::isFolder(path)) {
            list.inputs.push_back({path, false, QString()});
            continue;
        }
        const platform::FolderWalk walk = platform::walkFolder(
            path,
            [&](const QString& name, bool) {
                // With `all`, every name is treated as Plain, so nothing is skipped or counted.
                const NameKind kind = all ? NameKind::Plain : nameKind(name);
                switch (kind) {
                case NameKind::Plain:
                    return true;
                case NameKind::Hidden:
                    ++list.skipped.hidden;
                    break;
                case NameKind::Backup:
                    ++list.skipped.backups;
                    break;
                case NameKind::Temporary:
                    ++list.skipped.temporaries;
                    break;
                }
                // Returning false tells the walk to pass the name over; the filter only counts
                // what it skips.
                return false;
            },
            all);
        list.skipped.linkedFolders += walk.linkedFolders;
        // This is set only while a folder is expanded, so a list made only of files keeps
        // linksFollowed false.
        list.skipped.linksFollowed = all;
        list.inputs.reserve(list.inputs.size() + walk.files.size() + walk.unreadable.size());
        for (const QString& file : walk.files)
            list.inputs.push_back({file, true, QString()});
        // Unreadable places of a folder come after its files, each with a problem text that
        // readRecord reports without opening anything.
        for (const platform::FolderWalk::Problem& problem : walk.unreadable)
            list.inputs.push_back({problem.path, false,
                                   QStringLiteral("フォルダを読めません: ") +
                                       messages::fileProblemText(problem.problem)});
    }
    return list;
}

FileRecord readRecord(const Input& input, const ReadOptions& options) {
    FileRecord record;
    if (!input.problem.isEmpty()) {
        record.reason = input.problem;
        return record;
    }
    FileSource source;
    if (!source.open(input.path)) {
        record.reason = source.reason();
        return record;
    }
    if (isTrialJournal(source.first()))
        return readJournal(source, {options.skipBadRows, options.keepWalk, nullptr, {}});
    return classifyResults(readResultsStream(source, options.keepWalk), input, source);
}

FileRecord classifyResults(FileRecord record, const Input& input, const FileSource& source) {
    if (!record.reason.isEmpty())
        return record; // could not be read
    const bool resultsLike = record.startsLikeResults;
    // A folder file that does not look like a results file is not recognised and gets no reason,
    // so it drops out silently instead of being listed as unreadable.
    if (input.fromFolder && !resultsLike) {
        record.recognised = false;
        return record;
    }
    // The reason for a record without trials is chosen from the most specific case down: an empty
    // file, a results file cut before its marks, a results file without marks, and finally
    // anything else.
    if (record.trials == 0) {
        if (source.first().isEmpty())
            record.reason = QStringLiteral("ファイルが空です。");
        else if (resultsLike && record.cut)
            record.reason = QStringLiteral("記録（○×）の前でファイルが切れています。");
        else if (resultsLike)
            record.reason = QStringLiteral("記録（○×）がありません。");
        else
            record.reason = QStringLiteral("結果ファイルでも試行ログでもありません。");
        return record;
    }
    // A cut file still counts as long as it has trials; the cut only adds a note.
    record.ok = true;
    if (record.cut)
        record.notes.append(QStringLiteral(
            "ファイルが「コメント」の前で切れています。記録はあるところまで読みました。"));
    return record;
}

} // namespace esp::analyze
