#pragma once

#include "platform/prompts.h"

// Says nothing and answers no: a benchmark saves nothing, and the trouble a station would tell its
// experimenter is measured, not shown (a message box would stop the run).
class QuietPrompts final : public esp::platform::Prompts {
public:
    void inform(const QString&, const QString&) override {}
    bool confirm(const QString&, const QString&) override { return false; }
};
