// The program's surroundings on Windows, where names are UTF-16 already.

#include "platform/process.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>

namespace esp::platform {

QString absoluteFileName(const QString& name) {
    return QDir::current().absoluteFilePath(name);
}

QString userDataFolder(const QString& program) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : base + u'/' + program;
}

int makeFolders(const QString& path) {
    return QDir().mkpath(path) ? 0 : EACCES;
}

} // namespace esp::platform
