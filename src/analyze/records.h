#pragma once

#include "journal/journalformat.h"
#include "platform/filestream.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace esp::analyze {

// One trial as both files keep it: the guess and the target, each ○ or ×.
inline int trialCode(bool guessCircle, bool targetCircle) {
    return (guessCircle ? 2 : 0) | (targetCircle ? 1 : 0);
}

// A polynomial hash, modulo 2^61 - 1, of a sequence of trial codes, so that the same trials are
// recognised in two files, and a block of them inside a longer run, without keeping them.
class TrialHash {
public:
    static constexpr quint64 kModulus = (quint64{1} << 61) - 1;
    static constexpr quint64 kBase = 0x1F3D5B79A2C4E687 % kModulus;

    static quint64 multiply(quint64 a, quint64 b) {
        const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
        quint64 r = static_cast<quint64>(product & kModulus) + static_cast<quint64>(product >> 61);
        return r >= kModulus ? r - kModulus : r;
    }
    static quint64 power(quint64 base, qint64 exponent);
    // The hash of the block after a prefix hashed `prefix`, of `count` codes, within a sequence
    // hashed `whole`.
    static quint64 block(quint64 whole, quint64 prefix, qint64 count) {
        const quint64 shifted = multiply(prefix, power(kBase, count));
        return whole >= shifted ? whole - shifted : whole + kModulus - shifted;
    }

    // The hash of a sequence hashed `value` with `code` after it.
    static quint64 step(quint64 value, int code) {
        const quint64 r = multiply(value, kBase) + static_cast<quint64>(code) + 1;
        return r >= kModulus ? r - kModulus : r;
    }

    void add(int code) {
        value = step(value, code);
        ++count;
    }
    quint64 value = 0;
    qint64 count = 0;
};

// How many trials make a block too long to come about twice by chance: two runs of 24 trials
// with random targets agree with a probability below 2^-24 even for the same guesses, and below
// 4^-24 (4e-15) for independent ones. Shorter records are matched only by a journal's own word
// or by identical bytes.
inline constexpr int kContentMatchTrials = 24;

// The guesses and targets of a record as they pass, hashed: the whole, its first and its last
// kContentMatchTrials (when it has as many), and its first n for each n asked for, so that two
// records are found to be the same, or one the start or the end of the other, without keeping
// either.
class TrialSequence {
public:
    TrialSequence();
    // Keeps the hash of the first n trials for each n in `counts`.
    explicit TrialSequence(const std::vector<qint64>& counts);
    void add(int code) {
        m_last = (m_last << 2) | quint64(code);
        m_whole.add(code);
        if (m_whole.count == kContentMatchTrials)
            m_first = m_whole.value;
        if (m_whole.count >= m_next)
            reach();
    }
    const TrialHash& whole() const { return m_whole; }
    std::optional<quint64> first() const { return m_first; }
    std::optional<quint64> last() const;
    const std::map<qint64, quint64>& prefixes() const { return m_prefixes; }

private:
    void reach(); // a count asked for is reached

    TrialHash m_whole;
    std::optional<quint64> m_first;
    quint64 m_last = 0;           // the last 32 codes, two bits each, the latest lowest
    std::vector<qint64> m_counts; // asked for, not reached yet, largest first
    qint64 m_next = std::numeric_limits<qint64>::max(); // the smallest of them
    std::map<qint64, quint64> m_prefixes;
};

// A walk of ±1 steps (a hit up, a miss down) in bounded memory: exact for short walks, and for
// longer ones the lowest, highest and last position of each of at most kMaxBuckets runs of
// equal length, which is all a drawing of it needs.
class WalkSummary {
public:
    static constexpr qint64 kExactSteps = 2048;
    static constexpr qint64 kMaxBuckets = 1024;

    struct Bucket {
        qint64 low = 0;
        qint64 high = 0;
        qint64 end = 0;
    };

