#include "platform/console.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>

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

} // namespace
