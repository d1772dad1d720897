// Any bytes read as a trial journal, as the analyzer and the depositor read them: the reader
// must never fail, must give the same whether the bytes come whole or in pieces, must hand over
// only rows whose fields, quoted again as the writer quotes, are exactly the row's bytes, and
// nothing from the line of a fault on. The analyzer's reading of the same bytes must hold
// together, with and without leaving out damaged rows.
//
// The first byte chooses the size of the pieces; the rest is the journal.

#include "analyze/journalread.h"
#include "fuzztarget.h"
#include "journal/journalformat.h"
#include "journal/journalreader.h"
#include "messages/journaltext.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

using namespace esp;

namespace {

struct Reading {
    journal::ReadResult result;
    std::vector<std::pair<qint64, std::vector<QByteArray>>> rows;
};

struct Collect : journal::JournalReader::Handler {
    Reading* reading = nullptr;
    void row(const journal::RowView& row) override {
        std::vector<QByteArray> fields;
        QByteArrayList quoted;
        for (const QByteArrayView field : *row.fields) {
            fields.push_back(field.toByteArray());
            quoted << journal::quotedField(field);
        }
        // Exactly the quoting the writer writes, nothing else.
        FUZZ_CHECK(quoted.join(',') == row.bytes);
        FUZZ_CHECK(row.bytes.size() <= journal::kLongestRow);
        FUZZ_CHECK(qsizetype(fields.size()) == journal::columnCount(row.format));
        FUZZ_CHECK(reading->rows.empty() || reading->rows.back().first < row.line);
        reading->rows.emplace_back(row.line, std::move(fields));
    }
    void wrongRow(qint64, qsizetype) override {}
};

Reading read(QByteArrayView bytes, qsizetype piece) {
    Reading reading;
    Collect collect;
    collect.reading = &reading;
    journal::JournalReader reader(collect);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        reader.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    reading.result = reader.finish();
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArrayView bytes(data + 1, qsizetype(size - 1));

    const Reading whole = read(bytes, std::max<qsizetype>(1, bytes.size()));
    const Reading pieces = read(bytes, piece);
    const journal::ReadResult& r = whole.result;
    FUZZ_CHECK(pieces.rows == whole.rows);
    FUZZ_CHECK(pieces.result.format == r.format && pieces.result.chain == r.chain &&
               pieces.result.chainLine == r.chainLine && pieces.result.torn == r.torn &&
               pieces.result.fault.kind == r.fault.kind &&
               pieces.result.fault.line == r.fault.line);

    // Nothing from the line of a fault on; a chained journal's chain is broken there.
    if (r.fault) {
        FUZZ_CHECK(r.fault.line >= 1);
        FUZZ_CHECK(r.torn == 0);
        FUZZ_CHECK(!messages::journalFaultText(r.fault).isEmpty());
        for (const auto& [line, fields] : whole.rows)
            FUZZ_CHECK(line < r.fault.line);
        if (journal::isChained(r.format))
            FUZZ_CHECK(r.chain == journal::ChainCheck::Broken && r.chainLine <= r.fault.line);
    }
    FUZZ_CHECK((r.chain == journal::ChainCheck::None) == !journal::isChained(r.format));
    if (r.chain == journal::ChainCheck::Broken)
        for (const auto& [line, fields] : whole.rows)
            FUZZ_CHECK(line < r.chainLine);
    if (r.torn) {
        FUZZ_CHECK(!r.fault);
        FUZZ_CHECK(!bytes.endsWith('\n'));
    }

    // The analyzer, reading the same: every trial it counts is a row the reader handed over, and
    // leaving out damaged rows never makes an unreadable journal readable but for those rows.
    const analyze::FileRecord strict = analyze::parseTrialLog(bytes);
    const analyze::FileRecord lenient = analyze::parseTrialLog(bytes, {true, false, nullptr, {}});
    if (!strict.ok)
        FUZZ_CHECK(!strict.reason.isEmpty());
    FUZZ_CHECK(strict.trials <= qint64(whole.rows.size()));
    FUZZ_CHECK(lenient.trials <= qint64(whole.rows.size()));
    FUZZ_CHECK(strict.hits <= strict.trials && lenient.hits <= lenient.trials);
    if (strict.ok) {
        FUZZ_CHECK(lenient.ok && lenient.trials == strict.trials && lenient.hits == strict.hits);
    }
    if (r.fault || r.chain == journal::ChainCheck::Broken)
        FUZZ_CHECK(!strict.ok && !lenient.ok);
    FUZZ_CHECK(strict.chain == lenient.chain);
    return 0;
}
