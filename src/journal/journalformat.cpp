/*
 * Builds the bytes of the trial journal. headerLine() takes a prefix of the column-name table for
 * a format, plus "chain" for chained formats. rowBytes() turns a Row into comma-joined fields,
 * leaving empty every column its event does not use, and ends them with a comma. line() hands
 * those bytes to Chain::link(), appends the new chain value and CR LF. Because each link folds in
 * the previous value, rows must go through one Chain in the order they are written.
 */
#include "journal/journalformat.h"

#include "platform/numtext.h"

#include <QCryptographicHash>
#include <QList>

#include <cstdlib>

namespace esp::journal {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char kLineEnd[] = "\r\n";

// The order must match the Column enum: columnName() indexes this table by the enum's value, and
// headerLine() takes its first plainColumns() entries.
constexpr const char* kColumnNames[kColumns] = {"trial",
                                                "time",
                                                "guess",
                                                "target",
                                                "hit",
                                                "counter",
                                                "shown_reaction_s",
                                                "measured_reaction_ms",
                                                "event",
                                                "run",
                                                "session",
                                                "file",
                                                "subject",
                                                "first_trial",
                                                "last_trial",
                                                "plan",
                                                "version",
                                                "commit",
                                                "sha256",
                                                "test_settings",
                                                "chain"};

const QString kHitMark = QStringLiteral("○");
const QString kMissMark = QStringLiteral("×");

QString symbol(const QString& letter) {
    // Anything but "o", an empty string included, is written as the miss mark.
    return letter == QLatin1String("o") ? kHitMark : kMissMark;
}

QByteArray eventName(Event event) {
    switch (event) {
    case Event::Run:
        return "run";
    case Event::Trial:
        return "trial";
    case Event::Save:
        return "save";
    case Event::Subject:
        return "subject";
    case Event::Session:
        return "session";
    }
    // Reached only for a value outside the enum, which gives an empty event field.
    return {};
}

// With `present` false the field is empty, as the trial column is on save and subject rows.
QByteArray number(qint64 value, bool present = true) {
    return present ? QByteArray::number(value) : QByteArray();
}

} // namespace

const char* columnName(Column column) {
    return kColumnNames[int(column)];
}

QByteArray headerLine(Format format) {
    QByteArrayList names;
    for (int c = 0; c < plainColumns(format); ++c)
        names << kColumnNames[c];
    // The chain name always comes after the plain columns, so the written header ends in
    // "test_settings,chain".
    if (isChained(format))
        names << columnName(Column::Chain);
    return names.join(',');
}

QByteArray header() {
    return QByteArray(kByteOrderMark) + headerLine(kWrittenFormat) + kLineEnd;
}

