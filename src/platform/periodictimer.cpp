/*
 * Applies a period to a QTimer, stopping it at zero or below and skipping a restart when
 * unchanged.
 */
#include "platform/periodictimer.h"

#include <QTimer>

namespace esp::platform {

void setTimerPeriod(QTimer& timer, int milliseconds) {
    if (milliseconds <= 0) {
        timer.stop();
        return;
    }
    if (timer.isActive() && timer.interval() == milliseconds)
        return;
    timer.start(milliseconds);
}

} // namespace esp::platform
