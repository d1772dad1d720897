#pragma once

#include "platform/prompts.h"

// Says nothing and answers no: a benchmark saves nothing, and nobody is there to answer.
class QuietPrompts final : public esp::platform::Prompts {
public:
    void inform(const QString&, const QString&) override {}
    bool confirm(const QString&, const QString&) override { return false; }
};
