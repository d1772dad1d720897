/*
 * Holds the per-trial rules and the running tallies. The counter starts at 0 or 1 from a random
 * draw, steps up and wraps to 0 past kHighestCounter, and its parity picks the target letter.
 * TrialTally::addTrial adds up hits by target and reaction times for hits and misses; its text
 * methods give empty text while nothing is counted yet.
 */
#include "trial/scoring.h"

#include "platform/numtext.h"

#include <cmath>

namespace esp::trial {

qint16 initialCounter(float draw) {
    // A draw exactly at the threshold starts at 0.
    return draw > kStartDrawThreshold ? 1 : 0;
}

qint16 nextCounter(qint16 counter) {
    const int next = counter + 1;
    // The step is done in int, so passing kHighestCounter is checked before narrowing back to
    // qint16.
    return next > kHighestCounter ? 0 : static_cast<qint16>(next);
}

QString targetForCounter(qint16 counter) {
    const float half = static_cast<float>(counter) / 2.0f;
    // Parity by halving: 3 gives 1.5, not whole, so cross; 4 gives 2.0, so circle; -3 gives -1.5,
    // also odd.
    const bool odd = half != std::floor(half);
    return odd ? kCrossLetter : kCircleLetter;
}

float tickReactionTime(float reactionTime) {
    // The sum is taken in double and narrowed once to float.
    return static_cast<float>(static_cast<double>(reactionTime) + kSecondsPerTick);
}

QString reactionTimeText(float reactionTime, qint16 counter) {
    if (counter < kCounterShownFrom)
        return {};
    // One tick less than accumulated: after three ticks of 0.05 it shows about 0.1.
    return platform::doubleText(static_cast<double>(reactionTime) - kSecondsPerTick);
}

QString markFor(const QString& guess, const QString& target) {
    return guess == target ? kHitMark : kMissMark;
}

QString recordTriplet(const QString& guess, const QString& target) {
    return guess + target + markFor(guess, target);
}

QString guessLetter(Response response) {
    switch (response) {
    case Response::Cross:
        return kCrossLetter;
    case Response::Circle:
        return kCircleLetter;
    case Response::None:
        break;
    }
    return {};
}

void TrialTally::addTrial(Response guess, const QString& target, float reactionTime) {
    const bool hit = guessLetter(guess) == target;
    // Only a circle target sets the circle count seen; a hit on any other target letter counts
    // toward cross hits.
    if (target == kCircleLetter) {
        m_circleTargetSeen = true;
        if (hit)
            m_circleHits = m_circleHits.value_or(0) + 1;
    } else if (hit) {
        m_crossHits += 1;
    }
    m_trialCount = m_trialCount.value_or(0) + 1;
    // A None guess gives an empty letter, matching neither target letter, so its time goes to the
    // misses.
    if (hit) {
        m_hitTimeCount += 1;
        m_hitTimeSum += reactionTime;
    } else {
        m_missCount += 1;
        m_missTimeSum += reactionTime;
    }
}

QString TrialTally::trialCountText() const {
    return m_trialCount ? platform::intText(*m_trialCount) : QString();
}

QString TrialTally::totalHitsText() const {
    return m_trialCount ? platform::doubleText(m_circleHits.value_or(0) + m_crossHits) : QString();
}

QString TrialTally::crossHitsText() const {
    return m_trialCount ? platform::doubleText(m_crossHits) : QString();
}

QString TrialTally::circleHitsText() const {
    // Empty until a circle hit is counted, even when trials exist.
    return m_circleHits ? platform::intText(*m_circleHits) : QString();
}

QString TrialTally::hitTimeText() const {
    return m_hitTimeCount > 0 ? platform::singleText(m_hitTimeSum / m_hitTimeCount) : QString();
}

QString TrialTally::missTimeText() const {
    return m_missCount > 0 ? platform::singleText(m_missTimeSum / m_missCount) : QString();
}

std::optional<QString> TrialTally::provisionalCrossHitsText() const {
    // Once a circle target has been seen, no provisional cross count is given and the box keeps
    // its text.
    if (m_circleTargetSeen)
        return std::nullopt;
    // The count a hit on this response would make.
    return platform::doubleText(m_crossHits + 1);
}

QString TrialTally::provisionalCircleHitsText() const {
    return platform::intText(m_circleHits.value_or(0) + 1);
}

// Runs 750 increments of a busy loop; its length in time depends on the machine.
void symbolPause() {
    // A volatile counter: every iteration is a real load and store, so the loop stays.
    volatile int i = 1;
    while (i <= 750)
        i = i + 1;
}

} // namespace esp::trial
