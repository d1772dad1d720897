// The parts of the file layer that every system shares: how a file is named in messages, and
// the Japanese reasons for failures. The system's own file code is in textfile_posix.cpp (Linux
// and other POSIX systems) and textfile_windows.cpp.

#include "platform/textfile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace esp::platform {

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

QString sizeText(qint64 bytes) {
    constexpr qint64 kKiB = 1024, kMiB = kKiB * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    if (bytes >= kKiB && bytes % kKiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kKiB);
    return QStringLiteral("%1 バイト").arg(bytes);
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
#ifdef EDQUOT
    case EDQUOT:
#endif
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
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return QStringLiteral("ファイルがほかで使われています。");
    default:
        return QStringLiteral("書き込めませんでした（エラー番号 %1: %2）。")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace esp::platform
