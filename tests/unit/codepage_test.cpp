#include "platform/codepage.h"

#include <gtest/gtest.h>

using esp::platform::fromCodePage;
using esp::platform::toCodePage;

namespace {

TEST(CodePage, EncodesTheMarksAndJapanese) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QStringLiteral("○"), "\x81\x9b"},
        {QStringLiteral("×"), "\x81\x7e"},
        {QStringLiteral("oo○"), "oo\x81\x9b"},
        {QStringLiteral("試行数　"), "\x8e\x8e\x8d\x73\x90\x94\x81\x40"},
        {QStringLiteral("ｱ"), "\xb1"},
        {QStringLiteral("∞"), "\x81\x87"},
        // The same JIS character under its two Unicode spellings.
        {QStringLiteral("〜～"), "\x81\x60\x81\x60"},
        {QStringLiteral("−－"), "\x81\x7c\x81\x7c"},
    };
    for (const Case& c : cases) {
        const auto encoded = toCodePage(c.text);
        EXPECT_EQ(encoded.bytes, c.bytes) << c.text.toStdString();
        EXPECT_TRUE(encoded.unmappable.isEmpty());
    }
}

TEST(CodePage, NamesEveryCharacterItCannotHoldOnce) {
    const auto encoded = toCodePage(QStringLiteral("a😀b𠮷c😀é"));
    EXPECT_EQ(encoded.unmappable, QStringLiteral("😀𠮷é"));
}

TEST(CodePage, RoundTrip) {
    const QString text = QStringLiteral("試行数　5\r\n記録　oo○ox×ｶﾅ①髙");
    EXPECT_EQ(fromCodePage(toCodePage(text).bytes), text);

    // Every ASCII character is its own byte both ways, control codes included.
    QByteArray ascii;
    for (int b = 0; b < 0x80; ++b)
        ascii += char(b);
    const QString asciiText = QString::fromLatin1(ascii) + QStringLiteral("○\x1a○\x7f");
    EXPECT_EQ(toCodePage(asciiText).bytes, ascii + "\x81\x9b\x1a\x81\x9b\x7f");
    EXPECT_EQ(fromCodePage(toCodePage(asciiText).bytes), asciiText);
}

// Without the system's converter (a Qt built without ICU has none for code page 932) nothing is
// encoded, not even ASCII, and the converter missing is named; it used to write past the end of its
// buffer.
TEST(CodePage, WithoutTheConverterIsAnErrorNotBytes) {
    for (const QString& text : {QStringLiteral("試行数　5 記録　oo○"), QStringLiteral("kekka1.txt"),
                                QString(100000, u'○')}) {
        const auto encoded = toCodePage(text, "no-such-code-page");
        EXPECT_TRUE(encoded.bytes.isEmpty());
        EXPECT_TRUE(encoded.unmappable.isEmpty());
        EXPECT_EQ(encoded.missingConverter, QStringLiteral("no-such-code-page"));
    }
    EXPECT_TRUE(toCodePage(QStringLiteral("○")).missingConverter.isEmpty());
}

// Bad bytes never vanish and never shift what follows: each bad character is one U+FFFD.
TEST(CodePage, DecodesBadBytesToReplacementCharacters) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const QString r(QChar(0xFFFD));
    const Case cases[] = {
        {"a\x81", "a" + r},   // unfinished last character
        {"\x81 b", r + " b"}, // lead byte, then no trail byte
        {"\x85\x40"
         "b",
         r + "b"},                                              // well formed but unassigned
        {"\x80\xa0\xfd\xfe\xff", r + r + r + r + r},            // unused single bytes
        {"\x81\x81\x9b", QStringLiteral("＝") + r},             // a pair, then a lone lead byte
        {"\x1a\x1c\x7f\\~", QStringLiteral("\x1a\x1c\x7f\\~")}, // ASCII as itself
        {"\xf0\x40", QString(QChar(0xE000))},                   // user-defined area
        {QByteArray(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromCodePage(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

} // namespace
