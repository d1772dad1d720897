// The program's surroundings on Linux and other POSIX systems.

#include "platform/filename.h"
#include "platform/process.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace esp::platform {

QString absoluteFileName(const QString& name) {
    if (name.startsWith(u'/'))
        return name;
    // The folder's own bytes: Qt would turn a byte that is not UTF-8 into "�".
    QByteArray folder(256, Qt::Uninitialized);
    while (::getcwd(folder.data(), size_t(folder.size())) == nullptr) {
        if (errno != ERANGE)
            return name; // opened as it stands, relative to wherever we are
        folder.resize(folder.size() * 2);
    }
    folder.truncate(qsizetype(std::strlen(folder.constData())));
    if (!folder.endsWith('/'))
        folder += '/';
    return decodeFileName(folder) + name;
}

QString userDataFolder(const QString& program) {
    QByteArray base = qgetenv("XDG_DATA_HOME");
    if (!base.startsWith('/')) {
        QByteArray home = qgetenv("HOME");
        if (home.isEmpty()) {
            // Looked up once, at start-up, before any other thread runs.
            const passwd* user = ::getpwuid(::getuid());
            if (user && user->pw_dir)
                home = user->pw_dir;
        }
        if (home.isEmpty())
            return {};
        base = home + "/.local/share";
    }
    while (base.size() > 1 && base.endsWith('/'))
        base.chop(1);
    return decodeFileName(base) + u'/' + program;
}

int makeFolders(const QString& path) {
    const QByteArray name = encodeFileName(path);
    for (qsizetype slash = name.indexOf('/', 1);; slash = name.indexOf('/', slash + 1)) {
        const QByteArray folder = slash < 0 ? name : name.left(slash);
        if (!folder.isEmpty() && ::mkdir(folder.constData(), 0777) != 0 && errno != EEXIST)
            return errno;
        if (slash < 0)
            break;
    }
    struct stat status {};
    if (::stat(name.constData(), &status) != 0)
        return errno;
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

} // namespace esp::platform
