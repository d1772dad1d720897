#pragma once

#include "platform/widgets/printing.h"

#include <QString>

namespace esp::messages {

QString printTitle(); // 印刷

// Why a page was not printed (empty when it was, or the user cancelled).
QString printOutcomeText(const platform::PrintOutcome& outcome);

} // namespace esp::messages
