#pragma once

class QWidget;

namespace esp::platform {

// Runs every pending window event (clicks, timer ticks, paints) to completion, then returns.
void yieldEvents();
// Redraws the control at once, without waiting for the event loop.
void repaintNow(QWidget* widget);

} // namespace esp::platform
