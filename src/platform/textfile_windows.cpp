// The file layer on Windows, with the same promises as on POSIX systems: only regular files are
// written, a save goes to a temporary beside the file and replaces it whole (ReplaceFileW keeps
// the earlier file's attributes, owner and security; MoveFileExW with MOVEFILE_WRITE_THROUGH for a
// new file), every byte is flushed to disk first (FlushFileBuffers), and writers of one file take
// turns through a named mutex. Built only with the official Qt on Windows; see
// docs/windows-build.md.

#include "platform/textfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <string>

#include <windows.h>

namespace esp::platform {

namespace {

// How long a writer waits for another one's turn before giving up with a message.
constexpr DWORD kLockPatienceMs = 10'000;
// Hidden temporaries are ".<name>.esp-<pid>-<random>.tmp": ours, and whose writer can be asked.
const QString kTempTag = QStringLiteral(".esp-");
const QString kTempEnd = QStringLiteral(".tmp");

enum class Purpose { Replace, Append };

// The errno value that says the same as a Windows error, so that one set of Japanese reasons
// serves every system.
int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return EINVAL;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    default:
        return EIO;
    }
}

int lastErrno() {
    return errnoOf(::GetLastError());
}

FileProblem::Action actionOf(Purpose purpose) {
    return purpose == Purpose::Replace ? FileProblem::Action::Replace : FileProblem::Action::Append;
}

FileResult failure(Purpose purpose, int error) {
    return {false, FileProblem::system(actionOf(purpose), error)};
}

FileResult refusal(Purpose purpose, FileProblem::Kind kind) {
    return {false, FileProblem::of(kind, actionOf(purpose))};
}

std::wstring wide(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// A handle that closes itself.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle() {
        if (valid())
            ::CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }

private:
    HANDLE m_handle;
};

// Writes every byte. Returns 0 or the errno value.
int writeAll(HANDLE file, QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(qMin<qsizetype>(left, 1 << 30));
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr))
            return lastErrno();
        data += written;
        left -= written;
    }
    return 0;
}

// Where a save to `path` really goes: through links (which stay), as the system resolves them.
// A missing file is its own target.
struct Target {
    int error = 0;
    QString path;
    bool exists = false;
};

