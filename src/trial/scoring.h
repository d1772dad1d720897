#pragma once

#include <QString>
#include <QtGlobal>

namespace esp::trial {

inline const QString kHitMark = QStringLiteral("○");
inline const QString kMissMark = QStringLiteral("×");
inline const QString kCircleLetter = QStringLiteral("o");
inline const QString kCrossLetter = QStringLiteral("x");

constexpr qint16 kHighestCounter = 32765;
constexpr float kStartDrawThreshold = 0.5f;
constexpr int kReactionTimerPeriodMs = 40;
constexpr double kSecondsPerTick = 0.05;
constexpr qint16 kCounterShownFrom = 2;
constexpr double kPauseAfterTrialSeconds = 1.0;

// The counter a cycle loop starts from: 1 when the draw is above one half, else 0.
qint16 initialCounter(float draw);
// The counter's next value: 0 follows the highest.
qint16 nextCounter(qint16 counter);
// The target revealed at a response: "x" on an odd counter, "o" on an even one (0 included).
QString targetForCounter(qint16 counter);

// One reaction-timer tick: 0.05 more, summed in double and kept as a single.
float tickReactionTime(float reactionTime);
// The reaction-time box after a tick: the time less one tick, or empty while the counter is
// below 2.
QString reactionTimeText(float reactionTime, qint16 counter);

// "○" when guess and target agree, "×" otherwise. Unset letters compare as empty text.
QString markFor(const QString& guess, const QString& target);
// What the record box gains for one trial: guess letter, target letter, mark.
QString recordTriplet(const QString& guess, const QString& target);

// The pause that keeps each symbol on screen: an empty loop of 750 counted iterations that
// the compiler may not remove.
void symbolPause();

} // namespace esp::trial
