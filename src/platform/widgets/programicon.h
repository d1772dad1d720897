#pragma once

#include <QIcon>

class QWidget;

namespace esp::platform {

// The program's own icon (the ○× card), in every size it is drawn at.
QIcon programIcon();

// Makes it the icon of every window the program opens, its dialogs included, so that a window
// manager shows it instead of a generic one.
void installProgramIcon();

// The same once `window` has been painted for the first time: decoding the icon's pictures takes
// milliseconds that the first window need not wait for.
void installProgramIconOncePainted(QWidget* window);

} // namespace esp::platform
