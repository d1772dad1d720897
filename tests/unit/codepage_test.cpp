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
}

} // namespace
