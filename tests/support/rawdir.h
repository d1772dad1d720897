#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>

namespace esp::test {

// A temporary folder that may hold names that are not UTF-8. Qt cannot remove those (it turns
// their bytes into "�"), so the folder is removed by its bytes.
class RawTemporaryDir {
public:
    RawTemporaryDir() { m_dir.setAutoRemove(false); }
    ~RawTemporaryDir() {
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(m_dir.path()).toStdString(), ignored);
    }
    RawTemporaryDir(const RawTemporaryDir&) = delete;
    RawTemporaryDir& operator=(const RawTemporaryDir&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace esp::test
