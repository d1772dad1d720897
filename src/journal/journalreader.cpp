#include "journal/journalreader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace esp::journal {

namespace {

constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";
constexpr Format kFormats[] = {Format::EightColumns, Format::Events, Format::Chained,
                               Format::Software};

QByteArrayView withoutByteOrderMark(QByteArrayView text) {
    return text.startsWith(kByteOrderMark) ? text.sliced(kByteOrderMark.size()) : text;
}

bool holds(QByteArrayView text, char c) {
    return !text.isEmpty() && std::memchr(text.data(), c, size_t(text.size())) != nullptr;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int twoDigits(QByteArrayView t, qsizetype at) {
    if (at + 2 > t.size() || !isDigit(t[at]) || !isDigit(t[at + 1]))
        return -1;
    return (t[at] - '0') * 10 + (t[at + 1] - '0');
}

} // namespace

// ---- Records ----

void RecordSplitter::fail(ReadFault::Kind kind) {
    m_fault.kind = kind;
    m_fault.line = m_line;
}

void RecordSplitter::deliver(QByteArrayView record,
                             const std::function<void(const Record&)>& take) {
    m_fields.clear();
    for (const auto& [start, size] : m_spans)
        m_fields.push_back(start >= 0 ? record.sliced(start, size)
                                      : QByteArrayView(m_unquoted).sliced(-start - 1, size));
    m_offset += m_length + m_lineEnd;
    const Record whole{record.first(m_length), m_line, m_offset, &m_fields};
    m_line += m_breaks + 1;
    take(whole);
}

RecordSplitter::Scan RecordSplitter::plain(QByteArrayView line) {
    m_lineEnd = 1;
    if (line.endsWith('\r')) {
        line.chop(1);
        m_lineEnd = 2;
    }
    if (line.size() > kLongestRow) {
        fail(ReadFault::Kind::TooLong);
        return Scan::Fault;
    }
    if (holds(line, '\r')) {
        fail(ReadFault::Kind::LoneCarriageReturn);
        return Scan::Fault;
    }
    if (holds(line, '\0')) {
        fail(ReadFault::Kind::Nul);
        return Scan::Fault;
    }
    m_length = line.size();
    m_breaks = 0;
    m_spans.clear();
    for (qsizetype from = 0;;) {
        const auto* comma = static_cast<const char*>(
            std::memchr(line.data() + from, ',', size_t(line.size() - from)));
        const qsizetype stop = comma ? comma - line.data() : line.size();
        m_spans.emplace_back(from, stop - from);
        if (!comma)
            return Scan::Whole;
        from = stop + 1;
    }
}

// The whole grammar, for a record with a quote in it: fields are either bare (no quote, CR or NUL)
// or quoted (any bytes but NUL, a quote doubled) and then only where they hold a comma, a quote or
// a line break; after a closing quote comes a comma or the line end.
RecordSplitter::Scan RecordSplitter::quoted(QByteArrayView text) {
    const qsizetype n = text.size();
    const char* data = text.data();
    m_spans.clear();
    m_unquoted.clear();
    m_breaks = 0;
    // Not ended yet: more bytes may end it, unless it is longer than any row already.
    const auto more = [&](qsizetype upTo, bool inQuotes = false) {
        if (upTo > kLongestRow + 1) {
            fail(inQuotes ? ReadFault::Kind::OpenQuote : ReadFault::Kind::TooLong);
            return Scan::Fault;
        }
        return Scan::More;
    };
    // Text the writer never writes at `at`: the record cannot be read, once its line is whole.
    // Until then it may be the last bytes of the file, a row cut by a crash (never longer than a
    // row).
    const auto bad = [&](ReadFault::Kind kind, qsizetype at) {
        if (n <= kLongestRow + 1 && !std::memchr(data + at, '\n', size_t(n - at)))
            return Scan::More;
        fail(kind);
        return Scan::Fault;
    };
    qsizetype p = 0;
    for (;;) {
        if (p > kLongestRow) {
            fail(ReadFault::Kind::TooLong);
            return Scan::Fault;
        }
        if (p < n && data[p] == '"') {
            ++p;
            const qsizetype start = m_unquoted.size();
            for (;;) {
                const auto* quote =
                    static_cast<const char*>(std::memchr(data + p, '"', size_t(n - p)));
                const qsizetype stop = quote ? quote - data : n;
                const QByteArrayView inside = text.sliced(p, stop - p);
                if (const qsizetype nul = inside.indexOf('\0'); nul >= 0)
                    return bad(ReadFault::Kind::Nul, p + nul);
                m_breaks += inside.count('\n');
                m_unquoted.append(inside);
                if (!quote || stop + 1 >= n)
                    return more(stop, true); // a quote last may yet be doubled
                if (data[stop + 1] == '"') {
                    m_unquoted.append('"');
                    p = stop + 2;
                    continue;
                }
                p = stop + 1;
                break;
            }
            const qsizetype size = m_unquoted.size() - start;
            // The writer quotes only what needs it.
            if (!needsQuotes(QByteArrayView(m_unquoted).sliced(start, size)))
                return bad(ReadFault::Kind::StrayQuote, p);
            m_spans.emplace_back(-start - 1, size);
            if (p >= n)
                return more(p);
            const char after = data[p];
            if (after == ',') {
                ++p;
                continue;
            }
            if (after == '\n' || (after == '\r' && p + 1 < n && data[p + 1] == '\n')) {
                m_length = p;
                m_lineEnd = after == '\n' ? 1 : 2;
                return Scan::Whole;
            }
            if (after == '\r' && p + 1 >= n)
                return more(p);
            return bad(after == '\r' ? ReadFault::Kind::LoneCarriageReturn
                                     : ReadFault::Kind::StrayQuote,
                       p);
        }
        // A bare field, to the next comma or line end.
        const qsizetype start = p;
        while (p < n) {
            const char c = data[p];
            if (c == ',' || c == '\n' || c == '"' || c == '\r' || c == '\0')
                break;
            ++p;
        }
        if (p >= n)
            return more(p);
        const char c = data[p];
        if (c == '"')
            return bad(ReadFault::Kind::StrayQuote, p);
        if (c == '\0')
            return bad(ReadFault::Kind::Nul, p);
        m_spans.emplace_back(start, p - start);
        if (c == ',') {
            ++p;
            continue;
        }
        if (c == '\r') {
            if (p + 1 >= n)
                return more(p);
            if (data[p + 1] != '\n')
                return bad(ReadFault::Kind::LoneCarriageReturn, p);
        }
        m_length = p;
        m_lineEnd = c == '\n' ? 1 : 2;
        return Scan::Whole;
    }
}

RecordSplitter::Scan RecordSplitter::scan(QByteArrayView text) {
    const auto* newline =
        static_cast<const char*>(std::memchr(text.data(), '\n', size_t(text.size())));
    const QByteArrayView line = newline ? text.first(newline - text.data()) : text;
    if (holds(line, '"')) {
        const Scan scanned = quoted(text);
        if (scanned == Scan::Whole && m_length > kLongestRow) {
            fail(ReadFault::Kind::TooLong);
            return Scan::Fault;
        }
        return scanned;
    }
    if (newline)
        return plain(line);
    if (line.size() > kLongestRow + 1) {
        fail(ReadFault::Kind::TooLong);
        return Scan::Fault;
    }
    return Scan::More;
}

void RecordSplitter::feed(QByteArrayView piece, const std::function<void(const Record&)>& take) {
    if (m_fault || piece.isEmpty())
        return;
    qsizetype pos = 0;
    if (!m_partial.isEmpty()) {
        // The waiting record ends at the next line end, unless that is inside a quoted field:
        // then the whole piece is added and looked at again once.
        const auto* newline =
            static_cast<const char*>(std::memchr(piece.data(), '\n', size_t(piece.size())));
        pos = newline ? newline - piece.data() + 1 : piece.size();
        m_partial.append(piece.first(pos));
        Scan scanned = newline || m_partial.size() > kLongestRow + 1 ? scan(m_partial) : Scan::More;
        if (scanned == Scan::More && newline && pos < piece.size()) {
            m_partial.append(piece.sliced(pos));
            pos = piece.size();
            scanned = scan(m_partial);
        }
        if (scanned != Scan::Whole)
            return;
        const qsizetype used = m_length + m_lineEnd;
        const QByteArray record = std::exchange(m_partial, {});
        deliver(record, take);
        if (m_fault)
            return;
        if (used < record.size()) {
            // The record ended inside the piece added whole: what follows it is read below.
            pos -= record.size() - used;
        }
    }
    while (pos < piece.size() && !m_fault) {
        const QByteArrayView text = piece.sliced(pos);
        const Scan scanned = scan(text);
        if (scanned == Scan::Fault)
            return;
        if (scanned == Scan::More) {
            m_partial = text.toByteArray();
            return;
        }
        deliver(text, take);
        pos += m_length + m_lineEnd;
    }
}

void RecordSplitter::finish() {
    if (m_fault || m_partial.isEmpty())
        return;
    // A crash cuts the row being written, one write of one row: no line end is left in it, and
    // no CR but perhaps its last byte.
    if (holds(m_partial, '\n')) {
        fail(ReadFault::Kind::OpenQuote);
        return;
    }
    if (holds(QByteArrayView(m_partial).chopped(1), '\r')) {
        fail(ReadFault::Kind::LoneCarriageReturn);
        return;
    }
    m_torn = m_line;
}

std::optional<std::vector<QByteArray>> recordFields(QByteArrayView record) {
    std::optional<std::vector<QByteArray>> fields;
    int records = 0;
    RecordSplitter splitter;
    splitter.feed(record.toByteArray() + '\n', [&](const Record& r) {
        fields.emplace();
        for (const QByteArrayView field : *r.fields)
            fields->push_back(field.toByteArray());
        ++records;
    });
    if (records != 1 || splitter.offset() != record.size() + 1)
        return std::nullopt;
    return fields;
}

// ---- Formats ----

Format formatOf(QByteArrayView header) {
    const QByteArrayView text = withoutByteOrderMark(header);
    for (const Format format : kFormats) {
        if (text == headerLine(format))
            return format;
    }
    return Format::Unknown;
}

bool looksLikeJournal(QByteArrayView first) {
    const QByteArrayView text = withoutByteOrderMark(first);
    const QByteArray header = headerLine(Format::EightColumns);
    if (text.startsWith(header)) {
        const QByteArrayView rest = text.sliced(header.size());
        if (rest.isEmpty() || rest.startsWith('\n') || rest.startsWith('\r') ||
            rest.startsWith(','))
            return true;
    }
    // A header with most of a journal's first column names is a journal's, one of them damaged:
    // it is read as one, and refused for what is wrong with it, rather than searched for a
    // record as if it were some other file.
    constexpr qsizetype kLongestHeader = 1024;
    const QByteArrayView start = text.first(std::min(text.size(), kLongestHeader));
    qsizetype end = start.indexOf('\n');
    if (end < 0)
        end = start.indexOf('\r');
    if (end < 0)
        return false;
    const QList<QByteArray> known = header.split(',');
    int found = 0;
    for (const QByteArray& name : start.first(end).toByteArray().split(','))
        found += known.contains(name.trimmed());
    return found >= int(known.size()) - 2;
}

// ---- The journal ----

void JournalReader::feed(QByteArrayView piece) {
    m_splitter.feed(piece, [this](const Record& r) { record(r); });
    if (m_splitter.fault() && !m_result.fault) {
        m_result.fault = m_splitter.fault();
        if (isChained(m_result.format) && m_result.chain != ChainCheck::Broken)
            breakChain(m_result.fault.line);
    }
}

const ReadResult& JournalReader::finish() {
    m_splitter.finish();
    if (!m_headerRead && !m_splitter.fault() && m_splitter.torn()) {
        // A header cut by a crash: all there is.
        QByteArrayView cut = m_splitter.waiting();
        if (cut.endsWith('\r'))
            cut.chop(1);
        header(cut, 1);
    } else {
        if (m_splitter.fault() && !m_result.fault) {
            m_result.fault = m_splitter.fault();
            if (isChained(m_result.format) && m_result.chain != ChainCheck::Broken)
                breakChain(m_result.fault.line);
        }
        // A cut last row is worth a word only where the rows before it could be read.
        if (m_headerRead && !m_result.fault)
            m_result.torn = m_splitter.torn();
    }
    if (!m_headerRead && !m_result.fault)
        m_result.fault = {ReadFault::Kind::Empty, 1, 0, {}, {}};
    if (isChained(m_result.format) && m_result.chain == ChainCheck::None)
        m_result.chain = ChainCheck::Ok; // followed to the end without a break
    m_result.lines = m_splitter.line() - 1 + (m_result.torn ? 1 : 0);
    return m_result;
}

void JournalReader::breakChain(qint64 line) {
    m_result.chain = ChainCheck::Broken;
    m_result.chainLine = line;
}

void JournalReader::header(QByteArrayView text, qint64 line) {
    m_headerRead = true;
    m_result.format = formatOf(text);
    if (m_result.format != Format::Unknown) {
        m_handler.header(m_result.format);
        return;
    }
    // The nearest format: one with as many columns if there is one, then the one that agrees
    // with the most names from the first on.
    const QList<QByteArray> names = withoutByteOrderMark(text).toByteArray().split(',');
    Format nearest = Format::EightColumns;
    qsizetype agreeing = -1;
    bool sameCount = false;
    for (const Format format : kFormats) {
        const QList<QByteArray> known = headerLine(format).split(',');
        qsizetype same = 0;
        while (same < names.size() && same < known.size() && names[same] == known[same])
            ++same;
        const bool count = known.size() == names.size();
        if (std::pair(count, same) > std::pair(sameCount, agreeing)) {
            agreeing = same;
            sameCount = count;
            nearest = format;
        }
    }
    const QList<QByteArray> known = headerLine(nearest).split(',');
    // The header of a chained format, one of its names changed: the chain, which covers the
    // header, is what shows the edit.
    if (isChained(nearest) && names.size() == known.size() && names.last() == known.last()) {
        m_result.format = nearest;
        breakChain(line);
        m_handler.header(nearest);
        return;
    }
    ReadFault& fault = m_result.fault;
    fault.kind = ReadFault::Kind::UnknownFormat;
    fault.line = line;
    fault.column = int(agreeing) + 1;
    fault.found = agreeing < names.size() ? names[agreeing] : QByteArray();
    fault.expected = agreeing < known.size() ? known[agreeing] : QByteArray();
}

void JournalReader::record(const Record& r) {
    if (!m_headerRead) {
        header(r.bytes, r.line);
        return;
    }
    if (m_result.format == Format::Unknown)
        return;
    m_handler.line(r);
    if (m_result.chain == ChainCheck::Broken)
        return;
    if (r.bytes.isEmpty()) {
        if (m_blankLine == 0)
            m_blankLine = r.line;
        return;
    }
    const bool chained = isChained(m_result.format);
    if (m_blankLine) {
        // Blank lines are fine at the end only; the writer never writes one.
        const qint64 blank = std::exchange(m_blankLine, 0);
        if (chained) {
            breakChain(blank);
            return;
        }
        m_handler.wrongRow(blank, 0);
    }
    const std::vector<QByteArrayView>& fields = *r.fields;
    const auto columns = qsizetype(columnCount(m_result.format));
    if (chained) {
        // The chain first: an edited row is an edit, whatever it now says.
        if (!m_chain) {
            // The run's own row gives the chain its start: its time, its id and its plan.
            const RowView run{r.line, r.bytes, m_result.format, &fields};
            if (qsizetype(fields.size()) != columns || run[Column::Event] != "run") {
                breakChain(r.line);
                return;
            }
            m_chain.emplace(Chain::seed(QString::fromUtf8(run[Column::Plan]),
                                        QString::fromUtf8(run[Column::Run]),
                                        QString::fromUtf8(run[Column::Time])),
                            m_hash);
        }
        const qsizetype comma = r.bytes.lastIndexOf(',');
        if (comma < 0 || m_chain->link(r.bytes.first(comma + 1)) != r.bytes.sliced(comma + 1)) {
            breakChain(r.line);
            return;
        }
    }
    if (qsizetype(fields.size()) != columns) {
        m_handler.wrongRow(r.line, qsizetype(fields.size()));
        return;
    }
    m_handler.row(RowView{r.line, r.bytes, m_result.format, &fields});
}

// ---- Whole journals ----

JournalText readJournalText(QByteArrayView bytes, Sha256 hash) {
    // Every line, whether its chain holds or not: what the comparison with a server needs.
    struct Keep : JournalReader::Handler {
        JournalText* text = nullptr;
        Format format = Format::Unknown;
        void header(Format f) override { format = f; }
        void line(const Record& r) override {
            text->rows.push_back({r.bytes.toByteArray(), r.line});
            const RowView run{r.line, r.bytes, format, r.fields};
            if (text->rows.size() == 1 && qsizetype(r.fields->size()) == columnCount(format) &&
                run[Column::Event] == "run" && isLowerHex(run[Column::Run], 32)) {
                text->runId = QString::fromLatin1(run[Column::Run]);
                text->runStart = QString::fromUtf8(run[Column::Time]);
            }
        }
        void row(const RowView&) override {}
        void wrongRow(qint64, qsizetype) override {}
    };
    JournalText text;
    Keep keep;
    keep.text = &text;
    JournalReader reader(keep, hash);
    reader.feed(bytes);
    text.result = reader.finish();
    const qsizetype end = bytes.indexOf('\n');
    if (end >= 0)
        text.header = bytes.first(end > 0 && bytes[end - 1] == '\r' ? end - 1 : end).toByteArray();
    while (!text.rows.empty() && text.rows.back().bytes.isEmpty())
        text.rows.pop_back(); // blank lines at the end are no rows
    return text;
}

struct ChainVerifier::Nothing : JournalReader::Handler {
    void row(const RowView&) override {}
    void wrongRow(qint64, qsizetype) override {}
};

ChainVerifier::ChainVerifier(Sha256 hash)
    : m_handler(std::make_unique<Nothing>()),
      m_reader(std::make_unique<JournalReader>(*m_handler, hash)) {}

ChainVerifier::~ChainVerifier() = default;

bool ChainVerifier::next(QByteArrayView line) {
    ++m_lines;
    m_reader->feed(line.toByteArray() + '\n');
    const ReadResult& result = m_reader->result();
    return isChained(result.format) && result.chain != ChainCheck::Broken && !result.fault;
}

// ---- Fields ----

bool isJournalTime(QByteArrayView t) {
    if (t.size() < 20)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (!isDigit(t[i]))
            return false;
    }
    const int month = twoDigits(t, 5), day = twoDigits(t, 8), hour = twoDigits(t, 11),
              minute = twoDigits(t, 14), second = twoDigits(t, 17);
    if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || month < 1 ||
        month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60)
        return false;
    qsizetype p = 19;
    if (t[p] == '.') {
        const qsizetype digits = ++p;
        while (p < t.size() && isDigit(t[p]))
            ++p;
        if (p == digits)
            return false;
    }
    if (p < t.size() && t[p] == 'Z')
        return p + 1 == t.size();
    if (p + 6 != t.size() || (t[p] != '+' && t[p] != '-') || t[p + 3] != ':')
        return false;
    const int offsetHours = twoDigits(t, p + 1), offsetMinutes = twoDigits(t, p + 4);
    return offsetHours >= 0 && offsetHours <= 23 && offsetMinutes >= 0 && offsetMinutes <= 59;
}

std::optional<qint64> wholeNumber(QByteArrayView field) {
    if (field.isEmpty() || field.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : field) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<double> measure(QByteArrayView field) {
    if (field.isEmpty() || field[0] == '-' || field[0] == '+')
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isLowerHex(QByteArrayView text, qsizetype digits) {
    if (text.size() != digits)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); });
}

QString typedText(QByteArrayView field) {
    if (field.size() >= 2 && field[0] == '\'' && QByteArrayView("=+-@\t\r").contains(field[1]))
        field = field.sliced(1);
    return QString::fromUtf8(field);
}

} // namespace esp::journal
