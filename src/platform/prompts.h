#pragma once

#include <QString>

namespace esp::platform {

// Questions and messages for the user. Passed in, so tests can answer them, and so that the
// rules that ask (overwrite? quit?) need no windows.
class Prompts {
public:
    virtual ~Prompts() = default;
    // A message the user acknowledges with "OK".
    virtual void inform(const QString& title, const QString& text) = 0;
    // A yes/no question; "いいえ" is the default answer. True for "はい".
    virtual bool confirm(const QString& title, const QString& text) = 0;
};

} // namespace esp::platform
