/*
 * Reads a trial journal through journal::JournalReader, with JournalRows acting as its handler and
 * building one FileRecord. The reader calls header, then row for each well-formed row or wrongRow
 * for a row with the wrong number of fields, and at the end hands a ReadResult to finish. finish
 * lays the reader's verdict on the text and the hash chain over what the rows said. The first row
 * must be a run row, and later rows must carry the same run and are dispatched on their event.
 * Each accepted trial updates the trial hash, a hash of the row bytes, an optional walk,
 * per-session records under a plan, and a rolling window that is matched against the opening
 * trials of results files.
 */
#include "analyze/journalread.h"

#include "analyze/chainhash.h"
#include "analyze/source.h"
#include "journal/journalreader.h"
#include "messages/journaltext.h"

#include <QDateTime>
#include <QHashFunctions>

#include <algorithm>
#include <map>

namespace esp::analyze {

namespace {

using journal::Column;
using journal::kHitMark;
using journal::kMissMark;
using journal::wholeNumber;

// Caps the notes kept; finish sums up any beyond this as one extra line.
constexpr int kMostNotedRows = 20;
// Caps the number of results files followed at the same time inside lookForResults.
constexpr int kMostCandidates = 64;
constexpr size_t kHashSeed = 0x10c;

// Shows at most 40 bytes of a field, with an ellipsis when it is longer, so that one long field
// cannot swamp a message.
QString shown(QByteArrayView field) {
    constexpr qsizetype kMostShown = 40;
    QString text = QString::fromUtf8(field.first(std::min(field.size(), kMostShown)));
    if (field.size() > kMostShown)
        text += QStringLiteral("…");
    return text;
}

// Broken, and any value not named in the switch, map to ChainState::Broken.
ChainState chainState(journal::ChainCheck check) {
    switch (check) {
    case journal::ChainCheck::None:
        return ChainState::None;
    case journal::ChainCheck::Ok:
        return ChainState::Ok;
    case journal::ChainCheck::Broken:
        break;
    }
    return ChainState::Broken;
}

// What the rows of a journal say, as the journal's reader hands them over: each row checked on
// its own (numbers, times, the trial numbering, the run it belongs to), the trials counted and
// hashed, sessions and saves kept.
class JournalRows : public journal::JournalReader::Handler {
public:
    // m_anchorPower stays 0 when no anchors are given, and trialRow reads 0 as "do not look for
    // results files". m_prefixAt[0] = 0 records the hash before trial 1, so a save that starts at
    // trial 1 can find its prefix.
    explicit JournalRows(const JournalOptions& options)
        : m_options(options), m_sequence(options.probes) {
        m_record.kind = SourceKind::TrialLog;
        if (options.keepWalk)
            m_record.walk.emplace();
        if (options.anchors && !options.anchors->empty())
            m_anchorPower = TrialHash::power(TrialHash::kBase, kContentMatchTrials);
        m_prefixAt[0] = 0;
    }

    void header(journal::Format format) override { m_record.journalFormat = int(format); }
    void row(const journal::RowView& row) override;
    void wrongRow(qint64 line, qsizetype fields) override;
    FileRecord finish(const journal::ReadResult& result);

private:
    QByteArrayView field(Column column) const { return (*m_row)[column]; }
    void runRow();
    void trialRow();
    void saveRow();
    void sessionRow();
    // A row that cannot be read: the journal cannot be, or the row is left out.
    void bad(const QString& why);
    // A fault that makes the whole journal unreadable, whatever the options.
    void fatal(const QString& why);
    void note(const QString& what);
    void lookForResults(int code);
    FileRecord unreadable() const;

    JournalOptions m_options;
    FileRecord m_record;
    TrialSequence m_sequence;
    const journal::RowView* m_row = nullptr;
    qint64 m_line = 0;
    // Once set, later rows are ignored and finish returns only the unreadable summary.
    bool m_failed = false;
    bool m_keepSessions = false; // the run follows a plan
    // The highest trial number accepted so far, 0 before any; trial numbers must rise strictly
    // above it.
    qint64 m_lastTrial = 0;
    qint64 m_lastSession = 0;
    bool m_runSeen = false;
    QByteArray m_runId;
    double m_hitMs = 0, m_missMs = 0;
    qint64 m_hitCount = 0, m_missCount = 0;
    // Counts every note, including those past kMostNotedRows that are not kept.
    int m_noted = 0;

