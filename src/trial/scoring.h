#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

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

// Which response button ended a cycle, if any.
enum class Response {
    None,   // no response yet: the cycle goes on
    Cross,  // "×"
    Circle, // "○"
};

// The guess letter of a response: "x", "o", or empty for none.
QString guessLetter(Response response);

// Every tally the trial window shows, with the number types the window has always kept, and the
// texts its boxes show. The types are part of the figures: the averages are single precision
// ("0.6500001") and the × hits a double, exactly as results files have always held them, so
// changing a type would change the digits saved.
class TrialTally {
public:
    // Scores one trial: `guess` against the revealed `target` letter ("o" or "x"), with the
    // reaction time the window showed. A hit adds to the count of its target and to the hit
    // average; a miss to the miss average.
    void addTrial(Response guess, const QString& target, float reactionTime);

    qint32 trials() const { return m_trialCount.value_or(0); }
    // Total hits, in the single precision the chance figure takes them in.
    float hits() const { return static_cast<float>(m_crossHits + m_circleHits.value_or(0)); }

    QString trialCountText() const; // empty before the first trial
    QString totalHitsText() const;  // "0" once a trial is scored, even a miss
    QString crossHitsText() const;  // "0" once a trial is scored
    QString circleHitsText() const; // empty until a ○ target is hit
    QString hitTimeText() const;    // empty until the first hit
    QString missTimeText() const;   // empty until the first miss

    // What a response button shows at once, before scoring writes the true count. The × button
    // shows its count plus one only until the first ○ target has been revealed, and nothing
    // after that; kept as the window has always behaved, since scoring corrects both boxes a
    // moment later anyway.
    std::optional<QString> provisionalCrossHitsText() const;
    QString provisionalCircleHitsText() const;

private:
    // Unset counts are empty optionals: their boxes show nothing until they are first set.
    std::optional<qint32> m_trialCount;
    std::optional<qint32> m_circleHits;
    double m_crossHits = 0;
    bool m_circleTargetSeen = false;
    float m_hitTimeCount = 0;
    float m_hitTimeSum = 0;
    float m_missCount = 0;
    float m_missTimeSum = 0;
};

// The pause that keeps each symbol on screen: an empty loop of 750 counted iterations that
// the compiler may not remove.
void symbolPause();

} // namespace esp::trial
