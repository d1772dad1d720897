// The file layer on Linux and other POSIX systems.

#include "platform/textfile.h"

#include "platform/filename.h"

#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace esp::platform {

namespace {

// How long a writer waits for another one's turn before giving up with a message.
constexpr std::chrono::seconds kLockPatience(10);
constexpr std::chrono::milliseconds kLockPoll(20);
// The kernel's own limit on links followed in a row.
constexpr int kMaxLinkHops = 40;
// A hidden temporary this old is stale even where its writer could not be asked.
constexpr std::time_t kStaleSeconds = std::time_t{24} * 60 * 60;
// Hidden temporaries are ".<name>.esp-<pid>-<random>.tmp": ours, and whose writer can be asked.
constexpr QByteArrayView kTempTag = ".esp-";
constexpr QByteArrayView kTempEnd = ".tmp";

enum class Purpose { Replace, Append };

FileProblem::Action actionOf(Purpose purpose) {
    return purpose == Purpose::Replace ? FileProblem::Action::Replace : FileProblem::Action::Append;
}

FileResult failure(Purpose purpose, int error) {
    return {false, FileProblem::system(actionOf(purpose), error)};
}

FileResult refusal(Purpose purpose, FileProblem::Kind kind) {
    return {false, FileProblem::of(kind, actionOf(purpose))};
}

FileResult readFailure(int error) {
    return {false, FileProblem::system(FileProblem::Action::Read, error)};
}

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Writes every byte, riding out interrupted and short writes. Returns 0 or the errno.
int writeAll(int fd, QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        left -= written;
    }
    return 0;
}

// Returns 0 or the errno. On Linux an interrupted close has still closed the descriptor, and the
// data was synced before, so that is not a failure.
int closeChecked(int fd) {
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

// Files the kernel makes up (/proc, /sys and the like): they look regular but are not files
// anyone keeps results in, and writing some of them changes the running system.
bool isSystemFileSystem(const struct statfs& fs) {
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case 0x62656570: // configfs
        return true;
    default:
        return false;
    }
}

bool onSystemFileSystem(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && isSystemFileSystem(fs);
}

// Follows the symbolic links that `name` ends in, to the name that is really written; a link
// is never replaced itself. A missing name (a dangling link's target too) is where a new file
// goes. Returns 0 or the errno (ELOOP for a loop, a link to itself included).
int followLinks(QByteArray& name) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t size = ::readlink(name.constData(), link.data(), size_t(link.size()));
        if (size < 0)
            return errno;
        if (size >= link.size())
            return ENAMETOOLONG;
        link.truncate(size);
        if (!link.startsWith('/')) {
            const qsizetype slash = name.lastIndexOf('/');
            link.prepend(name.left(slash + 1));
        }
        name = link;
    }
    return ELOOP;
}

// The folder a name is in, opened so that files can be made in it and, when it can be read,
// locked and synced. Returns the descriptor, or -1 with errno set.
int openFolder(const QByteArray& name, QByteArray& base) {
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? "." : slash == 0 ? "/" : name.left(slash);
    base = name.mid(slash + 1);
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return ::open(dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); // searchable, not readable
}

// What is at the name now, looked at without opening it for reading or writing (O_PATH), so
// that neither a pipe nor a device can make it wait or do anything.
struct Inspection {
    FileResult result;
    bool exists = false;
    struct stat st {};
};

Inspection inspect(int dirFd, const QByteArray& base, Purpose purpose) {
    Inspection in;
    if (base.isEmpty()) { // a name ending in a slash names a folder
        in.result = failure(purpose, EISDIR);
        return in;
    }
    const Fd file(::openat(dirFd, base.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        if (errno != ENOENT)
            in.result = failure(purpose, errno);
    } else if (::fstat(file.get(), &in.st) != 0) {
        in.result = failure(purpose, errno);
    } else {
        in.exists = true;
        if (S_ISDIR(in.st.st_mode))
            in.result = failure(purpose, EISDIR);
        else if (!S_ISREG(in.st.st_mode) || onSystemFileSystem(file.get()))
            in.result = refusal(purpose, FileProblem::Kind::NotRegular);
        // The rename would get past a read-only file; refuse as a plain write to it would.
        else if (::faccessat(dirFd, base.constData(), W_OK, AT_EACCESS) != 0)
            in.result = failure(purpose, errno);
    }
    if (!in.result.ok)
        return in;

    // The new contents are made beside the file, so the folder must take a new file even when
    // the file itself could be written.
    struct statfs fs {};
    if (::fstatfs(dirFd, &fs) == 0 && isSystemFileSystem(fs)) {
        in.result = refusal(purpose, FileProblem::Kind::SystemFolder);
    } else if (::faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            in.result = refusal(purpose, FileProblem::Kind::FolderNotWritable);
        } else {
            in.result = failure(purpose, error);
        }
    }
    return in;
}

