#include "results/resultsformat.h"

#include <algorithm>
#include <initializer_list>

namespace esp::results {

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kCommentLabel = u"コメント";
constexpr QStringView kMissTimeLabel = u"はずれの反応時間の平均";

// Line breaks inside a value become the file's own CR LF.
QString withFileLineBreaks(const QString& text) {
    if (!text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString lines = text;
    lines.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    return lines.replace(u"\n"_s, kLineEnd.toString());
}

// Joins the items of one line with print-zone spacing and ends the line.
QString joinItems(std::initializer_list<QString> items) {
    QString line;
    int column = 0; // columns used on the current physical line
    bool first = true;
    for (const QString& item : items) {
        if (!first) {
            const int nextZone = (column / kPrintZoneWidth + 1) * kPrintZoneWidth;
            line += QString(nextZone - column, u' ');
            column = nextZone;
        }
        first = false;
        const QString text = withFileLineBreaks(item);
        const qsizetype lastBreak = text.lastIndexOf(u'\n');
        if (lastBreak >= 0)
            column = columnWidth(QStringView(text).mid(lastBreak + 1));
        else
            column += columnWidth(text);
        line += text;
    }
    return line + kLineEnd.toString();
}

} // namespace

std::array<NamedValue, 8> namedValues(const ResultsValues& v) {
    return {{{u"試行数"_s, v.trialCount},
             {u"合計当たり数"_s, v.totalHits},
             {u"偶然で出る率"_s, v.probability},
             {u"超能力度"_s, v.psychicDegree},
             {u"記録"_s, v.record},
             {u"当たりの反応時間の平均"_s, v.hitTime},
             {u"外れの反応時間の平均"_s, v.missTime},
             {u"コメント"_s, v.comment}}};
}

std::array<NamedValue, 4> namedValues(const DetailsValues& v) {
    return {{{u"お名前"_s, v.name},
             {u"生年月日"_s, v.birthDate},
             {u"実験日"_s, v.date},
             {u"時刻"_s, v.time}}};
}

QString resultsLine(const ResultsValues& v) {
    return joinItems({u"試行数　"_s + v.trialCount, u"的中数　"_s + v.totalHits,
                      u"偶然で出る率　"_s + v.probability, u"超能力度"_s + v.psychicDegree,
                      u"記録　"_s + v.record, u"当たりの反応時間の平均"_s + v.hitTime,
                      kMissTimeLabel.toString() + v.missTime, u" コメント　"_s + v.comment});
}

QString detailsLine(const DetailsValues& v) {
    return joinItems(
        {u"氏名　"_s + v.name, u"生年月日　"_s + v.birthDate, v.date + u"日"_s, v.time + u"時"_s});
}

int columnWidth(QStringView text) {
    int width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xFF61 && u <= 0xFF9F))
            width += 1;
        else if (!c.isLowSurrogate()) // a surrogate pair is one character
            width += 2;
    }
    return width;
}

namespace {

// Copies the third character of each of `triplets` triplets from `in` to `out`, and says
// whether any of them was not a mark.
bool copyMarks(const char16_t* in, qsizetype triplets, char16_t* out) {
    unsigned other = 0;
    for (qsizetype i = 0; i < triplets; ++i) {
        const char16_t c = in[3 * i + 2];
        out[i] = c;
        other |= unsigned(c != u'○') & unsigned(c != u'×');
    }
    return other != 0;
}

} // namespace

RecordMarks readRecordMarks(QStringView text) {
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'o' || text[i] == u'x') {
            start = i;
            break;
        }
    }
    if (start < 0)
        return {QString(), !text.contains(kCommentLabel)};
    // A letter past the results line's comment label belongs to the comment or to a subject's
    // details: the record was empty. The label is the first "コメント" after the label that
    // comes last before it; the boxes in between only ever hold numbers. Only the text before
    // the letter can hold both labels, so a long record is not searched through.
    const QStringView beforeStart = text.first(start);
    const qsizetype missTimeLabel = beforeStart.indexOf(kMissTimeLabel);
    if (missTimeLabel >= 0 && beforeStart.indexOf(kCommentLabel, missTimeLabel) >= 0)
        return {};

    // The record is read a block of triplets at a time, small enough to stay in the cache. A
    // block whose every third character is a mark is copied whole in one pass: the label cannot
    // start in it, since wherever it started, one of its first three characters would stand
    // third in a triplet of the block. Any other block is read again: the label is looked for
    // (its first character, then the rest), and only "○" and "×" are kept, up to the label.
    // Marks go into a buffer sized for the most there can be.
    constexpr qsizetype kBlock = 1024; // triplets
    const QChar labelStart = kCommentLabel[0];
    const QStringView labelRest = kCommentLabel.sliced(1);
    const char16_t* chars = text.utf16();
    const qsizetype size = text.size();
    QString marks((size - start) / 3 + 1, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(marks.data());
    qsizetype count = 0;
    // The label needs four characters, so it cannot start in a last part shorter than a
    // triplet, and no mark stands there.
    for (qsizetype block = start; block + 3 <= size;) {
        const qsizetype triplets = std::min(kBlock, (size - block) / 3);
        const qsizetype blockEnd = block + 3 * triplets;
        if (!copyMarks(chars + block, triplets, out + count)) {
            count += triplets;
            block = blockEnd;
            continue;
        }
        qsizetype label = -1;
        for (qsizetype from = block; from < blockEnd;) {
            const qsizetype found = text.sliced(from, blockEnd - from).indexOf(labelStart);
            if (found < 0)
                break;
            if (text.sliced(from + found + 1).startsWith(labelRest)) {
                label = from + found;
                break;
            }
            from += found + 1;
        }
        const qsizetype last = label >= 0 ? label : blockEnd - 1;
        for (qsizetype p = block + 2; p <= last; p += 3) {
            const char16_t c = chars[p];
            out[count] = c;
            count += (c == u'○') | (c == u'×');
        }
        if (label >= 0) {
            marks.truncate(count);
            if (count < marks.capacity() / 2)
                marks.squeeze();
            return {marks, false};
        }
        block = blockEnd;
    }
    // No label: the text ends inside the record, whose whole triplets are all there is.
    marks.truncate(count);
    if (count < marks.capacity() / 2)
        marks.squeeze();
    return {marks, true};
}

QString extractMarks(QStringView text) {
    return readRecordMarks(text).marks;
}

namespace {

// The whole number written right after `label`, up to the next space.
std::optional<qint64> numberAfter(QStringView text, QStringView label) {
    const qsizetype at = text.indexOf(label);
    if (at < 0)
        return std::nullopt;
    QStringView rest = text.sliced(at + label.size());
    qsizetype length = 0;
    while (length < rest.size() && rest[length] != u' ' && rest[length] != u'\u3000' &&
           rest[length] != u'\r' && rest[length] != u'\n')
        ++length;
    bool ok = false;
    const qint64 value = rest.first(length).toLongLong(&ok);
    if (!ok || value < 0 || length == 0 || !rest[0].isDigit())
        return std::nullopt;
    return value;
}

} // namespace

StatedCounts statedCounts(QStringView text) {
    const qsizetype lineEnd = text.indexOf(kLineEnd);
    const QStringView line = lineEnd < 0 ? text : text.first(lineEnd);
    return {numberAfter(line, u"試行数　"), numberAfter(line, u"的中数　")};
}

} // namespace esp::results
