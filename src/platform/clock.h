#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <utility>

namespace esp::platform {

// Time as the run needs it. Passed in, so tests can run pauses instantly and fix the date.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds from an arbitrary start; never goes back, so pauses are safe across midnight.
    virtual double monotonicSeconds() = 0;
    // Wall-clock time for the date and time shown to the user.
    virtual QDateTime now() = 0;
    // How many real milliseconds a timer waits before this clock may read `seconds` (a
    // monotonic reading): the system's clock, the time left; a clock that moves on by itself at
    // each reading, none.
    virtual int millisecondsUntil(double seconds) = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock();
    double monotonicSeconds() override;
    QDateTime now() override;
    int millisecondsUntil(double seconds) override;

private:
    QElapsedTimer m_elapsed;
};

// The system's clock with the wall clock stopped at one moment, for runs that must repeat
// exactly (the Windows smoke run against a Linux one); pauses still take their time.
class StoppedWallClock final : public Clock {
public:
    explicit StoppedWallClock(QDateTime at) : m_at(std::move(at)) {}
    double monotonicSeconds() override { return m_system.monotonicSeconds(); }
    QDateTime now() override { return m_at; }
    int millisecondsUntil(double seconds) override { return m_system.millisecondsUntil(seconds); }

private:
    SystemClock m_system;
    QDateTime m_at;
};

// Japanese short formats, whatever the system locale says: 2026/12/14 and 9:05:07.
QString shortDateText(const QDate& date);
QString timeText(const QTime& time);

} // namespace esp::platform