// The folder's advisory lock, held while this object lives. Every writer takes it before it
// looks at the file and keeps it until the new contents are in place, so writers take turns.
// The folder rather than the file: the file is a new one after every write, and may not exist.
class FolderLock {
public:
    enum State { Held, Unavailable, Busy };

    explicit FolderLock(int dirFd) : m_fd(dirFd) {
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                m_state = Unavailable; // e.g. a folder we may search but not read: go on without
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                m_state = Busy;
                return;
            }
            std::this_thread::sleep_for(kLockPoll);
        }
    }
    ~FolderLock() {
        if (m_state == Held)
            ::flock(m_fd, LOCK_UN);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const { return m_state; }

private:
    int m_fd;
    State m_state = Held;
};

QByteArray temporaryName(const QByteArray& base) {
    // A long base name is shortened so that the extra characters cannot push the name past the
    // file system's limit.
    return '.' + base.left(200) + kTempTag.toByteArray() + QByteArray::number(::getpid()) + '-' +
           QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
           kTempEnd.toByteArray();
}

// The writer's process id when `name` is one of our hidden temporaries, else 0.
pid_t temporaryWriter(const QByteArray& name) {
    if (!name.startsWith('.') || !name.endsWith(kTempEnd))
        return 0;
    const QByteArray stem = name.chopped(kTempEnd.size());
    const qsizetype tag = stem.lastIndexOf(kTempTag);
    if (tag <= 0)
        return 0;
    const QByteArray tail = stem.mid(tag + kTempTag.size());
    const qsizetype dash = tail.indexOf('-');
    if (dash <= 0 || dash + 1 == tail.size())
        return 0;
    bool number = false;
    const qlonglong pid = tail.left(dash).toLongLong(&number);
    for (const char c : tail.mid(dash + 1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return 0;
    }
    return number && pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

// Removes hidden temporaries that a write killed part-way left behind: only names of our own
// pattern, only regular files of this user, only when no writer can still be using them (its
// process is gone and we hold the folder's lock, which every writer holds while it writes, or
// the file is a day old). Nobody else's file is touched.
void removeStaleTemporaries(int dirFd, bool locked) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t writer = temporaryWriter(QByteArray(entry->d_name));
        if (writer == 0 || writer == ::getpid())
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const bool gone = ::kill(writer, 0) != 0 && errno == ESRCH;
        const bool old = now - st.st_mtime > kStaleSeconds;
        if (locked ? gone || old : gone && old)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Gives the new file the earlier one's owner, group and permission bits. Owner first: a change
// of owner clears the set-id bits, which the mode then puts back. Only root may give a file
// away, and anyone only to a group of theirs; what we may not do is no reason to fail the save.
int takeOver(int fd, const Inspection& earlier) {
    if (!earlier.exists)
        return 0;
    struct stat now {};
    if (::fstat(fd, &now) == 0 &&
        (now.st_uid != earlier.st.st_uid || now.st_gid != earlier.st.st_gid) &&
        ::fchown(fd, earlier.st.st_uid, earlier.st.st_gid) != 0) {
        [[maybe_unused]] const int group = ::fchown(fd, static_cast<uid_t>(-1), earlier.st.st_gid);
    }
    return ::fchmod(fd, earlier.st.st_mode & 07777) == 0 ? 0 : errno;
}

// The whole new contents, flushed to disk. Returns 0 or the errno.
int fill(int fd, const Inspection& earlier, QByteArrayView head, QByteArrayView tail) {
    int error = takeOver(fd, earlier);
    if (!error)
        error = writeAll(fd, head);
    if (!error)
        error = writeAll(fd, tail);
    if (!error && ::fsync(fd) != 0)
        error = errno;
    return error;
}

// Writes the contents into a file with no name (O_TMPFILE) and only then gives it the hidden
// name `temp`: a kill before that leaves nothing. Returns 0 or the errno; sets `unsupported`
// when the file system cannot, and the named way must be taken.
int writeAnonymous(int dirFd, const QByteArray& base, const Inspection& earlier,
                   QByteArrayView head, QByteArrayView tail, QByteArray& temp, bool& unsupported) {
    unsupported = false;
    Fd fd(::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return errno;
    }
    int error = fill(fd.get(), earlier, head, tail);
    if (error)
        return error;
    // Linked through /proc: linking the descriptor itself (AT_EMPTY_PATH) needs a privilege.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
    error = EEXIST;
    for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
        temp = temporaryName(base);
        error =
            ::linkat(AT_FDCWD, self.constData(), dirFd, temp.constData(), AT_SYMLINK_FOLLOW) == 0
                ? 0
                : errno;
    }
    if (error == ENOENT && ::linkat(fd.get(), "", dirFd, temp.constData(), AT_EMPTY_PATH) == 0)
        error = 0; // no /proc, but the privilege
    if (error == ENOENT || error == EPERM || error == EOPNOTSUPP) {
        unsupported = true;
        return error;
    }
    const int closeError = closeChecked(fd.release());
    if (!error && closeError) {
        ::unlinkat(dirFd, temp.constData(), 0);
        error = closeError;
    }
    return error;
}

// Writes the contents into a new hidden file named `temp`. Returns 0 or the errno; on failure
// nothing is left.
int writeNamed(int dirFd, const QByteArray& base, const Inspection& earlier, QByteArrayView head,
               QByteArrayView tail, QByteArray& temp) {
    int fd = -1;
    int error = EEXIST; // retry only on a name clash
    for (int attempt = 0; attempt < 8 && fd < 0 && error == EEXIST; ++attempt) {
        temp = temporaryName(base);
        fd = ::openat(dirFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        error = fd < 0 ? errno : 0;
    }
    if (fd < 0)
        return error;
    error = fill(fd, earlier, head, tail);
    const int closeError = closeChecked(fd);
    if (!error)
        error = closeError;
    if (error)
        ::unlinkat(dirFd, temp.constData(), 0);
    return error;
}

// Reads the file being appended to, whole, as it is under the lock.
FileResult readEarlier(int dirFd, const QByteArray& base, const Inspection& earlier,
                       qint64 maxBytes, QByteArray& bytes) {
    FileResult tooBig = refusal(Purpose::Append, FileProblem::Kind::TooLarge);
    tooBig.problem.limit = maxBytes;
    if (earlier.st.st_size > maxBytes)
        return tooBig;
    const Fd fd(::openat(dirFd, base.constData(),
                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return readFailure(errno);
    if (st.st_dev != earlier.st.st_dev || st.st_ino != earlier.st.st_ino)
        return refusal(Purpose::Append,
                       FileProblem::Kind::NotRegular); // swapped under us: not what we checked
    bytes.resize(qMin<qint64>(st.st_size, maxBytes) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > maxBytes)
                return tooBig;
            bytes.resize(qMin<qint64>(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t got =
            ::read(fd.get(), bytes.data() + used, static_cast<size_t>(bytes.size() - used));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return readFailure(errno);
        if (got == 0)
            break;
        used += got;
    }
    bytes.truncate(used);
    return {};
}

// Replaces the file at `path` with `head` followed by `tail`; `head` is the file's own earlier
// contents when appending.
FileResult writeWhole(const QString& path, Purpose purpose, QByteArrayView bytes,
                      const WriteOptions& options) {
    if (path.isEmpty())
        return failure(purpose, ENOENT);
    QByteArray name = encodeFileName(path);
    if (const int error = followLinks(name))
        return failure(purpose, error);
    QByteArray base;
    const Fd dir(openFolder(name, base));
    if (!dir.valid())
        return failure(purpose, errno);

    const FolderLock lock(dir.get());
    if (lock.state() == FolderLock::Busy) {
        return refusal(purpose, FileProblem::Kind::FolderBusy);
    }
    // Looked at only now, under the lock: what was there before may have changed meanwhile.
    const Inspection earlier = inspect(dir.get(), base, purpose);
    if (!earlier.result.ok)
        return earlier.result;
    QByteArray head;
    if (purpose == Purpose::Append && earlier.exists) {
        FileResult read = readEarlier(dir.get(), base, earlier, options.maxAppendedFileBytes, head);
        if (!read.ok)
            return read;
    }
    removeStaleTemporaries(dir.get(), lock.state() == FolderLock::Held);

    QByteArray temp;
    bool unsupported = true;
    int error = 0;
    if (!options.namedTemporary)
        error = writeAnonymous(dir.get(), base, earlier, head, bytes, temp, unsupported);
    if (unsupported)
        error = writeNamed(dir.get(), base, earlier, head, bytes, temp);
    // A kill from here to the rename leaves the complete hidden file, for the next write to
    // remove; the name itself always holds the earlier or the new contents.
    if (!error && ::renameat(dir.get(), temp.constData(), dir.get(), base.constData()) != 0) {
        error = errno;
        ::unlinkat(dir.get(), temp.constData(), 0);
    }
    if (error)
        return failure(purpose, error);
    // Makes the rename itself durable. Best effort: the new contents are already on disk, and a
    // folder we may not read cannot be synced.
    ::fsync(dir.get());
    return {};
}

} // namespace

SaveTarget inspectSaveTarget(const QString& path) {
    if (path.isEmpty())
        return {failure(Purpose::Replace, ENOENT), false};
    QByteArray name = encodeFileName(path);
    if (const int error = followLinks(name))
        return {failure(Purpose::Replace, error), false};
    QByteArray base;
    const Fd dir(openFolder(name, base));
    if (!dir.valid())
        return {failure(Purpose::Replace, errno), false};
    const Inspection in = inspect(dir.get(), base, Purpose::Replace);
    return {in.result, in.exists};
}

FileResult replaceFile(const QString& path, QByteArrayView bytes, const WriteOptions& options) {
    return writeWhole(path, Purpose::Replace, bytes, options);
}

FileResult appendToFile(const QString& path, QByteArrayView bytes, const WriteOptions& options) {
    return writeWhole(path, Purpose::Append, bytes, options);
}

FileContents readFile(const QString& path, qint64 maxBytes) {
    FileContents result;
    if (path.isEmpty()) {
        result.problem = FileProblem::of(FileProblem::Kind::NoName, FileProblem::Action::Read);
        return result;
    }
    // Non-blocking, so that opening a pipe cannot wait for a writer; it is refused below.
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.problem = FileProblem::system(FileProblem::Action::Read, errno);
        return result;
    }
    struct stat info {};
    int error = ::fstat(fd, &info) == 0 ? 0 : errno;
    if (!error && S_ISDIR(info.st_mode))
        error = EISDIR;
    if (!error && !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.problem = FileProblem::of(FileProblem::Kind::NotRegular, FileProblem::Action::Read);
        return result;
    }
    if (!error && info.st_size > maxBytes)
        error = EFBIG;

    // Read to the end rather than trusting the size: the file may grow, and some files report 0.
    QByteArray bytes(qMin<qint64>(info.st_size, maxBytes) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    while (!error) {
        if (used == bytes.size()) {
            if (bytes.size() > maxBytes) {
                error = EFBIG;
                break;
            }
            bytes.resize(qMin<qint64>(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t got =
            ::read(fd, bytes.data() + used, static_cast<size_t>(bytes.size() - used));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        else if (got == 0)
            break;
        else
            used += got;
    }
    ::close(fd);
    if (error == EFBIG) {
        result.problem = FileProblem::of(FileProblem::Kind::TooLarge, FileProblem::Action::Read);
        result.problem.limit = maxBytes;
        return result;
    }
    if (error) {
        result.problem = FileProblem::system(FileProblem::Action::Read, error);
        return result;
    }
    bytes.truncate(used);
    result.ok = true;
    result.bytes = std::move(bytes);
    return result;
}

AppendOnlyFile::~AppendOnlyFile() {
    close();
}

void AppendOnlyFile::close() {
    if (m_handle != kNoHandle)
        ::close(static_cast<int>(m_handle));
    m_handle = kNoHandle;
}

int AppendOnlyFile::create(const QString& path) {
    close();
    const QByteArray name = encodeFileName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    m_handle = fd;
    m_size = 0;
    m_path = path;
    // The file's entry in its folder must reach the disk too, or a power cut could lose the file.
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? "." : slash == 0 ? "/" : name.left(slash);
    const Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return 0;
}

int AppendOnlyFile::append(QByteArrayView bytes) {
    if (m_handle == kNoHandle)
        return EBADF;
    const int fd = static_cast<int>(m_handle);
    // One write per append where the system allows: with O_APPEND it is never split up.
    if (const int error = writeAll(fd, bytes)) {
        // Part of it may have gone out before the disk filled: cut it off again. If even that
        // fails, the write error is the one that matters.
        [[maybe_unused]] const int cut = ::ftruncate(fd, m_size);
        return error;
    }
    if (::fsync(fd) != 0)
        return errno;
    m_size += bytes.size();
    return 0;
}

void AppendOnlyFile::discard() {
    close();
    if (!m_path.isEmpty())
        ::unlink(encodeFileName(m_path).constData());
    m_path.clear();
}

} // namespace esp::platform
