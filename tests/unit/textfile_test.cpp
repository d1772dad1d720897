/*
 * Tests writing and reading whole files in a temporary folder, with bytes that must pass through
 * unchanged. replaceFile and appendToFile must write exactly the bytes given and leave no other
 * entry behind. Every failing write or read must return ok false, an empty result, and the reason
 * text that writeErrorText or readErrorText gives for the errno it met, while files already
 * present keep their contents. readFile also refuses files larger than its byte limit. The error
 * and size texts are checked for a few fixed values.
 */
#include "platform/textfile.h"
#include "support/fileoperations.h"
#include "support/filereasons.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>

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

// What the system says of a file used as a folder: Windows finds no such path.
#ifdef _WIN32
constexpr int kFileAsFolder = ENOENT;
#else
// Both the write and the read failure tables use this one name, so the same cases run on either
// platform.
constexpr int kFileAsFolder = ENOTDIR;
#endif

// Bytes no text conversion would keep: a NUL, CR LF and Shift_JIS for 日本.
TEST(TextFile, ReplaceCreatesFileWithExactBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("結果.txt"));

    // The path does not exist yet, so replaceFile has to create it; the Japanese name also tests a
    // non-ASCII file name.
    const FileResult result = replaceFile(path, kOddBytes);

    EXPECT_TRUE(result.ok) << reason(result).toStdString();
    EXPECT_EQ(contents(path), kOddBytes);
    // The folder must hold the result file alone, so no other entry may be left beside it once
    // replaceFile returns.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("結果.txt")});
}

TEST(TextFile, FailuresGiveReasonAndChangeNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    put(dir.filePath(QStringLiteral("folder/inside.txt")), "inside");
    put(dir.filePath(QStringLiteral("plain.txt")), "plain");
    // Taken before any operation runs, so that afterwards it shows no failure created or removed
    // an entry.
    const QStringList before = entries(dir.path());

    struct Case {
        const char* path;
        int error;
    };
    // Each path fails for its own reason: a folder where a file should go, a parent folder that
    // does not exist, and an existing plain file used as a parent folder.
    const Case cases[] = {
        {"folder", EISDIR},
        {"missing/result.txt", ENOENT},
        {"plain.txt/result.txt", kFileAsFolder},
    };
    // Every operation in kOperations meets every bad path, so all writers must map the same errno
    // to the same writeErrorText.
    for (const NamedOperation& op : kOperations) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(op.name) + " " + c.path);
            const FileResult result = op.run(dir.filePath(QString::fromUtf8(c.path)), kOddBytes);
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(reason(result), writeErrorText(c.error));
        }
    }
    // Listings and contents must match the state from before the loop: a failed write neither
    // creates, truncates nor overwrites anything.
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("folder"))), QStringList{"inside.txt"});
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("folder/inside.txt"))), "inside");
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("plain.txt"))), "plain");
}

TEST(TextFile, AppendCreatesThenAppends) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));

    const FileResult first = appendToFile(path, kOddBytes);
    EXPECT_TRUE(first.ok) << reason(first).toStdString();
    EXPECT_EQ(contents(path), kOddBytes);

    // The second append goes after the first, so the file ends up holding both byte strings in
    // order.
    const FileResult second = appendToFile(path, "second\n");
    EXPECT_TRUE(second.ok) << reason(second).toStdString();
    EXPECT_EQ(contents(path), kOddBytes + "second\n");
}

TEST(TextFile, NoSpaceHasItsReason) {
    // A device is refused before any write now (see the refusals below), so /dev/full can no
    // longer stand in for a full disk; the reason itself stays.
    EXPECT_EQ(writeErrorText(ENOSPC), QStringLiteral("ディスクの空きが足りません。"));
#ifdef EDQUOT // Windows has no disk quotas in errno
    // A full quota gets the same text as a full disk.
    EXPECT_EQ(writeErrorText(EDQUOT), QStringLiteral("ディスクの空きが足りません。"));
#endif
}

TEST(TextFile, UnknownErrorShowsItsNumber) {
    // 98765 is not an errno with a text of its own, so the fallback text must carry the number and
    // still end as a sentence.
    const QString reason = writeErrorText(98765);
    EXPECT_TRUE(reason.contains(QStringLiteral("98765"))) << reason.toStdString();
    EXPECT_TRUE(reason.endsWith(QStringLiteral("。"))) << reason.toStdString();
}

TEST(TextFile, ReadsWholeFilesUpToTheLimit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString odd = dir.filePath(QStringLiteral("odd.txt"));
    const QString empty = dir.filePath(QStringLiteral("empty.txt"));
    put(odd, kOddBytes);
    put(empty, "");

    // The limit is inclusive: a file of exactly limit bytes is read whole.
    const auto whole = readFile(odd, kOddBytes.size()); // exactly at the limit
    EXPECT_TRUE(whole.ok) << reason(whole).toStdString();
    EXPECT_EQ(whole.bytes, kOddBytes);
    // An empty file is a success with no bytes, not a failure.
    const auto nothing = readFile(empty, 16);
    EXPECT_TRUE(nothing.ok);
    EXPECT_TRUE(nothing.bytes.isEmpty());
}

TEST(TextFile, ReadRefusesWithAReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString odd = dir.filePath(QStringLiteral("odd.txt"));
    put(odd, kOddBytes);
    struct Case {
        QString path;
        qint64 limit;
        QString reason;
    };
    // With limit kOddBytes.size() - 1 the file is one byte too large, and the expected text states
    // that limit, 14, in bytes.
    const Case cases[] = {
        {QString(), 100, QStringLiteral("ファイル名がありません。")},
        {dir.filePath(QStringLiteral("missing.txt")), 100, readErrorText(ENOENT)},
        {odd + QStringLiteral("/below"), 100, readErrorText(kFileAsFolder)},
        {dir.path(), 100, readErrorText(EISDIR)},
        {odd, kOddBytes.size() - 1,
         QStringLiteral("ファイルが大きすぎます（読み込めるのは 14 バイト までです）。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto result = readFile(c.path, c.limit);
        EXPECT_FALSE(result.ok);
        // A refusal returns no bytes at all, not the part read before it.
        EXPECT_TRUE(result.bytes.isEmpty());
        EXPECT_EQ(reason(result), c.reason);
    }
    EXPECT_EQ(readErrorText(EACCES), QStringLiteral("読み取る権限がありません。"));
    // A limit in the unit that states it whole, never "0 MiB".
    EXPECT_EQ(esp::messages::sizeText(64 * 1024), QStringLiteral("64 KiB"));
    EXPECT_EQ(esp::messages::sizeText(16 * 1024 * 1024), QStringLiteral("16 MiB"));
    EXPECT_EQ(esp::messages::sizeText(1536), QStringLiteral("1536 バイト"));
}

} // namespace
