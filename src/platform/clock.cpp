#include "platform/clock.h"

#include <QThread>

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

void SystemClock::rest() {
    QThread::msleep(1);
}

QString shortDateText(const QDate& date) {
    return date.toString(QStringLiteral("yyyy/MM/dd"));
}

QString timeText(const QTime& time) {
    return time.toString(QStringLiteral("H:mm:ss"));
}

} // namespace esp::platform
