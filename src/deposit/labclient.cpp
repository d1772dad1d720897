/*
 * Finds and opens the lab client library as a Qt plugin. labClientFolders lists the program's own
 * folder, plus the build's install folder when one is defined, resolved against it. loadLabClient
 * tries a fixed file name in each folder in order and returns the first plugin instance that is a
 * LabClient. It records every path tried and, for each existing file, why it failed.
 */
#include "deposit/labclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace esp::deposit {

namespace {

#ifdef Q_OS_WIN
constexpr char kLibraryFile[] = "esptest-lab.dll";
#else
constexpr char kLibraryFile[] = "esptest-lab.so";
#endif

} // namespace

QStringList labClientFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    QStringList folders{program};
#ifdef ESP_LAB_CLIENT_INSTALL_DIR
    // Where the package puts it, relative to the program's own folder (e.g. "../lib/esptest").
    const QString installed =
        QDir::cleanPath(program + u'/' + QStringLiteral(ESP_LAB_CLIENT_INSTALL_DIR));
    // Skipped when the install folder resolves to the program's own folder, so the same file is
    // never tried twice.
    if (!folders.contains(installed))
        folders << installed;
#endif
    return folders;
}

LabClientLoading loadLabClient(const QStringList& folders) {
    LabClientLoading loading;
    for (const QString& folder : folders) {
        const QString path = QDir(folder).absoluteFilePath(QString::fromLatin1(kLibraryFile));
        loading.tried << QDir::toNativeSeparators(path);
        // A missing file is only listed in tried, never in errors; an empty errors list therefore
        // means no candidate file existed.
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded: the depositor's code must stay while any of its objects lives.
        QPluginLoader loader(path);
        QObject* instance = loader.instance();
        // The instance must implement the interface registered under the LabClient IID; any other
        // plugin counts as an error.
        if (auto* client = qobject_cast<LabClient*>(instance)) {
            loading.client = client;
            return loading;
        }
        // A file that loaded but is some other plugin gets its own message; a file that failed to
        // load gives the loader's reason.
        loading.errors << (instance ? QStringLiteral("%1: not esptest's lab client")
                                          .arg(QDir::toNativeSeparators(path))
                                    : loader.errorString());
    }
    return loading;
}

} // namespace esp::deposit
