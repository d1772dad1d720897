#include "platform/filename.h"

#include <gtest/gtest.h>

using esp::platform::decodeFileName;
using esp::platform::encodeFileName;
using esp::platform::Shown;
using esp::platform::shownText;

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

// What reaches a terminal, a CSV or a JSON reader from a name: stray bytes always as \xHH, control
// characters too where asked, real characters (pairs included) as they are.
TEST(FileName, ShownTextEscapesStrayBytesAndControls) {
    struct Case {
        QString text;
        Shown what;
        QString shown;
    };
    const QString stray = decodeFileName("a\xff\x83.csv");
    const Case cases[] = {
        {stray, Shown::StrayBytes, QStringLiteral("a\\xff\\x83.csv")},
        {QStringLiteral("a\x1b[2J\tb\n"), Shown::StrayBytes, QStringLiteral("a\x1b[2J\tb\n")},
        {QStringLiteral("a\x1b[2J\tb\n"), Shown::Controls, QStringLiteral("a\\x1b[2J\\x09b\\x0a")},
        {QStringLiteral("a\x1b[2J\tb\n"), Shown::ControlsButLineFeeds,
         QStringLiteral("a\\x1b[2J\tb\n")},
        {QString(QChar(0)) + QStringLiteral("\r\u007f\u009b"), Shown::Controls,
         QStringLiteral("\\x00\\x0d\\x7f\\x9b")},
        {QStringLiteral("山田😀.csv"), Shown::Controls, QStringLiteral("山田😀.csv")},
        {QString(QChar(0xD800)) + QStringLiteral("x"), Shown::StrayBytes,
         QStringLiteral("\\ud800x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(shownText(c.text, c.what), c.shown);
    }
}

} // namespace
