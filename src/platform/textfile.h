#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace esp::platform {

// Outcome of a file operation. On failure `reason` tells the user why, in Japanese
// (e.g. "保存先のフォルダがありません。").
struct FileResult {
    bool ok = true;
    QString reason;
};

// Replaces (or creates) the file with exactly `bytes`. The bytes go to a temporary file beside
// it, which is flushed to disk and then renamed over the name, so a failure at any point leaves
// an earlier file exactly as it was and no temporary file behind. A replaced file keeps its
// permission bits; a new one gets the usual ones (0666 less the umask). A symbolic link is
// followed: the file it points to is replaced, the link stays.
FileResult replaceFile(const QString& path, QByteArrayView bytes);

// Appends `bytes` to the file, creating it when missing. All or nothing: when a write fails
// part-way, the file is cut back to its earlier length.
FileResult appendToFile(const QString& path, QByteArrayView bytes);

// A whole file read into memory, or why it could not be.
struct FileContents {
    bool ok = false;
    QByteArray bytes;
    QString reason; // Japanese, when not ok
};

// Reads the whole of a regular file of at most `maxBytes` bytes. Folders, devices and pipes are
// refused (a pipe with no writer would wait forever), and so is a larger file, with a reason.
FileContents readFile(const QString& path, qint64 maxBytes);

// A file's name as messages show it, so the user can find the file: absolute, with the
// system's separators.
QString shownFileName(const QString& path);

// The Japanese reason for an errno value of a write.
QString fileErrorReason(int error);

// The Japanese reason for an errno value of a read.
QString readErrorReason(int error);

} // namespace esp::platform
