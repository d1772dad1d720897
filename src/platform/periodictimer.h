#pragma once

class QTimer;

namespace esp::platform {

// Sets a timer's period in milliseconds; 0 stops it. Setting the period it already runs with
// leaves it alone: restarting would reset its count, and a caller that sets the period on
// every pass would then never see a tick.
void setTimerPeriod(QTimer& timer, int milliseconds);

} // namespace esp::platform
