#pragma once

#include "plan/studyplan.h"

#include <QString>

namespace esp::messages {

// Why a study plan cannot be used, in Japanese; a plan read from a file is named first.
QString planProblemText(const plan::PlanProblem& problem);

// The title of messages about the plan.
QString planTitle();

} // namespace esp::messages
