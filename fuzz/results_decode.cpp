// Any bytes opened as a results file by the graph window, which also takes files an editor saved
// again as UTF-8 or UTF-16: decoding must never fail, must pick the reading the bytes plainly
// are, and mark extraction must make sense of whatever comes out.

#include "fuzztarget.h"
#include "platform/codepage.h"
#include "results/resultsformat.h"
#include "results/resultsreader.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <cstring>

using esp::platform::fromCodePage;
using esp::results::decodeResultsText;

namespace {

constexpr QChar kReplacement(0xFFFD);

// The code units of `text` as UTF-16 in the given byte order.
QByteArray utf16Bytes(const QString& text, bool littleEndian) {
    QByteArray bytes;
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes += littleEndian ? QByteArray{&low, 1} + QByteArray{&high, 1}
                              : QByteArray{&high, 1} + QByteArray{&low, 1};
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const QString text = decodeResultsText(bytes);

    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // UTF-8 after the mark: whatever decoded cleanly is exactly the bytes.
        const QByteArrayView rest = bytes.sliced(3);
        FUZZ_CHECK(text.size() <= rest.size());
        if (!text.contains(kReplacement))
            FUZZ_CHECK(text.toUtf8() == rest);
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const QByteArrayView rest = bytes.sliced(2);
        FUZZ_CHECK(text.size() == (rest.size() + 1) / 2);
        if (!text.contains(kReplacement))
            FUZZ_CHECK(utf16Bytes(text, bytes.startsWith("\xFF\xFE")) == rest);
    } else {
        const QString codePage = fromCodePage(bytes);
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString asUtf8 = utf8.decode(bytes);
        if (!codePage.contains(kReplacement) || utf8.hasError()) {
            // As written: code page 932 whenever that reading is valid or UTF-8 is not.
            FUZZ_CHECK(text == codePage);
        } else {
            // Valid UTF-8 and not valid code page 932: UTF-8, nothing lost.
            FUZZ_CHECK(text == asUtf8);
            FUZZ_CHECK(text.toUtf8() == bytes);
        }
    }

    const QString marks = esp::results::extractMarks(text);
    FUZZ_CHECK(marks.size() <= text.size() / 3);
    for (const QChar mark : marks)
        FUZZ_CHECK(mark == u'○' || mark == u'×');
    return 0;
}
