// The parts of the file layer that every system shares: how a file is named in messages. The
// system's own file code is in textfile_posix.cpp (Linux and other POSIX systems) and
// textfile_windows.cpp.

#include "platform/textfile.h"

#include <QDir>
#include <QFileInfo>

namespace esp::platform {

QString shownFileName(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace esp::platform
