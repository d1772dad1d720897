/*
 * Checks the POSIX process helpers against environment values and folder names made of raw bytes
 * that need not be UTF-8. It covers the data folder taken from XDG_DATA_HOME or HOME, a journal
 * writer creating that folder, making nested folders, and resolving relative names against the
 * working folder. ScopedVariable changes one variable for a test's scope. encodeFileName and
 * decodeFileName carry names between bytes and QString, so the expected bytes are compared
 * exactly.
 */
#include "journal/journalformat.h"
#include "journal/journalwriter.h"
#include "platform/filename.h"
#include "platform/process.h"
#include "support/rawdir.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using esp::platform::decodeFileName;
using esp::platform::encodeFileName;

namespace {

// Sets an environment variable to raw bytes for one scope, and puts it back.
class ScopedVariable {
public:
    // The old value is copied before setenv or unsetenv can change the memory getenv returned; a
    // null value unsets the variable.
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = QByteArray(old);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts back the saved bytes, or unsets the variable when it was absent before.
    ~ScopedVariable() {
        if (m_old)
            ::setenv(m_name, m_old->constData(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Kept as the caller's pointer, so the name must outlive this object; the tests pass literals.
    const char* m_name;
    // Left empty when the variable was unset, which differs from one set to an empty string.
    std::optional<QByteArray> m_old;
};

bool isFolder(const QByteArray& path) {
    struct stat status {};
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The data folder follows XDG_DATA_HOME as the system spells it, falling back to HOME.
TEST(Process, DataFolderKeepsTheBytesOfTheEnvironment) {
    struct Case {
        const char* dataHome;
        const char* home;
        QByteArray folder;
    };
    // An empty or relative XDG_DATA_HOME falls back to HOME plus .local/share, and a trailing
    // slash on XDG_DATA_HOME is not doubled.
    const Case cases[] = {
        {"/data/\xff", "/home/yamada", "/data/\xff/esptest"},
        {"/data/\xe5\xb1\xb1\xe7\x94\xb0/", "/home/yamada",
         "/data/\xe5\xb1\xb1\xe7\x94\xb0/esptest"},
        {nullptr, "/home/\xff", "/home/\xff/.local/share/esptest"},
        {"", "/home/yamada", "/home/yamada/.local/share/esptest"},
        {"relative/data", "/home/yamada", "/home/yamada/.local/share/esptest"},
    };
    for (const Case& c : cases) {
        const ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
        const ScopedVariable home("HOME", c.home);
        EXPECT_EQ(encodeFileName(esp::platform::userDataFolder(QStringLiteral("esptest"))),
                  c.folder)
            << c.folder.constData();
    }
}

// The journal goes into the very folder the environment names, created as needed.
TEST(Process, JournalLandsInAFolderThatIsNotUtf8) {
    esp::test::RawTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray dataHome = QFile::encodeName(dir.path()) + "/\xff\x80";
    const ScopedVariable variable("XDG_DATA_HOME", dataHome.constData());
    const QString folder = esp::platform::userDataFolder(QStringLiteral("esptest"));

    // The date and time name the file, here trials-20261214-100000.csv, and the flush waits up to
    // ten seconds for the write.
    esp::journal::JournalWriter journal(folder, QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)));
    journal.append(esp::journal::header()); // any line will do
    EXPECT_TRUE(journal.flush(std::chrono::seconds(10)));
    EXPECT_TRUE(isFolder(dataHome + "/esptest"));
    EXPECT_EQ(::access((dataHome + "/esptest/trials-20261214-100000.csv").constData(), F_OK), 0);
}

TEST(Process, FoldersAreMadeWholeOrTheReasonIsGiven) {
    esp::test::RawTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The bytes are decoded into a QString so that a folder name that is not UTF-8 can be asked
    // for.
    const QString deep = decodeFileName(QFile::encodeName(dir.path()) + "/a\xff/b/c");
    EXPECT_EQ(esp::platform::makeFolders(deep), 0);
    EXPECT_TRUE(isFolder(encodeFileName(deep)));
    EXPECT_EQ(esp::platform::makeFolders(deep), 0); // already there
    const QString file = dir.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    // "file" is a plain file made just above, so no folder can go under it, and the error number
    // comes back instead of 0.
    EXPECT_EQ(esp::platform::makeFolders(file + QStringLiteral("/below")), ENOTDIR);
}

// A relative name is taken from the folder the program was started in, whatever its bytes.
TEST(Process, RelativeNamesAreMadeAbsoluteFromTheRawFolder) {
    esp::test::RawTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path()) + "/\xff";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    // The working folder is changed only around these two calls and is restored before any
    // expectation is checked.
    ASSERT_EQ(::chdir(folder.constData()), 0);
    const QString absolute = esp::platform::absoluteFileName(QStringLiteral("kekka.txt"));
    const QString unchanged = esp::platform::absoluteFileName(QStringLiteral("/tmp/kekka.txt"));
    ASSERT_EQ(::chdir(old), 0);
    EXPECT_EQ(encodeFileName(absolute), folder + "/kekka.txt");
    EXPECT_EQ(unchanged, QStringLiteral("/tmp/kekka.txt"));
}

} // namespace
