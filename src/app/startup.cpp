#include "app/startup.h"

#include "graph/graphwindow.h"
#include "results/detailswindow.h"
#include "trial/trialwindow.h"

#include <QDir>

namespace esp::app {

struct Program::Windows {
    Windows(results::Session& session, platform::Clock& clock, platform::RandomSource& random,
            platform::Prompts& prompts, platform::FileChooser& chooser,
            platform::PrintTarget& printer, trial::TrialJournal& journal)
        : trial(session, clock, random, prompts, &journal), details(session, clock, prompts),
          graph(session, prompts, chooser, printer) {}
    trial::TrialWindow trial;
    results::DetailsWindow details;
    graph::GraphWindow graph;
};

Program::Program(results::Session& session, platform::Clock& clock, platform::RandomSource& random,
                 platform::Prompts& prompts, platform::FileChooser& chooser,
                 platform::PrintTarget& printer, trial::TrialJournal& journal)
    : m_windows(
          std::make_unique<Windows>(session, clock, random, prompts, chooser, printer, journal)) {
    trial::TrialWindow& trial = m_windows->trial;
    results::DetailsWindow& details = m_windows->details;
    QObject::connect(&details, &results::DetailsWindow::trialWindowRequested, &trial,
                     &QWidget::show);
    QObject::connect(&trial, &trial::TrialWindow::detailsRequested, &details,
                     &results::DetailsWindow::showForNextSubject);
    QObject::connect(&details, &results::DetailsWindow::graphWindowRequested, &m_windows->graph,
                     &graph::GraphWindow::showLoaded);
}

Program::~Program() = default;

void Program::start() {
    m_windows->details.load();
}

bool Program::showResultsFile(const QString& path) {
    return m_windows->graph.showFile(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

trial::TrialWindow& Program::trialWindow() {
    return m_windows->trial;
}

results::DetailsWindow& Program::detailsWindow() {
    return m_windows->details;
}

graph::GraphWindow& Program::graphWindow() {
    return m_windows->graph;
}

} // namespace esp::app
