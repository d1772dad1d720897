#include "platform/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <memory>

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
    return toCodePage(text, kCodePage);
}

CodePageText toCodePage(QStringView text, const char* converterName) {
    // Qt has the code page only through ICU: a build without it has no converter, and an
    // invalid one reserves no room for what it would write.
    QStringEncoder encoder(converterName, QStringConverter::Flag::Stateless);
    if (!encoder.isValid())
        return {{}, {}, QString::fromLatin1(converterName)};

    QString folded = text.toString();
    for (QChar& c : folded)
        c = QChar(codePageSpelling(c.unicode()));

    // ASCII is written byte for byte, as fromCodePage reads it: the system's converter swaps
    // the control codes 0x1A, 0x1C and 0x7F, which would come back as other characters. Only
    // the runs between ASCII characters go through the converter.
    CodePageText result;
    result.bytes.resize(encoder.requiredSpace(folded.size()));
    char* out = result.bytes.data();
    for (qsizetype i = 0; i < folded.size();) {
        if (folded.at(i).unicode() < 0x80) {
            *out++ = char(folded.at(i).unicode());
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < folded.size() && folded.at(end).unicode() >= 0x80)
            ++end;
        out = encoder.appendToBuffer(out, QStringView(folded).mid(i, end - i));
        i = end;
    }
    result.bytes.truncate(out - result.bytes.data());
    if (!encoder.hasError())
        return result;

    // Rare path: find which characters failed, one code point at a time.
    for (qsizetype i = 0; i < folded.size();) {
        const bool pair = folded.at(i).isHighSurrogate() && i + 1 < folded.size() &&
                          folded.at(i + 1).isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        const QStringView character = QStringView(folded).mid(i, length);
        QStringEncoder single(converterName, QStringConverter::Flag::Stateless);
        [[maybe_unused]] const QByteArray bytes = single.encode(character); // lazy until kept
        if (single.hasError() && !result.unmappable.contains(text.mid(i, length)))
            result.unmappable += text.mid(i, length);
        i += length;
    }
    return result;
}

namespace {

bool isLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool isTrailByte(unsigned char b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Every double-byte character of the code page, indexed by lead and trail byte; 0 where the
// pair means nothing. Built once from the system's converter, one pair at a time, so that an
// unassigned pair can never shift the bytes that follow it.
using PairTable = std::array<std::array<char16_t, 256>, 256>;

const PairTable& pairTable() {
    static const std::unique_ptr<PairTable> table = [] {
        auto built = std::make_unique<PairTable>();
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLeadByte(static_cast<unsigned char>(lead)))
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (!isTrailByte(static_cast<unsigned char>(trail)))
                    continue;
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                QStringDecoder decoder(kCodePage, QStringConverter::Flag::Stateless);
                const QString decoded = decoder.decode(QByteArrayView(pair, 2));
                if (!decoder.hasError() && decoded.size() == 1 && decoded.at(0) != QChar(0xFFFD))
                    (*built)[lead][trail] = decoded.at(0).unicode();
            }
        }
        return built;
    }();
    return *table;
}

} // namespace

namespace {

// Decodes `size` bytes into `out` (room for size + 1 characters) and returns the end. A lead
// byte at the end is left in `pendingLead` unless `last`; one held from before comes first.
char16_t* decodeInto(const unsigned char* data, qsizetype size, char16_t* out, int& pendingLead,
                     bool last) {
    const PairTable& pairs = pairTable();
    qsizetype i = 0;
    if (pendingLead >= 0) {
        const auto lead = static_cast<unsigned char>(pendingLead);
        if (size > 0 && isTrailByte(data[0])) {
            const char16_t c = pairs[lead][data[0]];
            *out++ = c ? c : char16_t(0xFFFD);
            i = 1;
        } else if (size > 0 || last) {
            *out++ = 0xFFFD; // a lone lead byte takes nothing after it
        }
        if (size > 0 || last)
            pendingLead = -1;
    }
    for (; i < size; ++i) {
        const unsigned char b = data[i];
        if (b < 0x80) {
            *out++ = b;
        } else if (b >= 0xA1 && b <= 0xDF) {
            *out++ = char16_t(0xFF61 + (b - 0xA1)); // half-width katakana
        } else if (isLeadByte(b) && i + 1 < size && isTrailByte(data[i + 1])) {
            const char16_t c = pairs[b][data[i + 1]];
            *out++ = c ? c : char16_t(0xFFFD);
            ++i;
        } else if (isLeadByte(b) && i + 1 == size && !last) {
            pendingLead = b;
        } else {
            *out++ = 0xFFFD;
        }
    }
    return out;
}

// decodeInto, into a string of its own: room for every byte and a lead byte held from before.
QString decodePiece(QByteArrayView bytes, int& pendingLead, bool last) {
    QString text(bytes.size() + 1, Qt::Uninitialized);
    char16_t* const start = reinterpret_cast<char16_t*>(text.data());
    const char16_t* end = decodeInto(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     bytes.size(), start, pendingLead, last);
    text.truncate(end - start);
    return text;
}

} // namespace

QString fromCodePage(QByteArrayView bytes) {
    // Decoded here rather than by the converter in one go: the converter drops an unfinished
    // last character silently, marks bad bytes with a control character, and swaps some ASCII
    // control codes. Here ASCII stays ASCII and every bad byte becomes U+FFFD.
    int pending = -1;
    return decodePiece(bytes, pending, true);
}

QString CodePageDecoder::decode(QByteArrayView piece) {
    return decodePiece(piece, m_pendingLead, false);
}

QString CodePageDecoder::finish() {
    return decodePiece({}, m_pendingLead, true);
}

} // namespace esp::platform
