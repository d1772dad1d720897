#include "platform/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace esp::platform {

namespace {

constexpr const char* kCodePage = "windows-932";

// JIS X 0208 characters whose usual Unicode spelling differs from the one code page 932 maps.
// Both spellings are the same Shift_JIS character, so nothing is lost by folding them.
char16_t codePageSpelling(char16_t c) {
    // clang-format off
    switch (c) {
    case u'\u301C': return u'\uFF5E'; // 〜 WAVE DASH
    case u'\u2016': return u'\u2225'; // ‖ DOUBLE VERTICAL LINE
    case u'\u2212': return u'\uFF0D'; // − MINUS SIGN
    case u'\u00A2': return u'\uFFE0'; // ¢
    case u'\u00A3': return u'\uFFE1'; // £
    case u'\u00AC': return u'\uFFE2'; // ¬
    case u'\u2014': return u'\u2015'; // — EM DASH
    default: return c;
    }
    // clang-format on
}

} // namespace

CodePageText toCodePage(QStringView text) {
    QString folded = text.toString();
    for (QChar& c : folded)
        c = QChar(codePageSpelling(c.unicode()));

    CodePageText result;
    QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
    result.bytes = encoder.encode(folded);
    if (!encoder.hasError())
        return result;

    // Rare path: find which characters failed, one code point at a time.
    for (qsizetype i = 0; i < folded.size();) {
        const bool pair = folded.at(i).isHighSurrogate() && i + 1 < folded.size() &&
                          folded.at(i + 1).isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        const QStringView character = QStringView(folded).mid(i, length);
        QStringEncoder single(kCodePage, QStringConverter::Flag::Stateless);
        [[maybe_unused]] const QByteArray bytes = single.encode(character); // lazy until kept
        if (single.hasError() && !result.unmappable.contains(text.mid(i, length)))
            result.unmappable += text.mid(i, length);
        i += length;
    }
    return result;
}

QString fromCodePage(QByteArrayView bytes) {
    QStringDecoder decoder(kCodePage, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace esp::platform
