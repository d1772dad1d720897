#pragma once

#include "platform/textfile.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class QFile;

namespace esp::platform {

// Which file a name leads to: two names (a copy of a path, a symbolic or a hard link) with the
// same identity are the same file.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool known = false;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file or folder `path` leads to, links followed; not known where it leads
// nowhere.
FileIdentity identityOf(const QString& path);
// The identity of the file standard output writes into (`> file`, `>> file`); not known where it
// is a terminal, a pipe or a device, or where the system cannot tell (Windows).
FileIdentity standardOutputIdentity();

// A regular file read from start to end a piece at a time, so that memory does not grow with the
// file's size. Names are handed to the system as the bytes they stand for (see filename.h), and
// a name longer than the system takes in one piece is opened one folder at a time.
class FileStream {
public:
    FileStream();
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens `path` for reading. Folders, devices and pipes are refused without waiting for
    // anything; problem() then says why.
    bool open(const QString& path);
    // Up to `size` bytes into `data`: the count read, 0 at the end, -1 on an error (problem()).
    qint64 read(char* data, qint64 size);
    FileIdentity identity() const { return m_identity; }
    // The size the system gave when the file was opened (it may grow or shrink since).
    qint64 size() const { return m_size; }
    FileProblem problem() const { return m_problem; }

private:
    qint64 m_size = 0;
    int m_fd = -1;                 // POSIX: the descriptor
    std::unique_ptr<QFile> m_file; // Windows: the file through Qt
    FileIdentity m_identity;
    FileProblem m_problem;
};

// What a walk through a folder found, every level below it included.
struct FolderWalk {
    std::vector<QString> files; // regular files and links to them, in path order
    struct Problem {
        QString path;
        FileProblem problem;
    };
    std::vector<Problem> unreadable; // folders that could not be read, with the reason
    // Links to folders not followed: every one, unless links are followed; then those leading to
    // a folder walked already (a loop, or a second way into the same folder).
    int linkedFolders = 0;
};

// Walks `root`. `take(name, isFolder)` says whether an entry is walked into or listed; every name
// is decoded as filename.h decodes names. Folders nested deeper than the system's limit on a
// path are walked all the same. Links to folders are followed only when `followLinks`, and never
// into a folder walked already.
FolderWalk walkFolder(const QString& root,
                      const std::function<bool(const QString& name, bool isFolder)>& take,
                      bool followLinks = false);

// Swaps two names in one step, so that nobody ever sees neither or a mix. False where the system
// or the file system cannot (the caller then moves them one after the other).
bool exchangePaths(const QString& first, const QString& second);

// True when `path` names a folder (following links).
bool isFolder(const QString& path);

} // namespace esp::platform
