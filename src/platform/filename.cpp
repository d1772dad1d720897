#include "platform/filename.h"

#include <QStringList>
#include <QtGlobal>

namespace esp::platform {

namespace {

// ASCII bytes always decode as themselves, so only bytes 0x80 to 0xFF are escaped, which gives
// U+DC80 to U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

// Bytes in the UTF-8 sequence a lead byte opens; 0 for a byte that opens none.
int sequenceLength(unsigned char lead) {
    // 0xC0, 0xC1 and bytes from 0xF5 open no valid sequence, so they get 0 and are escaped.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

QString decodeFileName(QByteArrayView bytes) {
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString name;
    name.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            name += QLatin1Char(static_cast<char>(byte));
            ++i;
            continue;
        }
        const int length = sequenceLength(byte);
        // A lead byte whose sequence is cut short or broken is escaped alone. For example, E3 81
        // 41 gives U+DCE3, then U+DC81, then "A".
        if (length > 0 && i + length <= bytes.size() && bytes.sliced(i, length).isValidUtf8()) {
            name += QString::fromUtf8(bytes.sliced(i, length));
            i += length;
        } else {
            name += QChar(static_cast<char16_t>(kEscapeBase + byte));
            ++i;
        }
    }
    return name;
}

QByteArray encodeFileName(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        // A low surrogate after a high one is half of a real character, not an escape.
        const bool paired = i > 0 && name.at(i - 1).isHighSurrogate();
        // Units outside the escape range stay in the current run, which is later written as UTF-8
        // in one piece.
        if (unit < kFirstEscape || unit > kLastEscape || paired)
            continue;
        bytes += QStringView(name).sliced(runStart, i - runStart).toUtf8();
        bytes += static_cast<char>(unit - kEscapeBase);
        runStart = i + 1;
    }
    bytes += QStringView(name).sliced(runStart).toUtf8();
    return bytes;
}

QString shownText(QStringView text, Shown what) {
    const auto escaped = [](char16_t unit) {
        return QStringLiteral("\\x%1").arg(unsigned(unit), 2, 16, QLatin1Char('0'));
    };
    QString out;
    qsizetype clean = 0; // text before this is in `out` already
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        QString replacement;
        // A valid surrogate pair is a real character and is left as it is.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i; // a whole character
            continue;
        }
        if (unit >= kFirstEscape && unit <= kLastEscape)
            replacement = escaped(unit - kEscapeBase);
        else if (QChar::isSurrogate(unit))
            replacement = QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
        else if (what != Shown::StrayBytes && (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) &&
                 !(what == Shown::ControlsButLineFeeds && (unit == u'\n' || unit == u'\t')))
            replacement = escaped(unit);
        else
            continue;
        out += text.sliced(clean, i - clean);
        out += replacement;
        clean = i + 1;
    }
    // If nothing was replaced, the text is returned whole.
    if (clean == 0)
        return text.toString();
    out += text.sliced(clean);
    return out;
}

#ifndef Q_OS_WIN // filename_windows.cpp: Windows hands out names as UTF-16

QStringList decodeArguments(int argc, const char* const* argv) {
    QStringList arguments;
    // Starts at 1 to leave out the program's own name.
    for (int i = 1; i < argc; ++i)
        arguments << decodeFileName(QByteArrayView(argv[i]));
    return arguments;
}

#endif

} // namespace esp::platform
