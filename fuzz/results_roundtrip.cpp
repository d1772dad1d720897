// A results file as the program writes it, read back: the marks of the trials must be the
// marks the graph finds, and the text must be the text that was written.
//
// The input is consumed as a recipe: the trials (guess and target letters), the number boxes
// (the program fills them with number texts; the user cannot type into them), a note typed in
// front of the record, the comment and the details of a few subjects. Typed texts are any text
// code page 932 can hold. The record's note holds neither "o"/"x" nor "はずれの反応時間の平均":
// the record is found by those, and the file has no way to tell such a note from the record.

#include "fuzztarget.h"
#include "platform/codepage.h"
#include "platform/numtext.h"
#include "results/resultsformat.h"
#include "trial/scoring.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace esp;

namespace {

class Recipe {
public:
    Recipe(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }

    template <typename T> T value() {
        unsigned char raw[sizeof(T)] = {};
        for (unsigned char& b : raw)
            b = byte();
        T v;
        std::memcpy(&v, raw, sizeof v);
        return v;
    }

    // What the program may put into a number box.
    QString numberText() {
        switch (byte() % 4) {
        case 0:
            return {};
        case 1:
            return platform::intText(value<std::int32_t>());
        case 2:
            return platform::singleText(value<float>());
        default:
            return platform::doubleText(value<double>());
        }
    }

    // Typed text: a length, then code page 932 bytes; what is not a character is left out.
    QString typedText() {
        const std::size_t length = byte();
        const std::size_t available = m_at < m_size ? m_size - m_at : 0;
        const std::size_t taken = length < available ? length : available;
        QString text =
            platform::fromCodePage(QByteArrayView(m_data + m_at, static_cast<qsizetype>(taken)));
        m_at += taken;
        return text.remove(QChar(0xFFFD));
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Recipe recipe(data, size);

    QString record;
    QString marks;
    const int trials = recipe.byte() | (recipe.byte() & 0x3) << 8;
    for (int i = 0; i < trials; ++i) {
        const std::uint8_t letters = recipe.byte();
        const QString guess = (letters & 1) ? trial::kCrossLetter : trial::kCircleLetter;
        const QString target = (letters & 2) ? trial::kCrossLetter : trial::kCircleLetter;
        record += trial::recordTriplet(guess, target);
        marks += trial::markFor(guess, target);
    }

    results::ResultsValues values;
    values.trialCount = recipe.numberText();
    values.totalHits = recipe.numberText();
    values.probability = recipe.numberText();
    values.psychicDegree = recipe.numberText();
    values.hitTime = recipe.numberText();
    values.missTime = recipe.numberText();
    const QString note = recipe.typedText();
    if (!note.contains(u'o') && !note.contains(u'x') && !note.contains(u"はずれの反応時間の平均"))
        values.record = note;
    values.record += record;
    values.comment = recipe.typedText();

    QString written = results::resultsLine(values);
    for (int subjects = recipe.byte() % 4; subjects > 0; --subjects) {
        results::DetailsValues details;
        details.name = recipe.typedText();
        details.birthDate = recipe.typedText();
        details.date = recipe.typedText();
        details.time = recipe.typedText();
        written += results::detailsLine(details);
    }

    const platform::CodePageText file = platform::toCodePage(written);
    FUZZ_CHECK(file.unmappable.isEmpty());
    const QString read = platform::fromCodePage(file.bytes);
    FUZZ_CHECK(read == written);
    FUZZ_CHECK(results::extractMarks(read) == marks);
    return 0;
}
