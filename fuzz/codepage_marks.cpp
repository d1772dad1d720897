// Any bytes opened as a results file: decoding and mark extraction must never fail, and what
// they give must make sense.

#include "fuzztarget.h"
#include "platform/codepage.h"
#include "results/resultsformat.h"

#include <cstddef>
#include <cstdint>

using esp::platform::fromCodePage;
using esp::platform::toCodePage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const QString text = fromCodePage(bytes);

    // Every character takes one or two bytes; none is dropped.
    FUZZ_CHECK(text.size() <= bytes.size());
    FUZZ_CHECK(2 * text.size() >= bytes.size());

    // Text read from the code page can be written back and reads the same again.
    if (!text.contains(QChar(0xFFFD))) {
        const esp::platform::CodePageText written = toCodePage(text);
        FUZZ_CHECK(written.unmappable.isEmpty());
        FUZZ_CHECK(fromCodePage(written.bytes) == text);
    }

    const QString marks = esp::results::extractMarks(text);
    FUZZ_CHECK(marks.size() <= text.size() / 3);
    for (const QChar mark : marks)
        FUZZ_CHECK(mark == u'○' || mark == u'×');
    return 0;
}
