#include "deposit/journaltext.h"

#include <QRegularExpression>

namespace esp::deposit {

namespace {

// The UTF-8 byte-order mark; it is stripped only from headers here, never from rows.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

QByteArrayView withoutByteOrderMark(QByteArrayView line) {
    // Drops the three mark bytes when present, so the first column name compares equal to its
    // plain spelling.
    return line.startsWith(QByteArrayView(kByteOrderMark)) ? line.sliced(3) : line;
}

// The pattern is anchored: exactly 32 characters of digits and lowercase a–f, so uppercase hex or
// a longer id fails.
bool isRunId(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

qint64 splitRecords(QByteArrayView bytes, qint64 offset, qint64 firstLine,
                    std::vector<JournalLine>& records) {
    qint64 start = offset;
    qint64 line = firstLine;
    qint64 breaks = 0; // line feeds inside the record so far
    bool quoted = false;
    for (qint64 i = offset; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"') {
            quoted = !quoted; // a doubled quote toggles twice
        } else if (c == '\n') {
            // The i > start test stops an LF at the very start of a record from taking the byte
            // before the record as its CR.
            if (!quoted && i > start && bytes[i - 1] == '\r') {
                // The record's bytes stop before the CR. end is the offset just past the LF, where
                // the next record begins.
                records.push_back({bytes.sliced(start, i - 1 - start).toByteArray(), line, i + 1});
                start = i + 1;
                line += breaks + 1;
                breaks = 0;
                continue;
            }
            ++breaks;
        }
    }
    // Returns offset unchanged when no whole record was found. The bytes from the returned offset
    // on are the unfinished record.
    return start;
}

// Decodes the record as UTF-8 and then walks it one character at a time. Inside quotes, a doubled
// quote adds one quote and a lone quote ends the quoting. Outside quotes, a comma ends the field.
// An empty record yields one empty field. Example: a,"b""c", yields a, b"c and an empty last
// field.
QStringList csvFields(QByteArrayView record) {
    const QString text = QString::fromUtf8(record);
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != u'"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

bool isDepositableHeader(QByteArrayView header) {
    const QStringList names = csvFields(withoutByteOrderMark(header));
    // Needs at least two names, with chain last; run and event may stand anywhere.
    return names.size() >= 2 && names.last() == QStringLiteral("chain") &&
           names.contains(QStringLiteral("run")) && names.contains(QStringLiteral("event"));
}

QString runIdOf(QByteArrayView header, QByteArrayView runRow) {
    const QStringList names = csvFields(withoutByteOrderMark(header));
    const QStringList fields = csvFields(runRow);
    const qsizetype event = names.indexOf(QStringLiteral("event"));
    const qsizetype run = names.indexOf(QStringLiteral("run"));
    // The row must have exactly as many fields as the header has names, its event field must read
    // run, and its run field must be a well-formed id; otherwise the empty string is returned,
    // which parseJournal treats as "not a run row".
    if (fields.size() != names.size() || event < 0 || run < 0 ||
        fields[event] != QStringLiteral("run") || !isRunId(fields[run]))
        return {};
    return fields[run];
}

Journal parseJournal(QByteArrayView bytes) {
    Journal journal;
    std::vector<JournalLine> records;
    splitRecords(bytes, 0, 1, records);
    // An empty file, or a header without its CR LF, gives no records at all.
    if (records.empty() || !isDepositableHeader(records.front().bytes)) {
        journal.reason =
            QStringLiteral("試行ごとの記録（実行の番号と鎖の値のあるもの）ではありません");
        return journal;
    }
    journal.header = records.front().bytes;
    // Only blank records after the header are dropped; the header itself always stays.
    while (records.size() > 1 && records.back().bytes.isEmpty())
        records.pop_back(); // a blank line at the end is no row
    journal.rows.assign(records.begin() + 1, records.end());
    if (journal.rows.empty()) {
        journal.reason = QStringLiteral("行がありません");
        return journal;
    }
    journal.runId = runIdOf(journal.header, journal.rows.front().bytes);
    if (journal.runId.isEmpty()) {
        journal.reason = QStringLiteral("1 行目が実行の行（run）ではありません");
        return journal;
    }
    journal.ok = true;
    return journal;
}

// Reserves the exact size first: each line plus two bytes for its CR LF. Example: a 5-byte header
// and two 3-byte rows give 5+2+3+2+3+2 = 17.
QByteArray journalFileBytes(const QByteArray& header, const std::vector<QByteArray>& rows) {
    qsizetype size = header.size() + 2;
    for (const QByteArray& row : rows)
        size += row.size() + 2;
    QByteArray bytes;
    bytes.reserve(size);
    bytes += header;
    bytes += "\r\n";
    for (const QByteArray& row : rows) {
        bytes += row;
        bytes += "\r\n";
    }
    return bytes;
}

} // namespace esp::deposit
