#pragma once

#include <QString>

namespace esp::platform {

// Questions and messages for the user, put by the windows and start-up: the rules and the run
// model return what the user is to be asked or told as values, and the edge words it. Passed in,
// so that tests can answer them.
class Prompts {
public:
    virtual ~Prompts() = default;
    // A message the user acknowledges with "OK".
    virtual void inform(const QString& title, const QString& text) = 0;
    // A yes/no question; "いいえ" is the default answer. True for "はい".
    virtual bool confirm(const QString& title, const QString& text) = 0;
};

} // namespace esp::platform
