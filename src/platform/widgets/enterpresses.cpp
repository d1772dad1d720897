/*
 * Installs a key filter on a control that turns an unmodified Enter or Return into a click on a
 * given button and swallows that key, auto-repeats included.
 */
#include "platform/widgets/enterpresses.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace esp::platform {

namespace {

class EnterPresses final : public QObject {
public:
    EnterPresses(QWidget* control, QAbstractButton* button) : QObject(control), m_button(button) {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Keypad Enter carries the keypad modifier; masking it lets that key count as
            // unmodified.
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                modifiers == Qt::NoModifier) {
                if (!key->isAutoRepeat() && m_button)
                    m_button->click(); // the same path as a mouse click
                // Repeats, and presses after the button is deleted, are still consumed, so the
                // control never sees them.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QAbstractButton> m_button;
};

} // namespace

void pressOnEnter(QWidget* control, QAbstractButton* button) {
    new EnterPresses(control, button);
}

} // namespace esp::platform
