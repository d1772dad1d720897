#pragma once

#include <QString>

namespace esp::platform {

// Questions and messages for the user. Passed in, so tests can answer them.
class Prompts {
public:
    virtual ~Prompts() = default;
    // A message the user acknowledges with "OK".
    virtual void inform(const QString& title, const QString& text) = 0;
    // A yes/no question; "いいえ" is the default answer. True for "はい".
    virtual bool confirm(const QString& title, const QString& text) = 0;
};

// Modal message boxes over the active window, with Japanese buttons.
class MessageBoxPrompts final : public Prompts {
public:
    void inform(const QString& title, const QString& text) override;
    bool confirm(const QString& title, const QString& text) override;
};

} // namespace esp::platform
