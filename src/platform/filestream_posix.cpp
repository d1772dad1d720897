// Reading files and walking folders on Linux and other POSIX systems. Every name goes to the
// system as its own bytes (filename.h), so names that are not UTF-8 are read like any other.
// Deep trees are walked with one folder open at a time, going down by name and back up by "..",
// so neither the limit on a path's length nor the limit on open files ever stops a walk. (A link
// to a folder, followed, keeps the folder it is in open until its own folder is done.)

#include "platform/filestream.h"

#include "platform/filename.h"
#include "platform/textfile.h"

#include <QByteArrayList>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace esp::platform {

namespace {

FileIdentity identityOf(const struct stat& st) {
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), true};
}

// Opens a name too long for the system to take in one piece, one folder at a time. Returns the
// descriptor, or -1 with errno set.
int openByParts(const QByteArray& name, int flags) {
    int dir = name.startsWith('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
    if (name.startsWith('/') && dir < 0)
        return -1;
    QByteArrayList parts = name.split('/');
    parts.removeAll(QByteArray());
    if (parts.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const int next =
            ::openat(dir, parts[i].constData(), last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        if (dir != AT_FDCWD)
            ::close(dir);
        if (next < 0) {
            errno = error;
            return -1;
        }
        dir = next;
    }
    return dir;
}

int openName(const QByteArray& name, int flags) {
    const int fd = ::open(name.constData(), flags);
    if (fd >= 0 || errno != ENAMETOOLONG)
        return fd;
    return openByParts(name, flags);
}

struct Entry {
    QByteArray name;
    QString shown;
    bool folder = false;
    bool link = false; // a link to a folder, to be followed
};

struct Level {
    std::vector<Entry> entries;
    std::size_t next = 0;
    FileIdentity identity;
    QString path;
    int parentFd = -1; // entered through a link: the folder to go back to (".." leads elsewhere)
};

// Reads the entries of the open folder `fd`, sorted by name, keeping those `take` wants.
// Returns 0 or the errno.
int readLevel(int fd, Level& level, FolderWalk& walk,
              const std::function<bool(const QString&, bool)>& take, bool followLinks) {
    struct stat self {};
    if (::fstat(fd, &self) != 0)
        return errno;
    level.identity = identityOf(self);
    const int listFd = ::dup(fd);
    if (listFd < 0)
        return errno;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        const int error = errno;
        ::close(listFd);
        return error;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // The entry's type as the folder lists it, where it does; asked of the system otherwise.
        struct stat st {};
        if (entry->d_type == DT_REG)
            st.st_mode = S_IFREG;
        else if (entry->d_type == DT_DIR)
            st.st_mode = S_IFDIR;
        else if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since the folder was listed
        bool folder = S_ISDIR(st.st_mode);
        bool link = false;
        if (S_ISLNK(st.st_mode)) {
            if (::fstatat(fd, name.constData(), &st, 0) != 0)
                continue; // a dangling link names no file
            if (S_ISDIR(st.st_mode)) {
                if (!followLinks) {
                    ++walk.linkedFolders;
                    continue;
                }
                folder = link = true;
            }
        }
        if (!folder && !S_ISREG(st.st_mode))
            continue; // pipes, devices and sockets hold no results
        Entry e{name, decodeFileName(name), folder, link};
        if (take(e.shown, folder))
            level.entries.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(level.entries.begin(), level.entries.end(),
              [](const Entry& a, const Entry& b) { return a.shown < b.shown; });
    return error;
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

FileStream::FileStream() = default;

FileStream::~FileStream() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileStream::open(const QString& path) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_identity = {};
    if (path.isEmpty()) {
        m_problem = FileProblem::of(FileProblem::Kind::NoName, FileProblem::Action::Read);
        return false;
    }
    // Non-blocking, so that opening a pipe cannot wait for a writer; it is refused below.
    const int fd = openName(encodeFileName(path), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        m_problem = FileProblem::system(FileProblem::Action::Read, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        m_problem = folder || error
                        ? FileProblem::system(FileProblem::Action::Read, folder ? EISDIR : error)
                        : FileProblem::of(FileProblem::Kind::NotRegular, FileProblem::Action::Read);
        return false;
    }
    m_fd = fd;
    m_size = st.st_size;
    m_identity = identityOf(st);
    return true;
}

qint64 FileStream::read(char* data, qint64 size) {
    if (m_fd < 0)
        return -1;
    for (;;) {
        const ssize_t got = ::read(m_fd, data, static_cast<size_t>(size));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            m_problem = FileProblem::system(FileProblem::Action::Read, errno);
            return -1;
        }
    }
}

FolderWalk walkFolder(const QString& root,
                      const std::function<bool(const QString& name, bool isFolder)>& take,
                      bool followLinks) {
    FolderWalk walk;
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int current = openName(encodeFileName(root), kFolderFlags);
    if (current < 0) {
        walk.unreadable.push_back({root, FileProblem::system(FileProblem::Action::Read, errno)});
        return walk;
    }
    std::vector<Level> stack(1);
    stack.back().path = root;
    if (const int error = readLevel(current, stack.back(), walk, take, followLinks))
        walk.unreadable.push_back({root, FileProblem::system(FileProblem::Action::Read, error)});
    // Folders walked so far: a link to one of them (a loop, or a second way in) is not followed.
    std::set<std::pair<quint64, quint64>> walked = {
        {stack.back().identity.device, stack.back().identity.inode}};

    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.entries.size()) {
            const int parentFd = top.parentFd;
            stack.pop_back();
            if (stack.empty())
                break;
            if (parentFd >= 0) { // entered through a link: back to where the link was
                ::close(current);
                current = parentFd;
                continue;
            }
            // Back up one level by "..", and make sure it is still the folder we came from.
            const int parent = ::openat(current, "..", kFolderFlags);
            struct stat st {};
            const bool same =
                parent >= 0 && ::fstat(parent, &st) == 0 && identityOf(st) == stack.back().identity;
            ::close(current);
            current = parent;
            if (!same) {
                if (parent >= 0)
                    ::close(parent);
                current = -1;
                walk.unreadable.push_back(
                    {stack.back().path,
                     FileProblem::of(FileProblem::Kind::FolderMoved, FileProblem::Action::Read)});
                break;
            }
            continue;
        }
        const Entry entry = top.entries[top.next++];
        const QString path = joined(top.path, entry.shown);
        if (!entry.folder) {
            walk.files.push_back(path);
            continue;
        }
        const int child = ::openat(current, entry.name.constData(),
                                   entry.link ? kFolderFlags : kFolderFlags | O_NOFOLLOW);
        if (child < 0) {
            walk.unreadable.push_back(
                {path, FileProblem::system(FileProblem::Action::Read, errno)});
            continue;
        }
        struct stat st {};
        if (entry.link && ::fstat(child, &st) == 0 &&
            walked.count({identityOf(st).device, identityOf(st).inode}) > 0) {
            ::close(child);
            ++walk.linkedFolders;
            continue;
        }
        Level level;
        level.path = path;
        if (const int error = readLevel(child, level, walk, take, followLinks))
            walk.unreadable.push_back(
                {path, FileProblem::system(FileProblem::Action::Read, error)});
        walked.insert({level.identity.device, level.identity.inode});
        if (entry.link)
            level.parentFd = current; // kept open: ".." from the link's folder leads elsewhere
        else
            ::close(current);
        current = child;
        stack.push_back(std::move(level));
    }
    if (current >= 0)
        ::close(current);
    for (const Level& level : stack) { // a walk cut short: the folders kept for going back
        if (level.parentFd >= 0)
            ::close(level.parentFd);
    }
    return walk;
}

bool exchangePaths(const QString& first, const QString& second) {
    return ::renameat2(AT_FDCWD, encodeFileName(first).constData(), AT_FDCWD,
                       encodeFileName(second).constData(), RENAME_EXCHANGE) == 0;
}

FileIdentity identityOf(const QString& path) {
    if (path.isEmpty())
        return {};
    const int fd = openName(encodeFileName(path), O_PATH | O_CLOEXEC);
    struct stat st {};
    const bool known = fd >= 0 && ::fstat(fd, &st) == 0;
    if (fd >= 0)
        ::close(fd);
    return known ? identityOf(st) : FileIdentity{};
}

FileIdentity standardOutputIdentity() {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return identityOf(st);
}

bool isFolder(const QString& path) {
    const int fd = openName(encodeFileName(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES && [&] {
            struct stat st {};
            return ::stat(encodeFileName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }();
    ::close(fd);
    return true;
}

} // namespace esp::platform
