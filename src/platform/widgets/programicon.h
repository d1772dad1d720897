#pragma once

#include <QIcon>

namespace esp::platform {

// The program's own icon (the ○× card), in every size it is drawn at.
QIcon programIcon();

// Makes it the icon of every window the program opens, its dialogs included, so that a window
// manager shows it instead of a generic one.
void installProgramIcon();

} // namespace esp::platform
