#include "results/resultsreader.h"

#include "platform/codepage.h"

#include <QStringDecoder>

namespace esp::results {

namespace {

// UTF-8 after its mark, with every invalid character as U+FFFD. A second mark is kept as the
// (invisible) character it is.
QString fromUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// UTF-16 after its mark, code unit by code unit; an odd last byte is a character cut short.
QString fromUtf16(QByteArrayView bytes, bool littleEndian) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    QString text((bytes.size() + 1) / 2, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned first = data[i];
        const unsigned second = data[i + 1];
        *out++ = QChar(char16_t(littleEndian ? first | second << 8 : first << 8 | second));
    }
    if (bytes.size() % 2)
        *out = QChar(0xFFFD);
    return text;
}

} // namespace

platform::FileContents readResultsFile(const QString& path) {
    return platform::readFile(path, kMaxResultsFileBytes);
}

QString decodeResultsText(QByteArrayView bytes) {
    // Byte-order marks.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return fromUtf8(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return fromUtf16(bytes.sliced(2), true);
    if (bytes.startsWith("\xFE\xFF"))
        return fromUtf16(bytes.sliced(2), false);

    QString codePage = platform::fromCodePage(bytes);
    // Code page 932 never yields U+FFFD from valid bytes: it has no such character.
    if (!codePage.contains(QChar(0xFFFD)))
        return codePage;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? codePage : text;
}

ResultsText readResultsText(const QString& path) {
    platform::FileContents file = readResultsFile(path);
    if (!file.ok)
        return {false, QString(), file.problem};
    return {true, decodeResultsText(file.bytes), {}};
}

} // namespace esp::results
