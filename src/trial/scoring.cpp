#include "trial/scoring.h"

#include "platform/numtext.h"

#include <cmath>

namespace esp::trial {

qint16 initialCounter(float draw) {
    return draw > kStartDrawThreshold ? 1 : 0;
}

qint16 nextCounter(qint16 counter) {
    const int next = counter + 1;
    return next > kHighestCounter ? 0 : static_cast<qint16>(next);
}

QString targetForCounter(qint16 counter) {
    const float half = static_cast<float>(counter) / 2.0f;
    const bool odd = half != std::floor(half);
    return odd ? kCrossLetter : kCircleLetter;
}

float tickReactionTime(float reactionTime) {
    return static_cast<float>(static_cast<double>(reactionTime) + kSecondsPerTick);
}

QString reactionTimeText(float reactionTime, qint16 counter) {
    if (counter < kCounterShownFrom)
        return {};
    return platform::doubleText(static_cast<double>(reactionTime) - kSecondsPerTick);
}

QString markFor(const QString& guess, const QString& target) {
    return guess == target ? kHitMark : kMissMark;
}

QString recordTriplet(const QString& guess, const QString& target) {
    return guess + target + markFor(guess, target);
}

void symbolPause() {
    // A volatile counter: every iteration is a real load and store, so the loop stays.
    volatile int i = 1;
    while (i <= 750)
        i = i + 1;
}

} // namespace esp::trial
