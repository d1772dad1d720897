#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <utility>

namespace esp::platform {

// Time as the windows need it. Passed in, so tests can run pauses instantly and fix the date.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds from an arbitrary start; never goes back, so pauses are safe across midnight.
    virtual double monotonicSeconds() = 0;
    // Wall-clock time for the date and time shown to the user.
    virtual QDateTime now() = 0;
    // Called between yields while a pause waits, so waiting does not spin a core at 100 %.
    virtual void rest() = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock();
    double monotonicSeconds() override;
    QDateTime now() override;
    void rest() override;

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
    void rest() override { m_system.rest(); }

private:
    SystemClock m_system;
    QDateTime m_at;
};

// Japanese short formats, whatever the system locale says: 2026/12/14 and 9:05:07.
QString shortDateText(const QDate& date);
QString timeText(const QTime& time);

} // namespace esp::platform
