#pragma once

class QAbstractButton;
class QWidget;

namespace esp::platform {

// Enter (or the keypad's Enter) in the control clicks the button, as it does in a dialog. The
// control would take it itself (a new line, or nothing), so it is caught before the control sees
// it; a held key clicks once. An input method composing text keeps its Enter, which it takes
// before any control sees a key press. The filter lives as long as the control.
void pressOnEnter(QWidget* control, QAbstractButton* button);

} // namespace esp::platform
