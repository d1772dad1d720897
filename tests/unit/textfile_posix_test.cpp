// The file code's promises that only a POSIX system can be asked about: permission bits, symbolic
// links, named pipes and devices, a file size limit standing in for a full disk, byte names. The
// Windows build leaves this file out (platform_windows_test.cpp has the Windows side).

#include "platform/filename.h"
#include "platform/textfile.h"
#include "support/fileoperations.h"
#include "support/filereasons.h"
#include "support/files.h"
#include "support/filesizelimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using esp::messages::readErrorText;
using esp::messages::writeErrorText;
using esp::platform::appendToFile;
using esp::platform::FileResult;
using esp::platform::readFile;
using esp::platform::replaceFile;
using esp::test::contents;
using esp::test::entries;
using esp::test::kOddBytes;
using esp::test::kOperations;
using esp::test::NamedOperation;
using esp::test::put;
using esp::test::reason;

namespace {

// Keeps all twelve permission bits, so setuid, setgid and sticky bits also count, and yields 0
// when stat fails; stat follows a symbolic link, so a link reports its target's mode.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A fresh file must get 0666 less the process umask; with umask 022 that is 0644.
TEST(TextFile, NewFileGetsTheUsualMode) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("結果.txt"));
    const FileResult result = replaceFile(path, kOddBytes);
    EXPECT_TRUE(result.ok) << reason(result).toStdString();
    // The umask can only be read by setting it, so it is set to 0 and at once put back for the
    // tests that follow.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(path), 0666 & ~mask);
}

TEST(TextFile, ReplaceKeepsModeAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("record.txt"));
    // The earlier text is longer than kOddBytes, so a write that overwrote in place without
    // cutting the file would leave its tail behind and fail the contents check.
    put(path, "a longer earlier text that must not survive in the tail\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    const FileResult result = replaceFile(path, kOddBytes);

    EXPECT_TRUE(result.ok) << reason(result).toStdString();
    EXPECT_EQ(contents(path), kOddBytes);
    EXPECT_EQ(modeOf(path), 0640u);
    // Only the file itself may remain, so a temporary used for the replacement must be gone.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("record.txt")});
}

TEST(TextFile, ReplaceThroughSymlinkWritesTargetAndKeepsLink) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Run once with an existing target and once with a dangling link, where replaceFile must
    // create new.txt through the link.
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "existing target" : "dangling link");
        const QString target =
            targetExists ? QStringLiteral("target.txt") : QStringLiteral("new.txt");
        const QString link = dir.filePath(QStringLiteral("link-") + target);
        if (targetExists)
            put(dir.filePath(target), "earlier");
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
            0);

        const FileResult result = replaceFile(link, kOddBytes);

        EXPECT_TRUE(result.ok) << reason(result).toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(contents(dir.filePath(target)), kOddBytes);
    }
    // Four entries show that both links are still links and that each target was written as a
    // separate file beside them.
    EXPECT_EQ(entries(dir.path()),
              QStringList({"link-new.txt", "link-target.txt", "new.txt", "target.txt"}));
}

TEST(TextFile, ReplaceLeavesDevicesAndPipesAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A named pipe with no reader is refused rather than written, and the checks below show it
    // stays a pipe and no temporary is left.
    const FileResult result = replaceFile(pipe, kOddBytes);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(reason(result).contains(QStringLiteral("ふつうのファイルではない")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entries(dir.path()), QStringList{"pipe"});
}

TEST(TextFile, FailingPartWayKeepsEarlierContents) {
    // The limit lets the first write through in part, so each operation really fails mid-way.
    const QByteArray earlier("earlier record\n");
    const QByteArray big(1000, 'x');
    for (const NamedOperation& op : kOperations) {
        SCOPED_TRACE(op.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("record.txt"));
        put(path, earlier);

        FileResult result;
        {
            // The limit lives only inside this block, so the checks after it read and list files
            // without it; 64 bytes lets part of the 1000 through before the operation fails.
            const esp::test::FileSizeLimit limit(64);
            ASSERT_TRUE(limit.ok());
            result = op.run(path, big);
        }

        EXPECT_FALSE(result.ok);
        // Running past the size limit must give the EFBIG text, while the file keeps its earlier
        // 15 bytes and no temporary stays in the folder.
        EXPECT_EQ(reason(result), writeErrorText(EFBIG));
        EXPECT_EQ(contents(path), earlier);
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("record.txt")});
    }
}

TEST(TextFile, ReadPermissionDenied) {
    // Mode 0200 removes read permission, but root reads the file anyway, so the refusal can only
    // be tested as another user.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    put(secret, "hidden");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0200), 0);
    const auto result = readFile(secret, 100);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(reason(result), readErrorText(EACCES));
}

TEST(TextFile, ReadRefusesPipesAndDevices) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString notRegular = QStringLiteral("ふつうのファイルではないので、読み込めません。");
    // A pipe with no writer must not wait for one; /dev/zero never ends.
    for (const QString& path : {pipe, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        // The limit of 100 means an endless source such as /dev/zero would fail anyway, so the
        // expected reason is the not-a-regular-file text and the bytes stay empty.
        const auto result = readFile(path, 100);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.bytes.isEmpty());
        EXPECT_EQ(reason(result), notRegular);
    }
}

TEST(TextFile, AFileWithABadNameIsReadByTheNameTheSystemGave) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name holds the byte 0xff, which is not valid UTF-8, so the file is made with open on the
    // raw bytes.
    const QByteArray path = QFile::encodeName(dir.path()) + "/bad\xff.txt";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);

    // decodeFileName turns those bytes into a QString, and readFile must get back to the same file
    // from it.
    const esp::platform::FileContents read = readFile(esp::platform::decodeFileName(path), 1024);
    EXPECT_TRUE(read.ok) << reason(read).toStdString();
    EXPECT_EQ(read.bytes, QByteArray("abc"));
}

} // namespace
