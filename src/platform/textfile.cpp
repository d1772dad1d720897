#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace esp::platform {

namespace {

FileResult failure(int error) {
    return {false, fileErrorReason(error)};
}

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

// Makes the rename itself durable. Best effort: the new contents are already safe on disk.
void syncDirectory(const QByteArray& dir) {
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Where a save to `path` really goes: through a symbolic link, so the link itself stays.
QString resolveTarget(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    return info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
}

} // namespace

FileResult replaceFile(const QString& path, QByteArrayView bytes) {
    if (path.isEmpty())
        return failure(ENOENT);
    const QByteArray target = QFile::encodeName(resolveTarget(path));
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? "." : slash == 0 ? "/" : target.left(slash);

    struct stat old {};
    const bool replacing = ::stat(target.constData(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode))
        return failure(EISDIR);
    // A device or pipe must not be swapped for a plain file by the rename.
    if (replacing && !S_ISREG(old.st_mode))
        return {false, QStringLiteral("ふつうのファイルではないので、置き換えられません。")};
    // The rename would get past a read-only file; refuse as a plain write to it would.
    if (replacing && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return failure(errno);

    // The temporary name is hidden and random; a long base name is shortened so that the extra
    // characters cannot push it past the file system's name limit.
    const QByteArray prefix = target.left(slash + 1) + '.' + target.mid(slash + 1).left(200) + '.';
    QByteArray temp;
    int fd = -1;
    int error = EEXIST; // retry only on a name clash
    for (int attempt = 0; attempt < 8 && fd < 0 && error == EEXIST; ++attempt) {
        temp = prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = fd < 0 ? errno : 0;
    }
    if (fd < 0)
        return failure(error);

    if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    if (!error)
        error = writeAll(fd, bytes);
    if (!error && ::fsync(fd) != 0)
        error = errno;
    const int closeError = closeChecked(fd);
    if (!error)
        error = closeError;
    if (!error && ::rename(temp.constData(), target.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temp.constData());
        return failure(error);
    }
    syncDirectory(dir);
    return {};
}

FileResult appendToFile(const QString& path, QByteArrayView bytes) {
    if (path.isEmpty())
        return failure(ENOENT);
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return failure(errno);

    // Only a regular file has a length to go back to; a device or pipe just reports.
    struct stat before {};
    const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    int error = writeAll(fd, bytes);
    if (!error && regular && ::fsync(fd) != 0)
        error = errno;
    if (error && regular) {
        // If even this fails there is nothing more to try; the write error is the one to report.
        [[maybe_unused]] const int cut = ::ftruncate(fd, before.st_size);
    }
    const int closeError = closeChecked(fd);
    if (!error)
        error = closeError;
    return error ? failure(error) : FileResult{};
}

FileContents readFile(const QString& path, qint64 maxBytes) {
    FileContents result;
    if (path.isEmpty()) {
        result.reason = QStringLiteral("ファイル名がありません。");
        return result;
    }
    // Non-blocking, so that opening a pipe cannot wait for a writer; it is refused below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.reason = readErrorReason(errno);
        return result;
    }
    struct stat info {};
    int error = ::fstat(fd, &info) == 0 ? 0 : errno;
    if (!error && S_ISDIR(info.st_mode))
        error = EISDIR;
    if (!error && !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.reason = QStringLiteral("ふつうのファイルではないので、読み込めません。");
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
        result.reason = QStringLiteral("ファイルが大きすぎます（読み込めるのは %1 MiB までです）。")
                            .arg(maxBytes / (qint64{1024} * 1024));
        return result;
    }
    if (error) {
        result.reason = readErrorReason(error);
        return result;
    }
    bytes.truncate(used);
    result.ok = true;
    result.bytes = std::move(bytes);
    return result;
}

QString shownFileName(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString readErrorReason(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("ファイルがありません。");
    case EISDIR:
        return QStringLiteral("フォルダなので、読み込めません。");
    case EACCES:
    case EPERM:
        return QStringLiteral("読み取る権限がありません。");
    case ENAMETOOLONG:
    case EIO:
    case EMFILE:
    case ENFILE:
    case EINVAL:
    case ELOOP:
        return fileErrorReason(error);
    default:
        return QStringLiteral("読み込めませんでした（エラー番号 %1: %2）。")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString fileErrorReason(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("保存先のフォルダがありません。");
    case EISDIR:
        return QStringLiteral("同じ名前のフォルダがあります。");
    case EACCES:
    case EPERM:
        return QStringLiteral("書き込む権限がありません。");
    case EROFS:
        return QStringLiteral("読み取り専用の場所です。");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("ディスクの空きが足りません。");
    case EFBIG:
        return QStringLiteral("ファイルが大きすぎます。");
    case ENAMETOOLONG:
        return QStringLiteral("ファイル名が長すぎます。");
    case EIO:
        return QStringLiteral("ディスクの読み書きでエラーが起きました。");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("同時に開いているファイルが多すぎます。");
    case EINVAL:
        return QStringLiteral("このファイル名は使えません。");
    case ELOOP:
        return QStringLiteral("シンボリックリンクが循環しています。");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("ファイルがほかで使われています。");
    default:
        return QStringLiteral("書き込めませんでした（エラー番号 %1: %2）。")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace esp::platform
