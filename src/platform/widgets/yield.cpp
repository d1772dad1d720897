/*
 * Thin wrappers over Qt calls that drain pending events or repaint one widget immediately.
 */
#include "platform/widgets/yield.h"

#include <QCoreApplication>
#include <QWidget>

namespace esp::platform {

void yieldEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void repaintNow(QWidget* widget) {
    widget->repaint();
}

} // namespace esp::platform
