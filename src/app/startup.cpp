#include "app/startup.h"

#include "trial/trialwindow.h"

namespace esp::app {

struct Program::Windows {
    Windows(SharedState& shared, platform::Clock& clock, platform::RandomSource& random)
        : trial(shared, clock, random) {}
    trial::TrialWindow trial;
};

Program::Program(SharedState& shared, platform::Clock& clock, platform::RandomSource& random)
    : m_windows(std::make_unique<Windows>(shared, clock, random)) {}

Program::~Program() = default;

void Program::start() {
    m_windows->trial.show();
}

} // namespace esp::app
