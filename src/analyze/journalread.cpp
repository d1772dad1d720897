#include "analyze/journalread.h"

#include "analyze/chainhash.h"
#include "analyze/source.h"
#include "journal/journalformat.h"

#include <QDateTime>
#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace esp::analyze {

namespace {

constexpr QByteArrayView kUtf8Bom = "\xEF\xBB\xBF";
constexpr QByteArrayView kHitMark = "\xE2\x97\x8B"; // ○
constexpr QByteArrayView kMissMark = "\xC3\x97";    // ×
constexpr qsizetype kLongestLine = qsizetype{1} << 20;
constexpr int kMostNotedRows = 20;
constexpr int kMostCandidates = 64;
constexpr size_t kHashSeed = 0x10c;

QByteArrayView withoutBom(QByteArrayView bytes) {
    return bytes.startsWith(kUtf8Bom) ? bytes.sliced(kUtf8Bom.size()) : bytes;
}

QString shown(QByteArrayView field) {
    constexpr qsizetype kMostShown = 40;
    QString text = QString::fromUtf8(field.first(std::min(field.size(), kMostShown)));
    if (field.size() > kMostShown)
        text += QStringLiteral("…");
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A whole number of at most 18 digits, no sign.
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

// A finite number that is not negative, as the journal writes it.
std::optional<double> measure(QByteArrayView field) {
    if (field.isEmpty() || field[0] == '-' || field[0] == '+')
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int twoDigits(QByteArrayView t, qsizetype at) {
    if (at + 2 > t.size() || !isDigit(t[at]) || !isDigit(t[at + 1]))
        return -1;
    return (t[at] - '0') * 10 + (t[at + 1] - '0');
}

// ISO 8601 local time with its offset, as the journal writes it:
// 2026-12-14T10:00:01.250+09:00 (fraction optional, "Z" for UTC).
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

bool isLowerHex(QByteArrayView id, qsizetype digits) {
    if (id.size() != digits)
        return false;
    for (const char c : id) {
        if (!isDigit(c) && !(c >= 'a' && c <= 'f'))
            return false;
    }
    return true;
}

bool isRunId(QByteArrayView id) {
    return isLowerHex(id, 32);
}

// A study plan's identity: the SHA-256 of its file, in hexadecimal.
bool isPlanIdentity(QByteArrayView id) {
    return isLowerHex(id, 64);
}

// A text field the user typed: a spreadsheet's formula guard (a "'" before = + - @ TAB CR)
// taken off.
QString typedText(QByteArrayView field) {
    if (field.size() >= 2 && field[0] == '\'' && QByteArrayView("=+-@\t\r").contains(field[1]))
        field = field.sliced(1);
    return QString::fromUtf8(field);
}

enum Column {
    Trial,
    Time,
    Guess,
    Target,
    Hit,
    Counter,
    ShownReaction,
    MeasuredReaction,
    Event,
    Run,
    Session,
    File,
    Subject,
    FirstTrial,
    LastTrial,
    Plan,
    Chain,
    ColumnCount
};

constexpr std::array<const char*, ColumnCount> kColumnNames = {"trial",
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
                                                               "chain"};
constexpr int kFormatOneColumns = MeasuredReaction + 1;

// Reads the journal line by line. Each line is checked on its own (format, numbers, the trial
// numbering, the run it belongs to) where its bytes are at hand.
class JournalReader {
public:
    explicit JournalReader(const JournalOptions& options) : m_options(options) {
        m_record.kind = SourceKind::TrialLog;
        if (options.keepWalk)
            m_record.walk.emplace();
        if (options.anchors && !options.anchors->empty())
            m_anchorPower = TrialHash::power(TrialHash::kBase, kContentMatchTrials);
        m_prefixAt[0] = 0;
    }

    void feed(QByteArrayView piece);
    FileRecord finish();

private:
    void line(QByteArrayView text);
    void header(QByteArrayView text);
    void row(QByteArrayView text);
    void trialRow(QByteArrayView text);
    void saveRow();
    bool splitFields(QByteArrayView text);
    QByteArrayView field(Column c) const {
        return m_columns[c] < 0 ? QByteArrayView() : m_fields[size_t(m_columns[c])];
    }
    // A row that cannot be read: the journal cannot be, or the row is left out.
    void bad(const QString& why);
    // A fault that makes the whole journal unreadable, whatever the options.
    void fatal(const QString& why);
    // The chain breaks at `line`: a row was changed, inserted, deleted or moved.
    void chainBroken(qint64 line);
    void sessionRow();
    FileRecord unreadable() const;
    void note(const QString& what);
    void lookForResults(int code);

    JournalOptions m_options;
    FileRecord m_record;
    bool m_failed = false;
    // Checks the chain of a journal that has one, line by line; reset when it breaks or can no
    // longer be followed. It goes on to the end after a fault of another kind, so that what the
    // journal says of its chain is always about the whole file.
    std::optional<journal::ChainVerifier> m_verifier;
    bool m_keepSessions = false; // the run follows a plan
    qint64 m_line = 0;
    QByteArray m_partial;
    bool m_inQuotes = false;
    qint64 m_blankLine = 0; // the first of the blank lines seen since the last row

    std::array<int, ColumnCount> m_columns{};
    qsizetype m_columnCount = 0;
    std::vector<QByteArrayView> m_fields;
    std::vector<QByteArray> m_unquoted;

    qint64 m_lastTrial = 0;
    qint64 m_lastSession = 0;
    bool m_runSeen = false;
    QByteArray m_runId;
    double m_hitMs = 0, m_missMs = 0;
    qint64 m_hitCount = 0, m_missCount = 0;
    int m_noted = 0;
    qint64 m_leftOut = 0;

    std::map<qint64, quint64> m_prefixAt; // trial number → hash of the trials up to it

    // Looking for results files inside the journal.
    struct Candidate {
        int resultsFile;
        qint64 firstTrial;
        quint64 hash;
        qint64 count;
    };
    quint64 m_anchorPower = 0;
    std::array<int, kContentMatchTrials> m_recent{};
    quint64 m_window = 0;
    std::vector<Candidate> m_candidates;
};

void JournalReader::feed(QByteArrayView piece) {
    qsizetype pos = 0;
    while (pos < piece.size() && (!m_failed || m_verifier)) {
        const char* start = piece.data() + pos;
        const auto* newline =
            static_cast<const char*>(std::memchr(start, '\n', size_t(piece.size() - pos)));
        const qsizetype end = newline ? newline - piece.data() : piece.size();
        // Quotes open and close a field; a line end inside one belongs to the field.
        for (const char* q = start;
             (q = static_cast<const char*>(std::memchr(q, '"', size_t(piece.data() + end - q))));
             ++q)
            m_inQuotes = !m_inQuotes;
        if (!newline || m_inQuotes) {
            const qsizetype stop = newline ? end + 1 : end;
            m_partial.append(piece.sliced(pos, stop - pos));
            if (m_partial.size() > kLongestLine) {
                ++m_line;
                fatal(QStringLiteral("行が長すぎます。"));
                // Its chain value cannot be checked without the whole line: the chain is not
                // followed any further, and nothing is said of it.
                m_verifier.reset();
                m_record.chain = ChainState::None;
            }
            pos = stop;
            continue;
        }
        QByteArrayView text = piece.sliced(pos, end - pos);
        if (!m_partial.isEmpty()) {
            m_partial.append(text);
            text = m_partial;
        }
        if (text.endsWith('\r'))
            text.chop(1);
        line(text);
        m_partial.clear();
        pos = end + 1;
    }
}

void JournalReader::line(QByteArrayView text) {
    ++m_line;
    if (m_line == 1) {
        header(withoutBom(text));
        return;
    }
    if (text.isEmpty()) {
        if (m_blankLine == 0)
            m_blankLine = m_line;
        return;
    }
    if (m_blankLine) {
        // Blank lines are fine only at the end; one in a chained journal breaks its chain.
        const qint64 at = m_line;
        m_line = m_blankLine;
        if (m_verifier)
            chainBroken(m_blankLine);
        else
            bad(QStringLiteral("空の行があります。"));
        m_line = at;
        m_blankLine = 0;
        if (m_failed)
            return;
    }
    if (m_failed) {
        // Only the chain is followed past a fault.
        if (m_verifier && !m_verifier->next(text))
            chainBroken(m_line);
        return;
    }
    row(text);
}

bool JournalReader::splitFields(QByteArrayView text) {
    m_fields.clear();
    m_unquoted.clear();
    if (!text.contains('"')) {
        qsizetype from = 0;
        for (;;) {
            const qsizetype comma = text.indexOf(',', from);
            m_fields.push_back(text.sliced(from, (comma < 0 ? text.size() : comma) - from));
            if (comma < 0)
                return true;
            from = comma + 1;
        }
    }
    // RFC 4180: a quoted field, its quotes doubled, runs to a quote before a comma or the end.
    m_unquoted.reserve(size_t(text.count(',')) + 1);
    qsizetype p = 0;
    for (;;) {
        if (p < text.size() && text[p] == '"') {
            QByteArray value;
            ++p;
            for (;;) {
                if (p >= text.size())
                    return false;
                if (text[p] == '"') {
                    if (p + 1 < text.size() && text[p + 1] == '"') {
                        value += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                value += text[p++];
            }
            if (p < text.size() && text[p] != ',')
                return false;
            m_unquoted.push_back(std::move(value));
            m_fields.push_back(m_unquoted.back());
        } else {
            const qsizetype comma = text.indexOf(',', p);
            const qsizetype stop = comma < 0 ? text.size() : comma;
            if (text.sliced(p, stop - p).contains('"'))
                return false;
            m_fields.push_back(text.sliced(p, stop - p));
            p = stop;
        }
        if (p >= text.size())
            return true;
        ++p; // the comma
    }
}

void JournalReader::header(QByteArrayView text) {
    m_columns.fill(-1);
    if (!splitFields(text)) {
        fatal(QStringLiteral("見出し行が読めません。"));
        return;
    }
    m_columnCount = qsizetype(m_fields.size());
    int twice = -1;
    for (qsizetype i = 0; i < m_columnCount; ++i) {
        for (int c = 0; c < ColumnCount; ++c) {
            if (m_fields[size_t(i)] != QByteArrayView(kColumnNames[size_t(c)]))
                continue;
            if (m_columns[size_t(c)] >= 0)
                twice = c;
            m_columns[size_t(c)] = int(i);
        }
    }
    // A journal with a chain has the very header the program writes: the chain covers it too.
    if (m_columns[Chain] >= 0) {
        m_verifier.emplace(chainHash());
        if (!m_verifier->next(text)) {
            chainBroken(1);
            return;
        }
    }
    if (twice >= 0) {
        fatal(QStringLiteral("見出しに「%1」が二つあります。")
                  .arg(QString::fromLatin1(kColumnNames[size_t(twice)])));
        return;
    }
    for (int c = 0; c < kFormatOneColumns; ++c) {
        if (m_columns[size_t(c)] < 0) {
            fatal(QStringLiteral("見出しに「%1」がありません。")
                      .arg(QString::fromLatin1(kColumnNames[size_t(c)])));
            return;
        }
    }
    m_record.journalFormat = m_columns[Event] >= 0 ? 2 : 1;
    if (m_record.journalFormat == 2) {
        for (const Column c : {Run, Session, File, FirstTrial, LastTrial}) {
            if (m_columns[c] < 0) {
                fatal(QStringLiteral("見出しに「%1」がありません。")
                          .arg(QString::fromLatin1(kColumnNames[c])));
                return;
            }
        }
    }
}

void JournalReader::bad(const QString& why) {
    if (!m_options.skipBadRows || m_line <= 1) {
        if (!m_failed)
            m_record.reason = QStringLiteral("%1 行目が読めません: %2").arg(m_line).arg(why);
        m_failed = true;
        return;
    }
    ++m_leftOut;
    note(QStringLiteral("%1 行目を除きました: %2").arg(m_line).arg(why));
}

void JournalReader::fatal(const QString& why) {
    if (!m_failed)
        m_record.reason = QStringLiteral("%1 行目が読めません: %2").arg(m_line).arg(why);
    m_failed = true;
}

void JournalReader::chainBroken(qint64 line) {
    m_verifier.reset();
    m_record.chain = ChainState::Broken;
    m_record.chainLine = line;
    // Whatever else was wrong, this is what the journal is: edited.
    m_record.reason = QStringLiteral("記録が書き換えられています（%1 行目）").arg(line);
    m_failed = true;
}

void JournalReader::note(const QString& what) {
    if (m_noted++ < kMostNotedRows)
        m_record.notes.append(what);
}

void JournalReader::row(QByteArrayView text) {
    // The chain first: an edited row is an edit, whatever it now says.
    if (m_verifier && !m_verifier->next(text)) {
        chainBroken(m_line);
        return;
    }
    if (!splitFields(text)) {
        bad(QStringLiteral("引用符の使い方が正しくありません。"));
        return;
    }
    if (qsizetype(m_fields.size()) != m_columnCount) {
        bad(QStringLiteral("項目が %1 個あります（%2 個のはずです）。")
                .arg(m_fields.size())
                .arg(m_columnCount));
        return;
    }
    // The chain column, where there is one, is left to its own check.
    if (m_record.journalFormat == 1) {
        trialRow(text);
        return;
    }
    const QByteArrayView event = field(Event);
    const QByteArrayView run = field(Run);
    if (!m_runSeen) {
        if (event != "run") {
            fatal(QStringLiteral("最初の行が run の行ではありません。"));
            return;
        }
        if (!isRunId(run) || !isJournalTime(field(Time))) {
            fatal(QStringLiteral("run の行の run か time が正しくありません。"));
            return;
        }
        const QByteArrayView plan = field(Plan);
        if (!plan.isEmpty() && !isPlanIdentity(plan)) {
            fatal(QStringLiteral("run の行の plan が計画の ID（16 進 64 桁）ではありません。"));
            return;
        }
        m_runSeen = true;
        m_runId = run.toByteArray();
        m_record.runId = QString::fromLatin1(run);
        m_record.runStart = QString::fromLatin1(field(Time));
        m_record.runStartMs =
            QDateTime::fromString(m_record.runStart, Qt::ISODateWithMs).toMSecsSinceEpoch();
        m_record.plan = QString::fromLatin1(plan);
        m_keepSessions = !plan.isEmpty();
        return;
    }
    if (run != m_runId) {
        bad(QStringLiteral("run がほかの行と違います（「%1」）。").arg(shown(run)));
        return;
    }
    if (event == "trial") {
        trialRow(text);
    } else if (event == "save") {
        saveRow();
    } else if (event == "subject") {
        // The session that just ended: the next one starts its record afresh.
        m_prefixAt[m_lastTrial] = m_record.trialHash.value;
    } else if (event == "session") {
        m_prefixAt[m_lastTrial] = m_record.trialHash.value;
        sessionRow();
    } else if (event == "run") {
        bad(QStringLiteral("run の行が二つあります。"));
    } else {
        bad(QStringLiteral("知らない event です（「%1」）。").arg(shown(event)));
    }
}

// Under a plan, a session's end: complete or not, in the journal's own word.
void JournalReader::sessionRow() {
    if (!m_keepSessions)
        return;
    const std::optional<qint64> number = wholeNumber(field(Session));
    const QByteArrayView word = field(Subject);
    if (!number || *number < 1 || (word != "complete" && word != "incomplete")) {
        bad(QStringLiteral("session の行の session か subject（complete・incomplete）が正しく"
                           "ありません。"));
        return;
    }
    std::vector<SessionRecord>& sessions = m_record.sessions;
    if (sessions.empty() || sessions.back().session < *number) {
        // A session that ended without a trial.
        sessions.push_back({});
        sessions.back().session = *number;
    } else if (sessions.back().session != *number) {
        bad(QStringLiteral("session の行のセッション %1 は前のセッションです。").arg(*number));
        return;
    }
    sessions.back().ended =
        word == "complete" ? SessionRecord::Ended::Complete : SessionRecord::Ended::Incomplete;
}

void JournalReader::saveRow() {
    const QByteArrayView first = field(FirstTrial), last = field(LastTrial);
    if (first.isEmpty() && last.isEmpty())
        return; // the file's record holds no trial
    const std::optional<qint64> from = wholeNumber(first), to = wholeNumber(last);
    if (!from || !to || *from < 1 || *from > *to || *to > m_lastTrial) {
        bad(QStringLiteral("save の行の first_trial・last_trial が正しくありません。"));
        return;
    }
    SaveRecord save;
    save.file = typedText(field(File));
    save.firstTrial = *from;
    save.lastTrial = *to;
    save.line = m_line;
    // The usual save holds the trials since a session began, up to the latest one.
    if (const auto before = m_prefixAt.find(*from - 1);
        before != m_prefixAt.end() && *to == m_lastTrial)
        save.blockHash =
            TrialHash::block(m_record.trialHash.value, before->second, *to - *from + 1);
    m_record.saves.push_back(std::move(save));
}

void JournalReader::trialRow(QByteArrayView text) {
    const std::optional<qint64> trial = wholeNumber(field(Trial));
    if (!trial || *trial < 1) {
        bad(QStringLiteral("trial が正の整数ではありません（「%1」）。").arg(shown(field(Trial))));
        return;
    }
    if (*trial <= m_lastTrial) {
        bad(QStringLiteral("試行 %1 が重複しているか、順番が違います。").arg(*trial));
        return;
    }
    if (!isJournalTime(field(Time))) {
        bad(QStringLiteral("time が日時ではありません（「%1」）。").arg(shown(field(Time))));
        return;
    }
    const QByteArrayView guess = field(Guess), target = field(Target);
    for (const QByteArrayView symbol : {guess, target}) {
        if (symbol != kHitMark && symbol != kMissMark) {
            bad(QStringLiteral("予想と的は ○ か × のはずですが「%1」です。").arg(shown(symbol)));
            return;
        }
    }
    const QByteArrayView hitField = field(Hit);
    if (hitField != "1" && hitField != "0") {
        bad(QStringLiteral("hit は 1 か 0 のはずですが「%1」です。").arg(shown(hitField)));
        return;
    }
    const bool hit = hitField == "1";
    if (hit != (guess == target)) {
        bad(QStringLiteral("hit が予想と的の組み合わせと合いません。"));
        return;
    }
    if (!wholeNumber(field(Counter))) {
        bad(QStringLiteral("counter が 0 以上の整数ではありません。"));
        return;
    }
    if (!measure(field(ShownReaction))) {
        bad(QStringLiteral("shown_reaction_s が 0 以上の数ではありません。"));
        return;
    }
    const std::optional<double> ms = measure(field(MeasuredReaction));
    if (!ms) {
        bad(QStringLiteral("measured_reaction_ms が 0 以上の数ではありません。"));
        return;
    }
    qint64 session = 0;
    if (m_record.journalFormat == 2) {
        const std::optional<qint64> number = wholeNumber(field(Session));
        if (!number || *number < 1) {
            bad(QStringLiteral("session が正の整数ではありません。"));
            return;
        }
        if (*number < m_lastSession) {
            bad(QStringLiteral("session が前の行より小さくなっています。"));
            return;
        }
        session = *number;
        if (session != m_lastSession)
            m_prefixAt[m_lastTrial] = m_record.trialHash.value;
        m_lastSession = session;
    }
    if (*trial > m_lastTrial + 1) {
        const QString missing =
            *trial == m_lastTrial + 2
                ? QStringLiteral("試行 %1 がありません").arg(m_lastTrial + 1)
                : QStringLiteral("試行 %1〜%2 がありません").arg(m_lastTrial + 1).arg(*trial - 1);
        if (!m_options.skipBadRows) {
            bad(missing + QStringLiteral("（この行の前で抜けています）。"));
            return;
        }
        note(QStringLiteral("%1（%2 行目の前）。").arg(missing).arg(m_line));
    }
    m_lastTrial = *trial;

    const int code = trialCode(guess == kHitMark, target == kHitMark);
    ++m_record.trials;
    m_record.hits += hit;
    (hit ? m_hitMs : m_missMs) += *ms;
    ++(hit ? m_hitCount : m_missCount);
    m_record.trialHash.add(code);
    if (m_record.trialHash.count == kContentMatchTrials)
        m_record.anchorHash = m_record.trialHash.value;
    m_record.rowsHash =
        (m_record.rowsHash ^ qHashBits(text.data(), size_t(text.size()), kHashSeed)) *
        0x9E3779B97F4A7C15;
    if (m_record.walk)
        m_record.walk->add(hit);
    if (m_anchorPower)
        lookForResults(code);
    if (m_keepSessions) {
        std::vector<SessionRecord>& sessions = m_record.sessions;
        if (sessions.empty() || sessions.back().session != session) {
            sessions.push_back({});
            sessions.back().session = session;
        }
        SessionRecord& s = sessions.back();
        ++s.trials;
        s.hits += hit;
        if (s.firstTrial == 0)
            s.firstTrial = *trial;
        s.lastTrial = *trial;
    }
}

// Results files whose trials run inside this journal: a window of the last few trials is
// compared with each file's first ones, and a file that starts here is followed to its end.
void JournalReader::lookForResults(int code) {
    for (std::size_t i = 0; i < m_candidates.size();) {
        Candidate& c = m_candidates[i];
        c.hash = TrialHash::step(c.hash, code);
        ++c.count;
        const auto& [length, whole] = m_options.anchors->whole.at(c.resultsFile);
        if (c.count == length) {
            if (c.hash == whole)
                m_record.matches.push_back({c.resultsFile, c.firstTrial});
            m_candidates[i] = m_candidates.back();
            m_candidates.pop_back();
        } else {
            ++i;
        }
    }
    const qint64 n = m_record.trialHash.count;
    const auto slot = static_cast<std::size_t>((n - 1) % kContentMatchTrials);
    const quint64 leaving =
        n > kContentMatchTrials
            ? TrialHash::multiply(static_cast<quint64>(m_recent[slot]) + 1, m_anchorPower)
            : 0;
    m_recent[slot] = code;
    m_window = TrialHash::step(m_window, code);
    m_window = m_window >= leaving ? m_window - leaving : m_window + TrialHash::kModulus - leaving;
    if (n < kContentMatchTrials)
        return;
    const auto [from, to] = m_options.anchors->byAnchor.equal_range(m_window);
    for (auto it = from; it != to && int(m_candidates.size()) < kMostCandidates; ++it) {
        const qint64 length = m_options.anchors->whole.at(it->second).first;
        const qint64 firstTrial = m_lastTrial - kContentMatchTrials + 1;
        if (length == kContentMatchTrials) {
            if (m_options.anchors->whole.at(it->second).second == m_window)
                m_record.matches.push_back({it->second, firstTrial});
        } else {
            m_candidates.push_back({it->second, firstTrial, m_window, kContentMatchTrials});
        }
    }
}

FileRecord JournalReader::finish() {
    if (!m_failed && (!m_partial.isEmpty() || m_inQuotes)) {
        // No line end after the last row: a crash cut it while it was written.
        ++m_line;
        if (m_line == 1) {
            header(withoutBom(m_partial));
        } else {
            ++m_leftOut;
            note(QStringLiteral("%1 行目は書きかけで終わっているので数えません。").arg(m_line));
        }
    }
    if (m_line == 0 && !m_failed) {
        m_record.reason = QStringLiteral("見出し行がありません。");
        m_failed = true;
    }
    // Followed to the end without a break.
    if (m_verifier)
        m_record.chain = ChainState::Ok;
    if (m_failed)
        return unreadable();
    if (m_noted > kMostNotedRows)
        m_record.notes.append(
            QStringLiteral("ほかに %1 件あります。").arg(m_noted - kMostNotedRows));
    if (m_record.trials == 0) {
        m_record.reason = QStringLiteral("試行の行がありません。");
        return unreadable();
    }
    m_record.ok = true;
    if (m_hitCount)
        m_record.meanHitReactionMs = m_hitMs / double(m_hitCount);
    if (m_missCount)
        m_record.meanMissReactionMs = m_missMs / double(m_missCount);
    return std::move(m_record);
}

// A journal that is not counted keeps only why, and what it says of its run and its chain.
FileRecord JournalReader::unreadable() const {
    FileRecord record;
    record.kind = SourceKind::TrialLog;
    record.reason = m_record.reason;
    record.journalFormat = m_record.journalFormat;
    record.runId = m_record.runId;
    record.runStart = m_record.runStart;
    record.runStartMs = m_record.runStartMs;
    record.plan = m_record.plan;
    record.chain = m_record.chain;
    record.chainLine = m_record.chainLine;
    return record;
}

} // namespace

bool isTrialJournal(QByteArrayView first) {
    const QByteArrayView text = withoutBom(first);
    const QByteArrayView header(kTrialLogHeader);
    if (text.startsWith(header)) {
        const QByteArrayView rest = text.sliced(header.size());
        if (rest.isEmpty() || rest.startsWith('\n') || rest.startsWith("\r\n") ||
            rest.startsWith(','))
            return true;
    }
    // A header with most of a journal's column names is a journal's, one of them damaged: it is
    // read as one, and refused for what is wrong with it, rather than searched for a record as
    // if it were some other file.
    constexpr qsizetype kLongestHeader = 1024;
    const qsizetype end = text.first(std::min(text.size(), kLongestHeader)).indexOf('\n');
    if (end < 0)
        return false;
    QByteArrayView line = text.first(end);
    if (line.endsWith('\r'))
        line.chop(1);
    int known = 0;
    for (qsizetype from = 0; from <= line.size();) {
        const qsizetype comma = line.indexOf(',', from);
        const qsizetype stop = comma < 0 ? line.size() : comma;
        const QByteArrayView name = line.sliced(from, stop - from);
        known += std::any_of(kColumnNames.begin(), kColumnNames.end(),
                             [&](const char* column) { return name == QByteArrayView(column); });
        from = stop + 1;
    }
    return known >= kFormatOneColumns - 2;
}

FileRecord readJournal(FileSource& source, const JournalOptions& options) {
    JournalReader reader(options);
    if (!source.read([&](QByteArrayView piece) { reader.feed(piece); })) {
        FileRecord unreadable;
        unreadable.kind = SourceKind::TrialLog;
        unreadable.reason = source.reason();
        return unreadable;
    }
    FileRecord record = reader.finish();
    record.identity = source.identity();
    record.bytesHash = source.bytesHash();
    return record;
}

FileRecord parseTrialLog(QByteArrayView bytes, const JournalOptions& options) {
    JournalReader reader(options);
    reader.feed(bytes);
    return reader.finish();
}

} // namespace esp::analyze
