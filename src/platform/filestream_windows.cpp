// Reading files and walking folders on Windows, with Qt: names are UTF-16 there already, so
// QFile and QDir open every name the system can hold.

#include "platform/filestream.h"

#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>

namespace esp::platform {

namespace {

// The file's own name after every link: the same file reached two ways has one such name.
FileIdentity canonicalIdentity(const QFileInfo& info) {
    const QString canonical = info.canonicalFilePath().toCaseFolded();
    if (canonical.isEmpty())
        return {};
    return {0, static_cast<quint64>(qHash(canonical, 0)), true};
}

} // namespace

FileIdentity identityOf(const QString& path) {
    return path.isEmpty() ? FileIdentity{} : canonicalIdentity(QFileInfo(path));
}

FileIdentity standardOutputIdentity() {
    return {};
}

FileStream::FileStream() = default;
FileStream::~FileStream() = default;

bool FileStream::open(const QString& path) {
    m_file.reset();
    m_identity = {};
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        m_problem = FileProblem::system(FileProblem::Action::Read, ENOENT);
        return false;
    }
    if (info.isDir()) {
        m_problem = FileProblem::system(FileProblem::Action::Read, EISDIR);
        return false;
    }
    if (!info.isFile()) {
        m_problem = FileProblem::of(FileProblem::Kind::NotRegular, FileProblem::Action::Read);
        return false;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        m_problem = FileProblem::system(FileProblem::Action::Read, EACCES);
        return false;
    }
    m_identity = canonicalIdentity(info);
    m_size = info.size();
    m_file = std::move(file);
    return true;
}

qint64 FileStream::read(char* data, qint64 size) {
    if (!m_file)
        return -1;
    const qint64 got = m_file->read(data, size);
    if (got < 0)
        m_problem = FileProblem::system(FileProblem::Action::Read, EIO);
    return got;
}

FolderWalk walkFolder(const QString& root,
                      const std::function<bool(const QString& name, bool isFolder)>& take,
                      bool followLinks) {
    FolderWalk walk;
    // Folders walked so far: a link to one of them (a loop, or a second way in) is not followed.
    std::set<QString> walked = {QFileInfo(root).canonicalFilePath().toCaseFolded()};
    struct Pending {
        QString path;
    };
    std::vector<Pending> stack{{root}};
    while (!stack.empty()) {
        const QString folder = stack.back().path;
        stack.pop_back();
        QDir dir(folder);
        if (!dir.isReadable()) {
            walk.unreadable.push_back(
                {folder, FileProblem::system(FileProblem::Action::Read, EACCES)});
            continue;
        }
        const QFileInfoList entries = dir.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        std::vector<QString> folders;
        for (const QFileInfo& entry : entries) {
            if (entry.isSymLink() && entry.isDir() &&
                (!followLinks || !walked.insert(entry.canonicalFilePath().toCaseFolded()).second)) {
                ++walk.linkedFolders;
                continue;
            }
            if (entry.isDir()) {
                walked.insert(entry.canonicalFilePath().toCaseFolded());
                if (take(entry.fileName(), true))
                    folders.push_back(entry.filePath());
            } else if (entry.isFile() && take(entry.fileName(), false)) {
                walk.files.push_back(entry.filePath());
            }
        }
        // Deeper folders come after this one's files, in name order.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            stack.push_back({*it});
    }
    std::sort(walk.files.begin(), walk.files.end());
    return walk;
}

bool exchangePaths(const QString&, const QString&) {
    return false; // no such call: the caller moves the two one after the other
}

bool isFolder(const QString& path) {
    return QFileInfo(path).isDir();
}

} // namespace esp::platform
