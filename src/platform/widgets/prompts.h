#pragma once

#include "platform/prompts.h"

namespace esp::platform {

// Modal message boxes over the active window, with Japanese buttons.
class MessageBoxPrompts final : public Prompts {
public:
    void inform(const QString& title, const QString& text) override;
    bool confirm(const QString& title, const QString& text) override;
};

} // namespace esp::platform
