#include "platform/filename.h"
#include "platform/textfile.h"
#include "support/rawdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using esp::platform::decodeFileName;
using esp::platform::encodeFileName;

namespace {

TEST(FileName, EveryNameSurvivesTheTripThroughText) {
    const QByteArray names[] = {
        "kekka.txt",
        "山田の記録.txt",           // UTF-8
        "bad\xff.txt",              // a stray byte
        "\x8E\x52\x93\x63.txt",     // Shift_JIS 「山田」 from an old disk
        "\xE5\xB1",                 // UTF-8 cut short at the end
        "\xED\xB2\x80",             // an encoded surrogate is not valid UTF-8
        "\xF0\x9F\x98\x80\xC0\xAF", // an emoji, then an overlong "/"
        "\x80\x80\x80",             // continuation bytes alone
    };
    for (const QByteArray& bytes : names) {
        const QString name = decodeFileName(bytes);
        EXPECT_EQ(encodeFileName(name), bytes) << bytes.toHex().constData();
    }
}

TEST(FileName, ValidUtf8IsPlainTextAndStrayBytesAreMarked) {
    EXPECT_EQ(decodeFileName("山田.txt"), QStringLiteral("山田.txt"));
    const QString name = decodeFileName("a\xff");
    ASSERT_EQ(name.size(), 2);
    EXPECT_EQ(name.at(1).unicode(), 0xDCFF);
    // A real character outside the basic plane is a surrogate pair, not two escapes.
    EXPECT_EQ(encodeFileName(QStringLiteral("😀")), QByteArray("\xF0\x9F\x98\x80"));
}

TEST(FileName, AFileWithABadNameIsReadByTheNameTheSystemGave) {
    esp::test::RawTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.path()) + "/bad\xff.txt";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);

    const esp::platform::FileContents contents =
        esp::platform::readFile(decodeFileName(path), 1024);
    EXPECT_TRUE(contents.ok) << contents.reason.toStdString();
    EXPECT_EQ(contents.bytes, QByteArray("abc"));
}

} // namespace
