#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace esp::platform {

// Text as the results file holds it: Shift_JIS in its Windows form, code page 932.
struct CodePageText {
    QByteArray bytes;
    // Characters the code page cannot hold, each once, in order of first appearance. When it
    // is not empty, `bytes` must not be written: those characters would be lost.
    QString unmappable;
    // The converter the system lacks, when nothing could be encoded at all; `bytes` is empty
    // then. Empty when the conversion ran.
    QString missingConverter;
};

// Encodes wide text. The JIS characters that Unicode spells two ways (e.g. WAVE DASH "〜"
// U+301C, which input methods on Linux produce, and FULLWIDTH TILDE "～" U+FF5E, which the code
// page maps) are written as the one Shift_JIS character they both stand for.
CodePageText toCodePage(QStringView text);

// The same with the system's converter named: toCodePage is this with code page 932. A name the
// system has no converter for gives `missingConverter`, never bytes.
CodePageText toCodePage(QStringView text, const char* converterName);

// Decodes bytes of the code page. Each character that is not valid code page 932 (a lone lead
// byte, an unassigned pair, an unused single byte) becomes U+FFFD; nothing is dropped.
QString fromCodePage(QByteArrayView bytes);

// Decodes code page 932 a piece at a time, exactly as fromCodePage decodes the whole: a lead
// byte at the end of a piece waits for the first byte of the next.
class CodePageDecoder {
public:
    QString decode(QByteArrayView piece);
    // What a lead byte left at the very end stands for: U+FFFD, or nothing.
    QString finish();

private:
    int m_pendingLead = -1;
};

} // namespace esp::platform