    // Filled at session boundaries (subject, session and new session numbers), so saveRow can find
    // the hash just before a save's first trial.
    std::map<qint64, quint64> m_prefixAt; // trial number → hash of the trials up to it

    // Looking for results files inside the journal.
    struct Candidate {
        // An index into anchors->whole; hash and count follow the file's trials from firstTrial
        // onward.
        int resultsFile;
        qint64 firstTrial;
        quint64 hash;
        qint64 count;
    };
    // base^kContentMatchTrials, used to take the oldest trial's share out of the window hash.
    quint64 m_anchorPower = 0;
    // A ring buffer of the last kContentMatchTrials trial codes; slot (n - 1) mod K holds trial n.
    std::array<int, kContentMatchTrials> m_recent{};
    quint64 m_window = 0;
    std::vector<Candidate> m_candidates;
};

// Without skipBadRows a bad row makes the whole journal fail; with it, the row is left out and
// noted.
void JournalRows::bad(const QString& why) {
    if (!m_options.skipBadRows) {
        fatal(why);
        return;
    }
    note(QStringLiteral("%1 行目を除きました: %2").arg(m_line).arg(why));
}

// Only the first reason is kept; later faults just keep m_failed set.
void JournalRows::fatal(const QString& why) {
    if (!m_failed)
        m_record.reason = QStringLiteral("%1 行目が読めません: %2").arg(m_line).arg(why);
    m_failed = true;
}

void JournalRows::note(const QString& what) {
    if (m_noted++ < kMostNotedRows)
        m_record.notes.append(what);
}

// Rows after a failure are ignored here too, so the reason keeps pointing at the first fault.
void JournalRows::wrongRow(qint64 line, qsizetype fields) {
    if (m_failed)
        return;
    m_line = line;
    if (fields == 0)
        bad(QStringLiteral("空の行があります。"));
    else
        bad(QStringLiteral("項目が %1 個あります（%2 個のはずです）。")
                .arg(fields)
                .arg(journal::columnCount(journal::Format(m_record.journalFormat))));
}

void JournalRows::row(const journal::RowView& row) {
    // Past a fault only the chain is followed, by the reader.
    if (m_failed)
        return;
    m_row = &row;
    m_line = row.line;
    // The eight-column format has no event or run columns, so every row in it is a trial.
    if (row.format == journal::Format::EightColumns) {
        trialRow();
        return;
    }
    const QByteArrayView event = field(Column::Event);
    // A wrong first row is fatal even with skipBadRows, since no later row can be checked without
    // a run id.
    if (!m_runSeen) {
        if (event != "run") {
            fatal(QStringLiteral("最初の行が run の行ではありません。"));
            return;
        }
        runRow();
        return;
    }
    const QByteArrayView run = field(Column::Run);
    // Compared byte for byte with the id kept from the run row.
    if (run != m_runId) {
        bad(QStringLiteral("run がほかの行と違います（「%1」）。").arg(shown(run)));
        return;
    }
    if (event == "trial") {
        trialRow();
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

// Errors in the run row are fatal rather than bad because the run's identity and plan govern every
// row after it.
void JournalRows::runRow() {
    const QByteArrayView run = field(Column::Run);
    if (!journal::isLowerHex(run, 32) || !journal::isJournalTime(field(Column::Time))) {
        fatal(QStringLiteral("run の行の run か time が正しくありません。"));
        return;
    }
    const QByteArrayView plan = field(Column::Plan);
    if (!plan.isEmpty() && !journal::isLowerHex(plan, 64)) {
        fatal(QStringLiteral("run の行の plan が計画の ID（16 進 64 桁）ではありません。"));
        return;
    }
    m_runSeen = true;
    m_runId = run.toByteArray();
    m_record.runId = QString::fromLatin1(run);
    m_record.runStart = QString::fromLatin1(field(Column::Time));
    m_record.runStartMs =
        QDateTime::fromString(m_record.runStart, Qt::ISODateWithMs).toMSecsSinceEpoch();
    m_record.plan = QString::fromLatin1(plan);
    // Session records are kept only when the run names a plan.
    m_keepSessions = !plan.isEmpty();
    // Software fields are read only in formats that have a Version column.
    if (journal::columnIndex(m_row->format, Column::Version) >= 0)
        m_record.software = journal::Software{QString::fromUtf8(field(Column::Version)),
                                              QString::fromUtf8(field(Column::Commit)),
                                              QString::fromUtf8(field(Column::Sha256)),
                                              QString::fromUtf8(field(Column::TestSettings))};
}

// Under a plan, a session's end: complete or not, in the journal's own word.
void JournalRows::sessionRow() {
    if (!m_keepSessions)
        return;
    const std::optional<qint64> number = wholeNumber(field(Column::Session));
    const QByteArrayView word = field(Column::Subject);
    if (!number || *number < 1 || (word != "complete" && word != "incomplete")) {
        bad(QStringLiteral("session の行の session か subject（complete・incomplete）が正しく"
                           "ありません。"));
        return;
    }
    std::vector<SessionRecord>& sessions = m_record.sessions;
    // A higher number opens an empty record, the same number marks the record that trialRow
    // opened, and a lower one is rejected. For example, with records 1 and 2, a session row for 3
    // opens record 3, one for 2 marks record 2, and one for 1 is bad.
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

void JournalRows::saveRow() {
    const QByteArrayView first = field(Column::FirstTrial), last = field(Column::LastTrial);
    if (first.isEmpty() && last.isEmpty())
        return; // the file's record holds no trial
    const std::optional<qint64> from = wholeNumber(first), to = wholeNumber(last);
    // A save may not name a trial that has not been read yet, and its range must run from 1 upward
    // in order.
    if (!from || !to || *from < 1 || *from > *to || *to > m_lastTrial) {
        bad(QStringLiteral("save の行の first_trial・last_trial が正しくありません。"));
        return;
    }
    SaveRecord save;
    save.file = journal::typedText(field(Column::File));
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

// The checks run in order, and the first failure drops the row (or the journal) before anything is
// counted.
void JournalRows::trialRow() {
    const std::optional<qint64> trial = wholeNumber(field(Column::Trial));
    if (!trial || *trial < 1) {
        bad(QStringLiteral("trial が正の整数ではありません（「%1」）。")
                .arg(shown(field(Column::Trial))));
        return;
    }
    if (*trial <= m_lastTrial) {
        bad(QStringLiteral("試行 %1 が重複しているか、順番が違います。").arg(*trial));
        return;
    }
    if (!journal::isJournalTime(field(Column::Time))) {
        bad(QStringLiteral("time が日時ではありません（「%1」）。")
                .arg(shown(field(Column::Time))));
        return;
    }
    const QByteArrayView guess = field(Column::Guess), target = field(Column::Target);
    for (const QByteArrayView symbol : {guess, target}) {
        if (symbol != kHitMark && symbol != kMissMark) {
            bad(QStringLiteral("予想と的は ○ か × のはずですが「%1」です。").arg(shown(symbol)));
            return;
        }
    }
    const QByteArrayView hitField = field(Column::Hit);
    if (hitField != "1" && hitField != "0") {
        bad(QStringLiteral("hit は 1 か 0 のはずですが「%1」です。").arg(shown(hitField)));
        return;
    }
    const bool hit = hitField == "1";
    // The hit column must agree with whether the guess equals the target.
    if (hit != (guess == target)) {
        bad(QStringLiteral("hit が予想と的の組み合わせと合いません。"));
        return;
    }
    if (!wholeNumber(field(Column::Counter))) {
        bad(QStringLiteral("counter が 0 以上の整数ではありません。"));
        return;
    }
    // The shown reaction is only checked; the measured one is what gets averaged.
    if (!journal::measure(field(Column::ShownReaction))) {
        bad(QStringLiteral("shown_reaction_s が 0 以上の数ではありません。"));
        return;
    }
    const std::optional<double> ms = journal::measure(field(Column::MeasuredReaction));
    if (!ms) {
        bad(QStringLiteral("measured_reaction_ms が 0 以上の数ではありません。"));
        return;
    }
    qint64 session = 0;
    if (m_row->format != journal::Format::EightColumns) {
        const std::optional<qint64> number = wholeNumber(field(Column::Session));
        if (!number || *number < 1) {
            bad(QStringLiteral("session が正の整数ではありません。"));
            return;
        }
        // A session number may stay the same or rise; when it rises, the hash up to the last trial
        // of the previous session is recorded as a prefix.
        if (*number < m_lastSession) {
            bad(QStringLiteral("session が前の行より小さくなっています。"));
            return;
        }
        session = *number;
        if (session != m_lastSession)
            m_prefixAt[m_lastTrial] = m_record.trialHash.value;
        m_lastSession = session;
    }
    // A gap in trial numbers is fatal without skipBadRows; with it, the row is kept and the gap
    // noted. For example, last 7 and this 10 gives "試行 8〜9".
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
    m_sequence.add(code);
    m_record.trialHash = m_sequence.whole();
    const QByteArrayView text = m_row->bytes;
    // Folds each row's raw bytes into a hash that depends on their order, so reordered rows change
    // it.
    m_record.rowsHash =
        (m_record.rowsHash ^ qHashBits(text.data(), size_t(text.size()), kHashSeed)) *
        0x9E3779B97F4A7C15;
    if (m_record.walk)
        m_record.walk->add(hit);
    if (m_anchorPower)
        lookForResults(code);
    // Trials are counted into the current session's record, and a new record opens whenever the
    // session number changes.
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
void JournalRows::lookForResults(int code) {
    // Each candidate moves forward one trial. When its count reaches the file's length it is
    // compared with the whole-file hash and then removed by swapping with the last, and i is not
    // advanced so the swapped-in candidate is still processed.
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
    // Before it is overwritten, this slot holds the code of the trial that is now leaving the
    // window (trial n - K).
    const auto slot = static_cast<std::size_t>((n - 1) % kContentMatchTrials);
    // The leaving trial's share is its code plus one times base^K, and it is 0 while the window is
    // not yet full.
    const quint64 leaving =
        n > kContentMatchTrials
            ? TrialHash::multiply(static_cast<quint64>(m_recent[slot]) + 1, m_anchorPower)
            : 0;
    m_recent[slot] = code;
    m_window = TrialHash::step(m_window, code);
    // Subtracts modulo kModulus without letting the unsigned value wrap below zero.
    m_window = m_window >= leaving ? m_window - leaving : m_window + TrialHash::kModulus - leaving;
    if (n < kContentMatchTrials)
        return;
    // Files whose first K trials hash to the current window start as candidates; once
    // kMostCandidates are being followed, further ones are not started.
    const auto [from, to] = m_options.anchors->byAnchor.equal_range(m_window);
    for (auto it = from; it != to && int(m_candidates.size()) < kMostCandidates; ++it) {
        const qint64 length = m_options.anchors->whole.at(it->second).first;
        const qint64 firstTrial = m_lastTrial - kContentMatchTrials + 1;
        // A file exactly K trials long matches at once, so it never becomes a candidate.
        if (length == kContentMatchTrials) {
            if (m_options.anchors->whole.at(it->second).second == m_window)
                m_record.matches.push_back({it->second, firstTrial});
        } else {
            m_candidates.push_back({it->second, firstTrial, m_window, kContentMatchTrials});
        }
    }
}

FileRecord JournalRows::finish(const journal::ReadResult& result) {
    m_record.chain = chainState(result.chain);
    m_record.chainLine = result.chainLine;
    // A fault in the text outranks reasons from the rows. An Empty fault is reported without a
    // line number.
    if (result.fault) {
        // What the text is outranks what its rows say.
        m_line = result.fault.line;
        m_record.reason = result.fault.kind == journal::ReadFault::Kind::Empty
                              ? messages::journalFaultText(result.fault)
                              : QStringLiteral("%1 行目が読めません: %2")
                                    .arg(m_line)
                                    .arg(messages::journalFaultText(result.fault));
        m_failed = true;
    }
    // A broken chain overrides every other reason, and it names the text fault too when that fault
    // is on the same line.
    if (result.chain == journal::ChainCheck::Broken) {
        // Whatever else was wrong, this is what the journal is: edited. Text no row can be is
        // said too.
        m_record.reason =
            result.fault && result.fault.line == result.chainLine
                ? QStringLiteral("記録が書き換えられています（%1 行目: %2）")
                      .arg(result.chainLine)
                      .arg(messages::journalFaultText(result.fault))
                : QStringLiteral("記録が書き換えられています（%1 行目）").arg(result.chainLine);
        m_failed = true;
    }
    // A torn last line is only noted, and only for a journal that is otherwise readable.
    if (result.torn && !m_failed)
        note(QStringLiteral("%1 行目は書きかけで終わっているので数えません。").arg(result.torn));
    if (m_failed)
        return unreadable();
    if (m_noted > kMostNotedRows)
        m_record.notes.append(
            QStringLiteral("ほかに %1 件あります。").arg(m_noted - kMostNotedRows));
    // A journal with no trial rows is unreadable even when every row passed its checks.
    if (m_record.trials == 0) {
        m_record.reason = QStringLiteral("試行の行がありません。");
        return unreadable();
    }
    m_record.ok = true;
    m_record.anchorHash = m_sequence.first();
    m_record.tailHash = m_sequence.last();
    m_record.prefixHashes = m_sequence.prefixes();
    // The means stay unset when there were no hits or no misses to average.
    if (m_hitCount)
        m_record.meanHitReactionMs = m_hitMs / double(m_hitCount);
    if (m_missCount)
        m_record.meanMissReactionMs = m_missMs / double(m_missCount);
    return std::move(m_record);
}

// A journal that is not counted keeps only why, and what it says of its run, its software and
// its chain.
FileRecord JournalRows::unreadable() const {
    FileRecord record;
    record.kind = SourceKind::TrialLog;
    record.reason = m_record.reason;
    record.journalFormat = m_record.journalFormat;
    record.runId = m_record.runId;
    record.runStart = m_record.runStart;
    record.runStartMs = m_record.runStartMs;
    record.plan = m_record.plan;
    record.software = m_record.software;
    record.chain = m_record.chain;
    record.chainLine = m_record.chainLine;
    return record;
}

// When the feed fails, the record carries only its kind and no reason, and readJournal then takes
// the reason from the source.
template <typename Feed> FileRecord readWith(const JournalOptions& options, const Feed& feed) {
    JournalRows rows(options);
    journal::JournalReader reader(rows, chainHash());
    if (!feed(reader)) {
        FileRecord record;
        record.kind = SourceKind::TrialLog;
        return record;
    }
    return rows.finish(reader.finish());
}

} // namespace

bool isTrialJournal(QByteArrayView first) {
    return journal::looksLikeJournal(first);
}

FileRecord readJournal(FileSource& source, const JournalOptions& options) {
    FileRecord record = readWith(options, [&](journal::JournalReader& reader) {
        return source.read([&](QByteArrayView piece) { reader.feed(piece); });
    });
    // An empty reason together with !ok can only come from a failed read of the source, so the
    // source's reason is used. Every other record, readable or not, gets the file's identity and
    // bytes hash.
    if (record.reason.isEmpty() && !record.ok) {
        record.reason = source.reason();
        return record;
    }
    record.identity = source.identity();
    record.bytesHash = source.bytesHash();
    return record;
}

// The bytes are already in memory, so the feed always succeeds and the record has no file identity
// or bytes hash.
FileRecord parseTrialLog(QByteArrayView bytes, const JournalOptions& options) {
    return readWith(options, [&](journal::JournalReader& reader) {
        reader.feed(bytes);
        return true;
    });
}

} // namespace esp::analyze
