#pragma once

#include <functional>

class QWidget;

namespace esp::platform {

// Runs `then` once, after `window` has been painted for the first time and its frame is out:
// for work the first window must not wait for.
void oncePainted(QWidget* window, std::function<void()> then);

} // namespace esp::platform
