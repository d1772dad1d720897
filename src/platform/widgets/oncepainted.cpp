/*
 * Attaches a one-shot filter to a window that, on the first paint event, removes itself and queues
 * the callback for the next event-loop pass, then deletes itself.
 */
#include "platform/widgets/oncepainted.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace esp::platform {

namespace {

class OncePainted : public QObject {
public:
    OncePainted(QWidget* window, std::function<void()> then)
        : QObject(window), m_then(std::move(then)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Removed at once, so later paints queue no second call.
            watched->removeEventFilter(this);
            // After the frame is out.
            QTimer::singleShot(0, this, [this] {
                m_then();
                deleteLater();
            });
        }
        // The paint still reaches the window.
        return false;
    }

private:
    std::function<void()> m_then;
};

} // namespace

void oncePainted(QWidget* window, std::function<void()> then) {
    new OncePainted(window, std::move(then));
}

} // namespace esp::platform
