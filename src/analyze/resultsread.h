#pragma once

#include "analyze/records.h"

#include <QByteArrayView>
#include <QStringView>

namespace esp::analyze {

// The record of a results file's text, worked out a piece of text at a time with exactly the
// rules of results::readRecordMarks, so that no file is ever held whole: the marks are counted
// and hashed as they pass, never kept.
class RecordScanner {
public:
    // `probes`: the counts of first trials to keep the hash of.
    explicit RecordScanner(bool keepWalk, const std::vector<qint64>& probes = {})
        : m_sequence(probes) {
        if (keepWalk)
            m_walk.emplace();
    }
    void feed(QStringView text);
    void finish();

    qint64 trials() const { return m_trials; }
    qint64 hits() const { return m_hits; }
    bool cut() const { return m_cut; }
    bool sawReplacement() const { return m_sawReplacement; }
    // The text before the record (at most its first few thousand characters).
    const QString& head() const { return m_head; }
    const TrialSequence& sequence() const { return m_sequence; }
    std::optional<WalkSummary>& walk() { return m_walk; }

private:
    void step(char16_t c);
    void mark(bool hit, bool guessCircle, bool targetCircle);

    char16_t m_previous = 0;
    char16_t m_beforePrevious = 0;
    bool m_started = false;
    bool m_done = false;
    int m_phase = 0; // position in the record's triplet: 2 is the mark
    int m_commentMatched = 0;
    int m_missMatched = 0;
    bool m_missLabelSeen = false;
    bool m_commentAfterMiss = false;
    bool m_commentSeen = false;
    bool m_labelFound = false;
    bool m_emptyRecord = false;
    bool m_cut = false;
    bool m_sawReplacement = false;
    QString m_head;
    qint64 m_trials = 0;
    qint64 m_hits = 0;
    TrialSequence m_sequence;
    std::optional<WalkSummary> m_walk;
};

class FileSource;

// Reads a results file from a source whose first bytes have been looked at, decoding it as
// results::decodeResultsText would, a piece at a time.
// `probes`: the counts of first trials whose hash the record keeps (prefixHashes).
FileRecord readResultsStream(FileSource& source, bool keepWalk,
                             const std::vector<qint64>& probes = {});

} // namespace esp::analyze
