#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace esp::platform {

SystemClock::SystemClock() {
    m_elapsed.start();
}

double SystemClock::monotonicSeconds() {
    return static_cast<double>(m_elapsed.nsecsElapsed()) / 1e9;
}

QDateTime SystemClock::now() {
    return QDateTime::currentDateTime();
}

int SystemClock::millisecondsUntil(double seconds) {
    // Rounded up: a timer that fires a fraction early would only have to wait again.
    const double left = std::ceil((seconds - monotonicSeconds()) * 1000);
    return static_cast<int>(std::clamp(left, 0.0, 1e9));
}

QString shortDateText(const QDate& date) {
    return date.toString(QStringLiteral("yyyy/MM/dd"));
}

QString timeText(const QTime& time) {
    return time.toString(QStringLiteral("H:mm:ss"));
}

} // namespace esp::platform
