#include "analyze/resultsread.h"

#include "analyze/source.h"
#include "platform/codepage.h"
#include "results/resultsformat.h"

#include <QStringDecoder>

#include <utility>

namespace esp::analyze {

namespace {

constexpr char16_t kHitMark = u'○';
constexpr char16_t kMissMark = u'×';
constexpr QStringView kCommentLabel = u"コメント";
constexpr QStringView kMissTimeLabel = u"はずれの反応時間の平均";
constexpr qsizetype kMostHead = 4096;

// Advances a match of `label` by one character; true when the label is complete. No character of
// either label comes back later in it, so a mismatch can only restart at the first.
bool advance(int& matched, QStringView label, char16_t c) {
    if (c == label[matched].unicode()) {
        if (++matched == label.size()) {
            matched = 0;
            return true;
        }
        return false;
    }
    matched = c == label[0].unicode() ? 1 : 0;
    return false;
}

// Where a piece of UTF-8 may be cut: the bytes of a character begun at its very end are left
// for the next piece.
qsizetype wholeUtf8(QByteArrayView piece) {
    for (qsizetype back = 1; back <= 3 && back <= piece.size(); ++back) {
        const auto b = static_cast<unsigned char>(piece[piece.size() - back]);
        if (b < 0x80)
            return piece.size();
        if (b >= 0xC0) {
            const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            return length > back ? piece.size() - back : piece.size();
        }
    }
    return piece.size();
}

// UTF-8 a piece at a time, each invalid character as U+FFFD, exactly as the whole would read.
class Utf8Pieces {
public:
    QString decode(QByteArrayView piece) {
        if (!m_held.isEmpty()) {
            m_held += piece.toByteArray();
            piece = m_held;
        }
        const qsizetype whole = wholeUtf8(piece);
        QString text = decoded(piece.first(whole));
        m_held = piece.sliced(whole).toByteArray();
        return text;
    }
    QString finish() { return decoded(std::exchange(m_held, QByteArray())); }
    // Only whether the bytes are valid UTF-8, without decoding them.
    void check(QByteArrayView piece) {
        if (!m_valid)
            return;
        if (!m_held.isEmpty()) {
            m_held += piece.toByteArray();
            piece = m_held;
        }
        const qsizetype whole = wholeUtf8(piece);
        m_valid = piece.first(whole).isValidUtf8();
        m_held = piece.sliced(whole).toByteArray();
    }
    // Every byte was valid UTF-8, and no character was left open at the end.
    bool complete() const { return m_valid && m_held.isEmpty(); }

private:
    static QString decoded(QByteArrayView bytes) {
        // A mark inside the text is kept as the (invisible) character it is.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless |
                                   QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(bytes);
    }
    QByteArray m_held;
    bool m_valid = true;
};

// UTF-16 after its mark, code unit by code unit; an odd last byte is a character cut short.
class Utf16Pieces {
public:
    explicit Utf16Pieces(bool littleEndian) : m_little(littleEndian) {}
    QString decode(QByteArrayView piece) {
        QString text((piece.size() + 2) / 2, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        char16_t* const start = out;
        for (const char byte : piece) {
            const auto b = static_cast<unsigned char>(byte);
            if (m_held < 0) {
                m_held = b;
                continue;
            }
            const auto first = static_cast<unsigned>(m_held);
            *out++ = char16_t(m_little ? first | b << 8 : first << 8 | b);
            m_held = -1;
        }
        text.truncate(out - start);
        return text;
    }
    QString finish() const { return m_held >= 0 ? QString(QChar(0xFFFD)) : QString(); }

private:
    bool m_little;
    int m_held = -1;
};

FileRecord recordOf(RecordScanner& scanner, FileSource& source) {
    FileRecord record;
    record.kind = SourceKind::ResultsFile;
    record.identity = source.identity();
    record.bytesHash = source.bytesHash();
    const results::StatedCounts stated = results::statedCounts(scanner.head());
    record.headerTrials = stated.trials;
    record.headerHits = stated.hits;
    record.trials = scanner.trials();
    record.hits = scanner.hits();
    record.cut = scanner.cut();
    record.startsLikeResults = scanner.head().startsWith(QStringLiteral("試行数"));
    record.trialHash = scanner.sequence().whole();
    record.anchorHash = scanner.sequence().first();
    record.tailHash = scanner.sequence().last();
    record.prefixHashes = scanner.sequence().prefixes();
    record.walk = std::move(scanner.walk());
    return record;
}

} // namespace

void RecordScanner::feed(QStringView text) {
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        if (m_done) {
            // Past the record only a replacement character matters (it decides the encoding).
            m_sawReplacement |= QStringView(p, end).contains(QChar(0xFFFD));
            return;
        }
        if (m_started && m_commentMatched == 0) {
            // Inside the record, up to the label's first character: only every third character
            // can be a mark, and the two before it are its guess and target.
            const QStringView rest(p, end);
            const qsizetype stop = rest.indexOf(kCommentLabel[0]);
            const qsizetype length = stop < 0 ? rest.size() : stop;
            m_sawReplacement |= rest.first(length).contains(QChar(0xFFFD));
            const auto at = [&](qsizetype k) { // the character k places into this run
                return k >= 0 ? p[k] : k == -1 ? m_previous : m_beforePrevious;
            };
            for (qsizetype k = 2 - m_phase; k < length; k += 3) {
                const char16_t c = p[k];
                if (c == kHitMark || c == kMissMark)
                    mark(c == kHitMark, at(k - 2) == u'o', at(k - 1) == u'o');
            }
            if (length > 0) {
                const char16_t last = at(length - 1), beforeLast = at(length - 2);
                m_previous = last;
                m_beforePrevious = beforeLast;
                m_phase = int((m_phase + length) % 3);
                p += length;
            }
            if (p == end)
                return;
        }
        step(*p++);
    }
}

void RecordScanner::mark(bool hit, bool guessCircle, bool targetCircle) {
    ++m_trials;
    m_hits += hit;
    m_sequence.add(trialCode(guessCircle, targetCircle));
    if (m_walk)
        m_walk->add(hit);
}

void RecordScanner::step(char16_t c) {
    m_sawReplacement |= c == 0xFFFD;
    if (m_done)
        return;
    if (!m_started && (c == u'o' || c == u'x')) {
        m_started = true;
        m_phase = 0;
        // A letter past the results line's comment label belongs to the comment or to a
        // subject's details: the record was empty.
        if (m_commentAfterMiss) {
            m_emptyRecord = true;
            m_done = true;
        }
    }
    if (!m_started) {
        if (m_head.size() < kMostHead)
            m_head += QChar(c);
        if (advance(m_commentMatched, kCommentLabel, c)) {
            m_commentSeen = true;
            m_commentAfterMiss |= m_missLabelSeen;
        }
        if (advance(m_missMatched, kMissTimeLabel, c))
            m_missLabelSeen = true;
    } else if (!m_done) {
        if (advance(m_commentMatched, kCommentLabel, c)) {
            m_labelFound = true;
            m_done = true;
        } else if (m_phase == 2 && (c == kHitMark || c == kMissMark)) {
            mark(c == kHitMark, m_beforePrevious == u'o', m_previous == u'o');
        }
        m_phase = m_phase == 2 ? 0 : m_phase + 1;
    }
    m_beforePrevious = m_previous;
    m_previous = c;
}

void RecordScanner::finish() {
    m_cut = m_started ? !m_labelFound && !m_emptyRecord : !m_commentSeen;
    if (m_emptyRecord) {
        m_trials = m_hits = 0;
        m_sequence = {};
    }
}

FileRecord readResultsStream(FileSource& source, bool keepWalk, const std::vector<qint64>& probes) {
    const QByteArrayView first = source.first();
    RecordScanner scanner(keepWalk, probes);
    bool ok = true;
    if (first.startsWith("\xEF\xBB\xBF") || first.startsWith("\xFF\xFE") ||
        first.startsWith("\xFE\xFF")) {
        // A byte-order mark says the encoding; it is not part of the text.
        const bool utf8 = first.startsWith("\xEF\xBB\xBF");
        const qsizetype markSize = utf8 ? 3 : 2;
        Utf8Pieces utf8Pieces;
        Utf16Pieces utf16(first.startsWith("\xFF\xFE"));
        bool atStart = true;
        ok = source.read([&](QByteArrayView piece) {
            if (atStart)
                piece = piece.sliced(markSize);
            atStart = false;
            scanner.feed(utf8 ? utf8Pieces.decode(piece) : utf16.decode(piece));
        });
        scanner.feed(utf8 ? utf8Pieces.finish() : utf16.finish());
    } else {
        // As written, code page 932; valid UTF-8 that is not valid code page 932 came from an
        // editor and is read again as UTF-8.
        platform::CodePageDecoder codePage;
        Utf8Pieces utf8Check;
        ok = source.read([&](QByteArrayView piece) {
            scanner.feed(codePage.decode(piece));
            utf8Check.check(piece);
        });
        scanner.feed(codePage.finish());
        const bool validUtf8 = utf8Check.complete();
        if (ok && scanner.sawReplacement() && validUtf8) {
            RecordScanner again(keepWalk, probes);
            Utf8Pieces utf8;
            ok = source.read([&](QByteArrayView piece) { again.feed(utf8.decode(piece)); });
            again.feed(utf8.finish());
            again.finish();
            if (ok)
                return recordOf(again, source);
        }
    }
    if (!ok) {
        FileRecord unreadable;
        unreadable.reason = source.reason();
        return unreadable;
    }
    scanner.finish();
    return recordOf(scanner, source);
}

} // namespace esp::analyze
