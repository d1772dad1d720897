#include "platform/console.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// What goes to a file or a pipe is UTF-8 on every system, Japanese included.
TEST(Console, TextToAFileIsUtf8) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::FILE* file =
        std::fopen(QFile::encodeName(dir.filePath(QStringLiteral("out.txt"))).constData(), "w+b");
    ASSERT_NE(file, nullptr);
    const QString text = QStringLiteral("使い方 / Usage: esptest [ファイル / FILE]\n");
    esp::platform::printText(file, text);
    std::rewind(file);
    QByteArray bytes(1024, '\0');
    bytes.truncate(static_cast<qsizetype>(std::fread(bytes.data(), 1, 1024, file)));
    std::fclose(file);
    EXPECT_EQ(bytes, text.toUtf8());
}

// Bytes for programs go out exactly: no carriage return is put before a line feed.
TEST(Console, BytesGoOutExactly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::FILE* file =
        std::fopen(QFile::encodeName(dir.filePath(QStringLiteral("out.csv"))).constData(), "w");
    ASSERT_NE(file, nullptr);
    const QByteArray bytes("a,b\r\n1,2\n{\"x\": 1}\n");
    esp::platform::writeBytes(file, bytes);
    std::fclose(file);
    QFile written(dir.filePath(QStringLiteral("out.csv")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), bytes);
}

#ifndef Q_OS_WIN
// A program started with a standard stream closed (`2>&-`) gets it back on /dev/null, so the next
// file it opens (a journal) never takes its number and receives what is meant for the stream.
TEST(Console, AClosedStandardStreamIsClaimed) {
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::close(STDERR_FILENO);
    const esp::platform::MissingStreams missing = esp::platform::claimStandardStreams();
    QTemporaryDir dir;
    const int file = ::open(QFile::encodeName(dir.filePath(QStringLiteral("journal.csv"))),
                            O_WRONLY | O_CREAT, 0644);
    const bool claimed = ::fcntl(STDERR_FILENO, F_GETFD) != -1;
    ::close(file);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_TRUE(missing.error);
    EXPECT_FALSE(missing.output);
    EXPECT_TRUE(claimed);
    EXPECT_GT(file, STDERR_FILENO);
}
#endif

} // namespace
