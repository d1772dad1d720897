#include "platform/codepage.h"
#include "results/resultsformat.h"
#include "results/resultsreader.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <QStringEncoder>
#include <QTemporaryDir>

#include <cerrno>

using esp::results::decodeResultsText;
using esp::results::extractMarks;
using esp::results::readResultsText;

namespace {

// A results file's text as the program writes it, with a record of three trials.
QString resultsText() {
    esp::results::ResultsValues values{"3",
                                       "2",
                                       "0.5",
                                       "2",
                                       QStringLiteral("oo○ox×xx○"),
                                       "0.65",
                                       "0.7",
                                       QStringLiteral("よい感じ〜")};
    esp::results::DetailsValues details{QStringLiteral("山田太郎"), QString(), "2026/12/14",
                                        "10:00:00"};
    return esp::results::resultsLine(values) + esp::results::detailsLine(details);
}

QByteArray encoded(QStringConverter::Encoding encoding, const QString& text) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

TEST(ResultsReader, ReadsTheFileAsAnEditorMaySaveIt) {
    const QString text = resultsText();
    // The code page folds "〜" into the one Shift_JIS character; read back, it is "～".
    const QString asCodePage = esp::platform::fromCodePage(esp::platform::toCodePage(text).bytes);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"code page 932", esp::platform::toCodePage(text).bytes, asCodePage},
        {"UTF-8", encoded(QStringConverter::Utf8, text), text},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + encoded(QStringConverter::Utf8, text), text},
        {"UTF-16LE with BOM", "\xFF\xFE" + encoded(QStringConverter::Utf16LE, text), text},
        {"UTF-16BE with BOM", "\xFE\xFF" + encoded(QStringConverter::Utf16BE, text), text},
        {"ASCII, valid both ways", "abc\r\n", QStringLiteral("abc\r\n")},
        {"BOM alone", "\xEF\xBB\xBF", QString()},
        {"nothing", QByteArray(), QString()},
        // Valid neither way: code page 932 with each bad character shown as U+FFFD.
        {"neither", "\x93\xfa\xfd\x81", QStringLiteral("日\uFFFD\uFFFD")},
        // An odd last byte of UTF-16 is a character that is not whole.
        {"UTF-16LE cut short", QByteArray("\xFF\xFE\x41\x00\x42", 5), QStringLiteral("A\uFFFD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString decoded = decodeResultsText(c.bytes);
        EXPECT_EQ(decoded, c.text);
        EXPECT_EQ(extractMarks(decoded), extractMarks(c.text));
    }
    EXPECT_EQ(extractMarks(decodeResultsText(encoded(QStringConverter::Utf8, text))),
              QStringLiteral("○×○"));
}

TEST(ResultsReader, CodePageWinsWhereBothAreValid) {
    // "é" in UTF-8 is C3 A9, which is also "ﾃｩ" in code page 932: the program writes code
    // page 932, so that reading wins.
    const QByteArray bytes = "\xC3\xA9";
    EXPECT_EQ(decodeResultsText(bytes), QStringLiteral("ﾃｩ"));
    EXPECT_EQ(decodeResultsText(bytes), esp::platform::fromCodePage(bytes));
}

TEST(ResultsReader, ReadsAndDecodesAFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("utf8.txt"));
    esp::test::put(path, "\xEF\xBB\xBF" + QStringLiteral("記録　oo○").toUtf8());
    const auto read = readResultsText(path);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.text, QStringLiteral("記録　oo○"));
    const auto missing = readResultsText(dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.problem,
              esp::platform::FileProblem::system(esp::platform::FileProblem::Action::Read, ENOENT));
}

} // namespace