bool needsQuotes(QByteArrayView bytes) {
    for (const char c : bytes) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

QByteArray quotedField(QByteArrayView bytes) {
    if (!needsQuotes(bytes))
        return bytes.toByteArray();
    return '"' + bytes.toByteArray().replace("\"", "\"\"") + '"';
}

QByteArray field(const QString& text, bool typed) {
    QString value = text;
    // Only typed text is guarded. The apostrophe goes in before quoting, so "=a,b" is written as
    // "'=a,b" inside quotes.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (typed && !value.isEmpty() && formulaStarts.contains(value.front()))
        value.prepend(u'\'');
    return quotedField(value.toUtf8());
}

QByteArray fileBytes(const QByteArray& header, const std::vector<QByteArray>& rows) {
    // Two bytes for each CR LF, so the reservation is exactly the size of the result.
    qsizetype size = header.size() + 2;
    for (const QByteArray& row : rows)
        size += row.size() + 2;
    QByteArray bytes;
    bytes.reserve(size);
    bytes += header;
    bytes += kLineEnd;
    for (const QByteArray& row : rows) {
        bytes += row;
        bytes += kLineEnd;
    }
    return bytes;
}

QString journalTime(const QDateTime& time) {
    // Written out by hand: Qt's ISO form leaves the offset off local times, and writes "Z" for
    // UTC; a column that always reads the same way is easier to take apart.
    const int offset = time.offsetFromUtc();
    // The sign comes from the offset and the digits from its absolute value: 32400 s gives 540
    // minutes, "+09:00"; -16200 s gives 270, "-04:30".
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray Chain::seed(const QString& planIdentity, const QString& runId,
                       const QString& startTime) {
    // An empty plan becomes "no plan" in the hashed text. The result is 64 lowercase hex digits,
    // the same form link() produces.
    const QString text = QStringLiteral("esptest journal\n%1\n%2\n%3")
                             .arg(planIdentity.isEmpty() ? QStringLiteral("no plan") : planIdentity,
                                  runId, startTime);
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

const QByteArray& Chain::link(QByteArrayView row) {
    unsigned char digest[32];
    // Qt's hash is used when no function was passed in, or when the one passed in reports failure.
    // Both paths leave 64 lowercase hex digits in m_value.
    if (!m_hash || !m_hash(m_value, row, digest)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(m_value);
        hash.addData(row);
        m_value = hash.result().toHex();
        return m_value;
    }
    // Written over the previous value in place: no allocation for each row.
    static constexpr char kHex[] = "0123456789abcdef";
    // Each digest byte becomes two digits, high nibble first, which is the same text toHex()
    // gives.
    m_value.resize(2 * sizeof digest);
    char* out = m_value.data();
    for (const unsigned char byte : digest) {
        *out++ = kHex[byte >> 4];
        *out++ = kHex[byte & 15];
    }
    return m_value;
}

QByteArray line(const Row& row, Chain& chain) {
    QByteArray bytes = rowBytes(row);
    // The chain value covers every byte before it, the trailing comma included, and is itself
    // written unquoted as the last field.
    bytes += chain.link(bytes);
    return bytes + kLineEnd;
}

QByteArray rowBytes(const Row& row) {
    const bool trial = row.event == Event::Trial;
    const bool file = row.event == Event::Save || row.event == Event::Subject;
    // first_trial and last_trial are filled only on save, subject and session rows that hold
    // trials; a firstTrial of 0 leaves both empty.
    const bool range = (file || row.event == Event::Session) && row.firstTrial > 0;
    const QList<QByteArray> fields = {
        number(row.trial, trial),
        journalTime(row.time).toUtf8(),
        trial ? symbol(row.guess).toUtf8() : QByteArray(),
        trial ? symbol(row.target).toUtf8() : QByteArray(),
        trial ? QByteArray(row.guess == row.target ? "1" : "0") : QByteArray(),
        number(row.counter, trial),
        trial ? platform::singleText(row.shownReaction).toUtf8() : QByteArray(),
        number(row.measuredReactionMs, trial),
        eventName(row.event),
        field(row.run),
        number(row.session, row.session > 0),
        field(row.file, true),
        field(row.subject, row.event != Event::Session),
        number(row.firstTrial, range),
        number(row.lastTrial, range),
        field(row.plan),
        field(row.software.version),
        field(row.software.commit),
        field(row.software.sha256),
        field(row.software.testSettings),
    };
    // The trailing comma separates the last plain field from the chain value that line() appends.
    QByteArray bytes = fields.join(',') + ',';
    // The 64 bytes leave room for the chain value's 64 hex digits.
    if (bytes.size() + 64 > kLongestRow) {
        // Only a file name and a subject's name, as typed, can make a row this long: they are
        // shortened, a mark at their end, so that the row stays one its reader takes.
        Row shorter = row;
        // (1048576 − 64 − 4096) / 12 is 87034 characters, each text keeping that many plus the
        // ellipsis. The shortened row goes through rowBytes again, so the length check runs once
        // more.
        const qsizetype room = (kLongestRow - 64 - 4096) / 12;
        for (QString* text : {&shorter.file, &shorter.subject}) {
            if (text->size() > room)
                *text = text->left(room) + QStringLiteral("…");
        }
        return rowBytes(shorter);
    }
    return bytes;
}

QString journalFileName(const QDateTime& runStart, int attempt) {
    const QString stamp = runStart.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Attempt 1 or less gives "trials-<stamp>.csv"; attempt 2 gives "trials-<stamp>-2.csv".
    if (attempt <= 1)
        return QStringLiteral("trials-%1.csv").arg(stamp);
    return QStringLiteral("trials-%1-%2.csv").arg(stamp).arg(attempt);
}

} // namespace esp::journal
