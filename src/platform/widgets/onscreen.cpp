#include "platform/widgets/onscreen.h"

#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace esp::platform {

namespace {

// The frame around a window as far as the window manager has told it; none before.
QMargins frameOf(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// The least move that brings [low, high] into [areaLow, areaHigh]; where it cannot fit, the
// move that brings its start to the area's start.
int shiftInto(int low, int high, int areaLow, int areaHigh) {
    if (high > areaHigh)
        return std::max(areaHigh - high, areaLow - low);
    if (low < areaLow)
        return areaLow - low;
    return 0;
}

class ShownOnScreen : public QObject {
public:
    explicit ShownOnScreen(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Show:
            keepOnScreen(window);
            // The window manager puts its frame (a title bar, borders) around the window once it
            // is up, and moves it to make room: that may push it over the edge. Until the frame
            // is known, each move of the window is checked again.
            m_awaitingFrame = true;
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_awaitingFrame) {
                m_awaitingFrame = frameOf(window).isNull();
                keepOnScreen(window);
            }
            break;
        case QEvent::Hide:
            m_awaitingFrame = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool m_awaitingFrame = false;
};

} // namespace

void keepOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // A window's position is its frame's; the frame is as large as the window manager says.
    const QMargins frame = frameOf(window);
    const QRect outer(window->pos(), window->size().grownBy(frame));
    const QPoint shift(shiftInto(outer.left(), outer.right(), area.left(), area.right()),
                       shiftInto(outer.top(), outer.bottom(), area.top(), area.bottom()));
    if (!shift.isNull())
        window->move(window->pos() + shift);
}

void keepShownOnScreen(QWidget* window) {
    new ShownOnScreen(window);
}

void placeBeside(QWidget* window, const QWidget* other) {
    const QScreen* screen = other->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect beside(other->pos(), other->size().grownBy(frameOf(other)));
    // Frames not known yet are taken to be as wide as a title bar is high: room enough for the
    // borders between the windows, and a strip of `other` at least that wide stays in view.
    const int step = other->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int width =
        window->size().grownBy(frameOf(window)).width() + (frameOf(window).isNull() ? step : 0);
    const int x = std::max(std::min(beside.right() + step, area.right() + 1 - width),
                           beside.left() + 2 * step);
    window->move(x, beside.top());
    keepOnScreen(window);
}

} // namespace esp::platform
