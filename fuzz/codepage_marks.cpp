// Any bytes opened as a results file: decoding and mark extraction must never fail, and what
// they give must make sense.

#include "fuzztarget.h"
#include "platform/codepage.h"
#include "results/resultsformat.h"

#include <cstddef>
#include <cstdint>

using esp::platform::fromCodePage;
using esp::platform::toCodePage;

namespace {

// The extraction read straight from its definition, one character at a time: the fast one must
// give exactly these marks.
QString marksByDefinition(QStringView text) {
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size() && start < 0; ++i) {
        if (text[i] == u'o' || text[i] == u'x')
            start = i;
    }
    if (start < 0)
        return {};
    const QStringView before = text.first(start);
    const qsizetype missTime = before.indexOf(u"はずれの反応時間の平均");
    if (missTime >= 0 && before.indexOf(u"コメント", missTime) >= 0)
        return {};
    qsizetype end = -1;
    for (qsizetype i = start; i + 4 <= text.size() && end < 0; ++i) {
        if (text.sliced(i, 4) == u"コメント")
            end = i;
    }
    // Without the label the record runs to the text's last whole triplet.
    const qsizetype last = end >= 0 ? end : text.size() - 1;
    QString marks;
    for (qsizetype p = start + 2; p <= last; p += 3) {
        if (text[p] == u'○' || text[p] == u'×')
            marks += text[p];
    }
    return marks;
}

} // namespace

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

    const esp::results::RecordMarks record = esp::results::readRecordMarks(text);
    const QString marks = esp::results::extractMarks(text);
    FUZZ_CHECK(marks == record.marks);
    FUZZ_CHECK(marks == marksByDefinition(text));
    // A record that is cut has no label after its start.
    if (record.cut && !marks.isEmpty()) {
        qsizetype start = 0;
        while (text[start] != u'o' && text[start] != u'x')
            ++start;
        FUZZ_CHECK(!text.sliced(start).contains(u"コメント"));
    }
    FUZZ_CHECK(marks.size() <= text.size() / 3);
    for (const QChar mark : marks)
        FUZZ_CHECK(mark == u'○' || mark == u'×');
    return 0;
}