Target resolve(const QString& path) {
    Target target{0, QFileInfo(path).absoluteFilePath(), false};
    const Handle file(::CreateFileW(wide(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        const int error = lastErrno();
        if (error != ENOENT)
            target.error = error;
        return target;
    }
    target.exists = true;
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = ::GetFinalPathNameByHandleW(file.get(), buffer, DWORD(std::size(buffer)),
                                                     FILE_NAME_NORMALIZED);
    if (length > 0 && length < std::size(buffer)) {
        QString resolved = QString::fromWCharArray(buffer, int(length));
        if (resolved.startsWith(QStringLiteral("\\\\?\\")))
            resolved.remove(0, 4);
        target.path = QDir::fromNativeSeparators(resolved);
    }
    return target;
}

// Refuses what is not a plain file on a disk: folders, devices (CON, NUL, COM1…) and pipes.
FileResult checkRegular(const Target& target, Purpose purpose) {
    if (target.error)
        return failure(purpose, target.error);
    if (!target.exists)
        return {};
    const Handle file(::CreateFileW(wide(target.path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid())
        return failure(purpose, lastErrno());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        return refusal(purpose, FileProblem::Kind::NotRegular);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return failure(purpose, EISDIR);
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        return refusal(purpose, FileProblem::Kind::NotRegular);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        return failure(purpose, EACCES);
    return {};
}

// Writers of one file take turns: a mutex named after the file, shared by every process of the
// session, held while a write reads and replaces it.
class FileLock {
public:
    explicit FileLock(const QString& target) {
        const QByteArray key =
            QCryptographicHash::hash(target.toLower().toUtf8(), QCryptographicHash::Sha1).toHex();
        const std::wstring name = L"Local\\esptest-" + QString::fromLatin1(key).toStdWString();
        m_mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
        if (!m_mutex)
            return;
        const DWORD waited = ::WaitForSingleObject(m_mutex, kLockPatienceMs);
        m_held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~FileLock() {
        if (m_held)
            ::ReleaseMutex(m_mutex);
        if (m_mutex)
            ::CloseHandle(m_mutex);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when another writer kept the file for too long; a missing mutex does not stop a write.
    bool ok() const { return m_held || !m_mutex; }

private:
    HANDLE m_mutex = nullptr;
    bool m_held = false;
};

// True when the process that made a temporary of ours has ended.
bool writerGone(const QString& fileName) {
    const qsizetype tag = fileName.indexOf(kTempTag);
    if (tag < 0)
        return false;
    const qsizetype pidStart = tag + kTempTag.size();
    const qsizetype dash = fileName.indexOf(u'-', pidStart);
    bool ok = false;
    const DWORD pid = dash < 0 ? 0 : fileName.mid(pidStart, dash - pidStart).toULong(&ok);
    if (!ok)
        return false;
    if (pid == ::GetCurrentProcessId())
        return false;
    const Handle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process.valid())
        return ::GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    return ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

// Removes hidden temporaries that a killed writer left in the folder: only names of our own
// pattern, only files, and only when the process that made them has ended.
void removeStaleTemporaries(const QString& folder) {
    const std::wstring pattern = wide(folder + QStringLiteral("/.*") + kTempTag + u'*' + kTempEnd);
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const QString name = QString::fromWCharArray(found.cFileName);
        if (writerGone(name))
            ::DeleteFileW(wide(folder + u'/' + name).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

FileResult writeWhole(const QString& path, Purpose purpose, QByteArrayView bytes,
                      const WriteOptions& options) {
    if (path.isEmpty())
        return failure(purpose, ENOENT);
    const Target target = resolve(path);
    if (FileResult check = checkRegular(target, purpose); !check.ok)
        return check;
    const QFileInfo info(target.path);
    const QString folder = info.absolutePath();

    const FileLock lock(target.path);
    if (!lock.ok())
        return refusal(purpose, FileProblem::Kind::FileBusy);
    removeStaleTemporaries(folder);

    QByteArray head;
    if (purpose == Purpose::Append && target.exists) {
        const FileContents earlier = readFile(target.path, options.maxAppendedFileBytes);
        if (!earlier.ok) {
            // Too large to read back is too large to append to.
            FileProblem problem = earlier.problem;
            if (problem.kind == FileProblem::Kind::TooLarge)
                problem.action = FileProblem::Action::Append;
            return {false, problem};
        }
        head = earlier.bytes;
    }

    const QString temp = folder + QStringLiteral("/.") + info.fileName() + kTempTag +
                         QString::number(::GetCurrentProcessId()) + u'-' +
                         QString::number(QRandomGenerator::global()->generate64(), 36) + kTempEnd;
    const std::wstring wideTemp = wide(temp);
    // The file that takes the name has the attributes of the one it replaces (a new one plain
    // ones), whatever the replace carries over: the temporary is hidden only while it is written.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (target.exists) {
        const DWORD earlier = ::GetFileAttributesW(wide(target.path).c_str());
        if (earlier != INVALID_FILE_ATTRIBUTES)
            attributes = earlier & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (attributes == 0)
            attributes = FILE_ATTRIBUTE_NORMAL;
    }
    int error = 0;
    {
        const Handle file(::CreateFileW(wideTemp.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (!file.valid())
            return failure(purpose, lastErrno());
        error = writeAll(file.get(), head);
        if (!error)
            error = writeAll(file.get(), bytes);
        if (!error && !::FlushFileBuffers(file.get()))
            error = lastErrno();
        FILE_BASIC_INFO basic{}; // times of 0: left as they are
        basic.FileAttributes = attributes;
        if (!error &&
            !::SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic))
            error = lastErrno();
    }
    if (!error) {
        const std::wstring wideTarget = wide(target.path);
        // ReplaceFileW keeps the replaced file's owner and security. A new file simply takes the
        // temporary's place.
        const BOOL replaced =
            target.exists
                ? ::ReplaceFileW(wideTarget.c_str(), wideTemp.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                : ::MoveFileExW(wideTemp.c_str(), wideTarget.c_str(), MOVEFILE_WRITE_THROUGH);
        if (!replaced)
            error = lastErrno();
    }
    if (error) {
        ::DeleteFileW(wideTemp.c_str());
        return failure(purpose, error);
    }
    return {};
}

} // namespace

SaveTarget inspectSaveTarget(const QString& path) {
    if (path.isEmpty())
        return {failure(Purpose::Replace, ENOENT), false};
    const Target target = resolve(path);
    return {checkRegular(target, Purpose::Replace), target.exists};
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
    const Handle file(::CreateFileW(wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        result.problem = FileProblem::system(FileProblem::Action::Read, lastErrno());
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        result.problem = FileProblem::system(FileProblem::Action::Read, EISDIR);
        return result;
    }
    // A device or pipe could wait forever for data.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        result.problem = FileProblem::of(FileProblem::Kind::NotRegular, FileProblem::Action::Read);
        return result;
    }
    FileProblem tooBig = FileProblem::of(FileProblem::Kind::TooLarge, FileProblem::Action::Read);
    tooBig.limit = maxBytes;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > maxBytes) {
        result.problem = tooBig;
        return result;
    }
    // Read to the end rather than trusting the size: the file may grow meanwhile.
    QByteArray bytes(qMin<qint64>(size.QuadPart, maxBytes) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > maxBytes) {
                result.problem = tooBig;
                return result;
            }
            bytes.resize(qMin<qint64>(bytes.size() * 2, maxBytes + 1));
        }
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(qMin<qsizetype>(bytes.size() - used, 1 << 30));
        if (!::ReadFile(file.get(), bytes.data() + used, chunk, &got, nullptr)) {
            result.problem = FileProblem::system(FileProblem::Action::Read, lastErrno());
            return result;
        }
        if (got == 0)
            break;
        used += got;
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
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = kNoHandle;
}

int AppendOnlyFile::create(const QString& path) {
    close();
    const HANDLE file =
        ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastErrno();
    m_handle = reinterpret_cast<qintptr>(file);
    m_size = 0;
    m_path = path;
    return 0;
}

int AppendOnlyFile::append(QByteArrayView bytes) {
    if (m_handle == kNoHandle)
        return EBADF;
    const HANDLE file = reinterpret_cast<HANDLE>(m_handle);
    // Only this handle writes (others may only read), so the end is where the last append ended.
    LARGE_INTEGER end{};
    end.QuadPart = m_size;
    if (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN))
        return lastErrno();
    if (const int error = writeAll(file, bytes)) {
        // Cut a part that went out before the failure off again.
        if (::SetFilePointerEx(file, end, nullptr, FILE_BEGIN))
            ::SetEndOfFile(file);
        return error;
    }
    if (!::FlushFileBuffers(file))
        return lastErrno();
    m_size += bytes.size();
    return 0;
}

void AppendOnlyFile::discard() {
    close();
    if (!m_path.isEmpty())
        ::DeleteFileW(wide(m_path).c_str());
    m_path.clear();
}

} // namespace esp::platform
