#include "results/resultsreader.h"

#include "platform/codepage.h"

#include <QStringDecoder>

namespace esp::results {

namespace {

// With every invalid character as U+FFFD. The mark in front is gone already; a second one is
// kept as the (invisible) character it is.
QString leniently(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless |
                                         QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

} // namespace

platform::FileContents readResultsFile(const QString& path) {
    return platform::readFile(path, kMaxResultsFileBytes);
}

QString decodeResultsText(QByteArrayView bytes) {
    // Byte-order marks.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return leniently(QStringConverter::Utf8, bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return leniently(QStringConverter::Utf16LE, bytes.sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return leniently(QStringConverter::Utf16BE, bytes.sliced(2));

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
        return {false, QString(), file.reason};
    return {true, decodeResultsText(file.bytes), QString()};
}

} // namespace esp::results
