// The Windows side of the platform layer on a real Windows system (Wine, in scripts/windows.sh):
// the file code on read-only files, devices, a full disk, what a replace leaves behind, and
// writers taking turns across processes; names on the command line. Built only for Windows.

#include "platform/filename.h"
#include "platform/textfile.h"
#include "support/filereasons.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <windows.h>

using esp::messages::writeErrorText;
using esp::platform::appendToFile;
using esp::platform::FileResult;
using esp::platform::readFile;
using esp::platform::replaceFile;
using esp::test::contents;
using esp::test::entries;
using esp::test::put;
using esp::test::reason;

namespace {

DWORD attributesOf(const QString& path) {
    return ::GetFileAttributesW(
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
}

TEST(TextFileWindows, ReadOnlyFileIsRefusedAndKept) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("読み取り専用.txt"));
    put(path, "earlier");
    ASSERT_TRUE(::SetFileAttributesW(
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
        FILE_ATTRIBUTE_READONLY));

    for (const FileResult& result : {replaceFile(path, "new"), appendToFile(path, "more")}) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(reason(result), writeErrorText(EACCES));
    }
    EXPECT_EQ(contents(path), "earlier");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("読み取り専用.txt")});
    ::SetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                         FILE_ATTRIBUTE_NORMAL);
}

TEST(TextFileWindows, DevicesAreRefused) {
    const QString device = QStringLiteral("NUL");
    const FileResult written = replaceFile(device, "x");
    EXPECT_FALSE(written.ok);
    EXPECT_TRUE(reason(written).contains(QStringLiteral("ふつうのファイルではない")))
        << reason(written).toStdString();
    const auto read = readFile(device, 100);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(reason(read), QStringLiteral("ふつうのファイルではないので、読み込めません。"));
}

// The temporary is hidden while it is written; the file that takes its place is not, unless the
// file it replaces was.
TEST(TextFileWindows, ReplacedFilesKeepTheirAttributesAndNewOnesAreNotHidden) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString earlier = dir.filePath(QStringLiteral("earlier.txt"));
    const QString fresh = dir.filePath(QStringLiteral("新しい.txt"));
    const QString hidden = dir.filePath(QStringLiteral("hidden.txt"));
    put(earlier, "earlier");
    put(hidden, "hidden");
    ASSERT_TRUE(::SetFileAttributesW(
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(hidden).utf16()),
        FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(appendToFile(hidden, " and more").ok);
    EXPECT_TRUE(attributesOf(hidden) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(contents(hidden), "hidden and more");
    QFile::remove(hidden);

    ASSERT_TRUE(replaceFile(earlier, "replaced").ok);
    ASSERT_TRUE(replaceFile(fresh, "new").ok);
    ASSERT_TRUE(appendToFile(fresh, " and more").ok);

    for (const QString& path : {earlier, fresh}) {
        SCOPED_TRACE(path.toStdString());
        const DWORD attributes = attributesOf(path);
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_HIDDEN);
    }
    EXPECT_EQ(contents(earlier), "replaced");
    EXPECT_EQ(contents(fresh), "new and more");
    EXPECT_EQ(entries(dir.path()), QStringList({"earlier.txt", "新しい.txt"}));
}

// ESP_TEST_SMALL_FOLDER names a folder on a small disk (scripts/windows.sh maps a Wine drive to
// a tmpfs of a few hundred kilobytes); the write cannot fit, and the earlier file must survive.
TEST(TextFileWindows, FullDiskGivesItsReasonAndKeepsTheFile) {
    const QString folder = qEnvironmentVariable("ESP_TEST_SMALL_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "ESP_TEST_SMALL_FOLDER is not set: no small disk to fill";
    QTemporaryDir dir(folder + QStringLiteral("/full-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("記録.txt"));
    put(path, "earlier record\r\n");
    const QByteArray tooBig(64 * 1024 * 1024, 'x');

    for (const FileResult& result : {replaceFile(path, tooBig), appendToFile(path, tooBig)}) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(reason(result), writeErrorText(ENOSPC));
    }
    EXPECT_EQ(contents(path), "earlier record\r\n");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("記録.txt")});
}

// A child of WritersTakeTurns: appends numbered lines to the file ESP_TEST_APPEND_TO names, and
// prints each line it was told went in.
TEST(TextFileWindows, AppendingChild) {
    const QString path = qEnvironmentVariable("ESP_TEST_APPEND_TO");
    if (path.isEmpty())
        GTEST_SKIP() << "run by WritersTakeTurns";
    const QString id = qEnvironmentVariable("ESP_TEST_APPENDER");
    for (int i = 0; i < 25; ++i) {
        const QString line = QStringLiteral("%1-%2").arg(id).arg(i);
        // A writer that waited its longest for its turn gives up, with a reason: on a slow or
        // busy machine that may happen, and only acknowledged lines count.
        if (appendToFile(path, (line + QStringLiteral("\r\n")).toUtf8()).ok)
            std::printf("acknowledged %s\n", qPrintable(line));
    }
    std::fflush(stdout);
}

// Four processes append at once; the named mutex makes them take turns, so no line that was
// acknowledged is lost, and none appears twice.
TEST(TextFileWindows, WritersTakeTurns) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("共有.txt"));
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);

    std::vector<std::unique_ptr<QProcess>> children;
    for (int id = 0; id < 4; ++id) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ESP_TEST_APPEND_TO"), path);
        environment.insert(QStringLiteral("ESP_TEST_APPENDER"), QString::number(id));
        child->setProcessEnvironment(environment);
        child->start(QString::fromWCharArray(self),
                     {QStringLiteral("--gtest_filter=TextFileWindows.AppendingChild")});
        children.push_back(std::move(child));
    }
    QStringList acknowledged;
    for (const auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(120'000));
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0);
        for (const QByteArray& line : child->readAllStandardOutput().split('\n')) {
            if (line.startsWith("acknowledged "))
                acknowledged << QString::fromUtf8(line.mid(13).trimmed());
        }
    }
    EXPECT_FALSE(acknowledged.isEmpty());

    QStringList lines = QString::fromUtf8(contents(path)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.takeLast(), QString());
    lines.sort();
    acknowledged.sort();
    EXPECT_EQ(lines, acknowledged);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("共有.txt")});
}

// A child of ArgumentsComeWhole: its own command line must hold the expected argument.
TEST(FileNameWindows, ArgumentsChild) {
    const QString expected = qEnvironmentVariable("ESP_TEST_EXPECTED_ARGUMENT");
    if (expected.isEmpty())
        GTEST_SKIP() << "run by ArgumentsComeWhole";
    EXPECT_TRUE(esp::platform::decodeArguments(__argc, __argv).contains(expected));
}

// A name that no ANSI code page holds reaches the program whole: the narrow argv would have
// turned its characters into "?".
TEST(FileNameWindows, ArgumentsComeWhole) {
    const QString name = QStringLiteral("山田の記録😀 ü.txt");
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ESP_TEST_EXPECTED_ARGUMENT"), name);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QString::fromWCharArray(self),
                {QStringLiteral("--gtest_filter=FileNameWindows.ArgumentsChild"), name});
    ASSERT_TRUE(child.waitForFinished(120'000));
    EXPECT_EQ(child.exitCode(), 0);
}

} // namespace
