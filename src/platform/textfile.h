#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace esp::platform {

// Why a file could not be read or written. A value: only the program's edge puts it into words
// (messages/filetext.h), in Japanese.
struct FileProblem {
    enum class Kind {
        None,
        System,            // the system refused: `error` is its errno value
        NoName,            // no file name was given
        NotRegular,        // a pipe, device or system file where a regular file was wanted
        SystemFolder,      // a folder of the system's own information (/proc): never written
        FolderNotWritable, // the file's folder takes no new file, which every write needs
        TooLarge,          // the file is larger than `limit` bytes
        FolderBusy,        // another writer kept the folder's lock too long
        FileBusy,          // another program is writing the file (Windows)
        FolderMoved,       // a folder was moved away while it was being read
        PdfNotMade,        // the PDF could not be made in memory
    };
    // What was being done: the words for one errno value differ between reading and writing.
    enum class Action { Read, Replace, Append };

    Kind kind = Kind::None;
    Action action = Action::Read;
    int error = 0;    // System: the errno value
    qint64 limit = 0; // TooLarge: the most bytes taken

    static FileProblem system(Action action, int error) { return {Kind::System, action, error, 0}; }
    static FileProblem of(Kind kind, Action action) { return {kind, action, 0, 0}; }
    bool operator==(const FileProblem&) const = default;
};

// Outcome of a file operation.
struct FileResult {
    bool ok = true;
    FileProblem problem; // why not, when not ok
};

// How replaceFile and appendToFile write.
struct WriteOptions {
    // An append rewrites the whole file, so a file already larger than this is refused.
    qint64 maxAppendedFileBytes = qint64{16} * 1024 * 1024;
    // Writes through a named hidden temporary even where the file system offers an anonymous
    // one, as on file systems without O_TMPFILE. For tests of that path.
    bool namedTemporary = false;
};

// What a save to `path` would do, found out without writing or waiting for anything, so that a
// save that cannot succeed is refused before the user is asked to overwrite.
struct SaveTarget {
    FileResult check;    // not ok: the save would be refused, for this reason
    bool exists = false; // an earlier file would be replaced
};
SaveTarget inspectSaveTarget(const QString& path);

// Replaces (or creates) the file with exactly `bytes`.
//
// Nothing but regular files is written: a folder, pipe, device or system file (/proc) is refused
// without being opened for writing, and no open can wait. A symbolic link is followed (the file
// it points to is replaced, the link stays); a loop of links is refused. The bytes go to a
// temporary file in the same folder, are flushed to disk, and the temporary is renamed over the
// name, so a failure or a kill at any point leaves an earlier file exactly as it was. Where the
// file system allows, the temporary has no name until it is complete, so a kill leaves nothing;
// elsewhere a kill can leave a hidden ".<name>.esp-<pid>-<random>.tmp", which the next write
// into that folder removes. A replaced file keeps its permission bits, and its owner and group
// as far as the system lets us; a new one gets the usual ones (0666 less the umask).
//
// Writers take turns: each holds an advisory lock on the folder while it writes, waiting a few
// seconds at most for another.
FileResult replaceFile(const QString& path, QByteArrayView bytes, const WriteOptions& options = {});

// Appends `bytes` to the file, creating it when missing, with all the guarantees of replaceFile:
// under the lock the current contents are read and written again with `bytes` after them, so a
// failure or kill leaves the file exactly as before or with the whole of `bytes`, and no
// concurrent append is lost. A file over options.maxAppendedFileBytes is refused.
FileResult appendToFile(const QString& path, QByteArrayView bytes,
                        const WriteOptions& options = {});

// A whole file read into memory, or why it could not be.
struct FileContents {
    bool ok = false;
    QByteArray bytes;
    FileProblem problem; // when not ok
};

// Reads the whole of a regular file of at most `maxBytes` bytes. Folders, devices and pipes are
// refused (a pipe with no writer would wait forever), and so is a larger file, with a reason.
FileContents readFile(const QString& path, qint64 maxBytes);

// A file that only ever grows, for a log written as things happen: created new, never over
// another file, and each append goes out whole and reaches the disk before append() returns, so
// a kill or power cut at any instant leaves every earlier append whole. Errors are errno values.
class AppendOnlyFile {
public:
    AppendOnlyFile() = default;
    ~AppendOnlyFile();
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    // Creates `path`, which must not exist yet (EEXIST when it does), and makes its entry in the
    // folder durable. Returns 0 or the error.
    int create(const QString& path);
    // Appends the whole of `bytes` and flushes it to disk. When only part went out, it is cut off
    // again, so the next append starts where this one did. Returns 0 or the error.
    int append(QByteArrayView bytes);
    // Closes the file and removes it: for a file whose first append failed.
    void discard();

    bool isOpen() const { return m_handle != kNoHandle; }
    QString path() const { return m_path; }

private:
    static constexpr qintptr kNoHandle = -1;
    void close();

    qintptr m_handle = kNoHandle; // a descriptor, or a system handle where files have those
    qint64 m_size = 0;            // bytes of whole appends
    QString m_path;
};

// A file's name as messages show it, so the user can find the file: absolute, with the
// system's separators.
QString shownFileName(const QString& path);

} // namespace esp::platform
