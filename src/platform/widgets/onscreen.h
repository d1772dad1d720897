#pragma once

class QWidget;

namespace esp::platform {

// Windows within reach on any screen and at any scale.

// Moves the top-level `window`, by as little as needed, so that it lies within the available
// area of its screen (the screen less its panels), frame included as far as it is known yet. A
// window that fits where it is stays there; one larger than the area shows its top left corner,
// where its title bar and first controls are.
void keepOnScreen(QWidget* window);

// Keeps `window` on screen each time it is shown: when it comes up, and once more when the
// window manager has put its frame around it. Where the user moves it later is theirs.
void keepShownOnScreen(QWidget* window);

// Places the top-level `window` where `other` stays within reach: beside it on the right when
// the screen has room, otherwise as far to the right as the screen allows, so that the left part
// of `other` and its title bar still show. Then keeps it on screen.
void placeBeside(QWidget* window, const QWidget* other);

} // namespace esp::platform
