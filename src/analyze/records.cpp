#include "analyze/records.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace esp::analyze {

quint64 TrialHash::power(quint64 base, qint64 exponent) {
    quint64 result = 1;
    while (exponent > 0) {
        if (exponent & 1)
            result = multiply(result, base);
        base = multiply(base, base);
        exponent >>= 1;
    }
    return result;
}

TrialSequence::TrialSequence() = default;

TrialSequence::TrialSequence(const std::vector<qint64>& counts) : m_counts(counts) {
    std::sort(m_counts.begin(), m_counts.end(), std::greater<>());
    if (!m_counts.empty())
        m_next = m_counts.back();
}

void TrialSequence::reach() {
    while (!m_counts.empty() && m_counts.back() <= m_whole.count) {
        if (m_counts.back() == m_whole.count)
            m_prefixes[m_whole.count] = m_whole.value;
        m_counts.pop_back();
    }
    m_next = m_counts.empty() ? std::numeric_limits<qint64>::max() : m_counts.back();
}

std::optional<quint64> TrialSequence::last() const {
    static_assert(2 * kContentMatchTrials <= 64, "the last trials are kept in one word");
    if (m_whole.count < kContentMatchTrials)
        return std::nullopt;
    TrialHash hash;
    for (int i = kContentMatchTrials - 1; i >= 0; --i)
        hash.add(int((m_last >> (2 * i)) & 3));
    return hash.value;
}

void WalkSummary::add(bool hit) {
    ++m_steps;
    m_position += hit ? 1 : -1;
    m_farthest = std::max(m_farthest, std::abs(m_position));
    if (m_span == 0) {
        const auto word = static_cast<std::size_t>((m_steps - 1) / 64);
        if (word >= m_bits.size())
            m_bits.push_back(0);
        if (hit)
            m_bits[word] |= quint64{1} << ((m_steps - 1) % 64);
        if (m_steps > kExactSteps)
            summarise();
        return;
    }
    const qint64 inLast = m_steps - 1 - static_cast<qint64>(m_buckets.size() - 1) * m_span;
    if (inLast < m_span) {
        Bucket& last = m_buckets.back();
        last.low = std::min(last.low, m_position);
        last.high = std::max(last.high, m_position);
        last.end = m_position;
        return;
    }
    if (static_cast<qint64>(m_buckets.size()) == kMaxBuckets) {
        // Twice as many steps a bucket: neighbours join.
        for (std::size_t i = 0; i < m_buckets.size() / 2; ++i) {
            const Bucket& a = m_buckets[2 * i];
            const Bucket& b = m_buckets[2 * i + 1];
            m_buckets[i] = {std::min(a.low, b.low), std::max(a.high, b.high), b.end};
        }
        m_buckets.resize(m_buckets.size() / 2);
        m_span *= 2;
    }
    m_buckets.push_back({m_position, m_position, m_position});
}

void WalkSummary::summarise() {
    m_span = 4;
    qint64 position = 0;
    for (qint64 k = 1; k <= m_steps; ++k) {
        position += stepUp(k) ? 1 : -1;
        if ((k - 1) % m_span == 0) {
            m_buckets.push_back({position, position, position});
        } else {
            Bucket& last = m_buckets.back();
            last.low = std::min(last.low, position);
            last.high = std::max(last.high, position);
            last.end = position;
        }
    }
    m_bits.clear();
    m_bits.shrink_to_fit();
}

} // namespace esp::analyze