    void add(bool hit);
    qint64 steps() const { return m_steps; }
    qint64 farthest() const { return m_farthest; }
    qint64 position() const { return m_position; }
    bool exact() const { return m_span == 0; }
    // Exact walks: the position after step k (k = 1..steps).
    bool stepUp(qint64 k) const { return (m_bits[size_t((k - 1) / 64)] >> ((k - 1) % 64)) & 1; }
    // Summarised walks: bucket i covers steps i·span + 1 .. (i + 1)·span (the last maybe fewer).
    qint64 span() const { return m_span; }
    const std::vector<Bucket>& buckets() const { return m_buckets; }

private:
    void summarise();
    qint64 m_steps = 0;
    qint64 m_position = 0;
    qint64 m_farthest = 0;
    std::vector<quint64> m_bits;
    qint64 m_span = 0;
    std::vector<Bucket> m_buckets;
};

enum class SourceKind { ResultsFile, TrialLog };

// What a journal says about a 記録する: the file written and the trials its record holds.
struct SaveRecord {
    QString file;
    qint64 firstTrial = 0;
    qint64 lastTrial = 0;
    std::optional<quint64> blockHash; // the hash of those trials, when the reader could tell
    qint64 line = 0;
};

// Whether a journal's rows are as the program wrote them, by the chain of SHA-256 values every
// row of today's journal ends in.
enum class ChainState {
    None,   // no chain to check: a journal from before the chain, or a results file
    Ok,     // every row's value agrees with the rows before it
    Broken, // a row was changed, inserted, deleted or moved: see chainLine
};

// One subject's session in a journal written under a study plan.
struct SessionRecord {
    qint64 session = 0; // its number in the run, from 1
    qint64 trials = 0;
    qint64 hits = 0;
    qint64 firstTrial = 0; // 0 when it holds no trial
    qint64 lastTrial = 0;
    // What the journal's session row says of it; Open when there is none (the run was cut off
    // before it could write one).
    enum class Ended { Open, Complete, Incomplete } ended = Ended::Open;
};

// Where a results file's trials were found inside a journal, by their content.
struct BlockMatch {
    int resultsFile = -1; // index among the analysis's inputs
    qint64 firstTrial = 0;
};

// What one file holds. `ok` false means the file was unreadable or held no trial; `reason` then
// says why, in Japanese.
struct FileRecord {
    bool ok = false;
    bool recognised = true; // false: neither a results file nor a trial log
    SourceKind kind = SourceKind::ResultsFile;
    QString reason;

    qint64 trials = 0;
    qint64 hits = 0;
    std::optional<double> meanHitReactionMs;
    std::optional<double> meanMissReactionMs;
    QStringList notes; // what was left out or is worth knowing, Japanese

    // Results files: the counts the results line states, and whether the file ends before the
    // record's end (the comment label).
    std::optional<qint64> headerTrials;
    std::optional<qint64> headerHits;
    bool cut = false;
    bool startsLikeResults = false; // its text opens with the trial count's label

    // Journals.
    int journalFormat = 0; // journal::Format: 1 eight columns, 2 events, 3 chained, 4 software
    QString runId;
    QString runStart;      // the run row's time, as written
    qint64 runStartMs = 0; // the same in milliseconds since 1970 (UTC), to order runs by
    QString plan;          // the identity of the study plan the run followed; empty: none
    ChainState chain = ChainState::None;
    qint64 chainLine = 0; // Broken: the first line where the chain breaks (the header is 1)
    // The program that wrote it, from a journal's run row; absent where the format has none.
    std::optional<journal::Software> software;
    // Journals under a plan: every session in the order the run held them.
    std::vector<SessionRecord> sessions;
    std::vector<SaveRecord> saves;
    std::vector<BlockMatch> matches;

    // What tells copies apart.
    platform::FileIdentity identity;
    quint64 bytesHash = 0;
    TrialHash trialHash;                    // guesses and targets in order
    std::optional<quint64> anchorHash;      // of the first kContentMatchTrials trials
    std::optional<quint64> tailHash;        // of the last kContentMatchTrials trials
    std::map<qint64, quint64> prefixHashes; // of the first n trials, for the n asked for
    quint64 rowsHash = 0;                   // journals: the trial rows, times included

    std::optional<WalkSummary> walk; // kept only when a report is drawn
};

// The hashes of the first kContentMatchTrials trials of every results file long enough, so that
// a journal read afterwards can find them inside itself.
struct AnchorTable {
    std::unordered_multimap<quint64, int> byAnchor;            // anchor hash → results file
    std::unordered_map<int, std::pair<qint64, quint64>> whole; // results file → trials, hash
    bool empty() const { return byAnchor.empty(); }
};

} // namespace esp::analyze
