#include "app/startup.h"

#include "results/detailswindow.h"
#include "trial/trialwindow.h"

namespace esp::app {

struct Program::Windows {
    Windows(SharedState& shared, platform::Clock& clock, platform::RandomSource& random,
            platform::Prompts& prompts)
        : trial(shared, clock, random, prompts), details(shared, clock, prompts) {}
    trial::TrialWindow trial;
    results::DetailsWindow details;
};

Program::Program(SharedState& shared, platform::Clock& clock, platform::RandomSource& random,
                 platform::Prompts& prompts)
    : m_windows(std::make_unique<Windows>(shared, clock, random, prompts)) {
    trial::TrialWindow& trial = m_windows->trial;
    results::DetailsWindow& details = m_windows->details;
    QObject::connect(&details, &results::DetailsWindow::trialWindowRequested, &trial,
                     &QWidget::show);
    QObject::connect(&trial, &trial::TrialWindow::detailsRequested, &details,
                     &results::DetailsWindow::showForNextSubject);
}

Program::~Program() = default;

void Program::start() {
    m_windows->details.load();
}

trial::TrialWindow& Program::trialWindow() {
    return m_windows->trial;
}

results::DetailsWindow& Program::detailsWindow() {
    return m_windows->details;
}

} // namespace esp::app
