#include "app/startup.h"

#include "graph/graphwindow.h"
#include "platform/widgets/onscreen.h"
#include "results/detailswindow.h"
#include "trial/trialwindow.h"

#include <QDir>

namespace esp::app {

struct Program::Windows {
    Windows(results::Session& session, platform::Clock& clock, platform::RandomSource& random,
            platform::Prompts& prompts, platform::FileChooser& chooser,
            platform::PrintTarget& printer, trial::TrialJournal& journal)
        : trial(session, clock, random, prompts, &journal), seams{session, clock, prompts, chooser,
                                                                  printer} {}
    trial::TrialWindow trial;
    // The details and graph windows are built when first needed: many runs never show them,
    // and start-up need not wait for them.
    std::unique_ptr<results::DetailsWindow> details;
    std::unique_ptr<graph::GraphWindow> graph;
    struct {
        results::Session& session;
        platform::Clock& clock;
        platform::Prompts& prompts;
        platform::FileChooser& chooser;
        platform::PrintTarget& printer;
    } seams;
};

Program::Program(results::Session& session, platform::Clock& clock, platform::RandomSource& random,
                 platform::Prompts& prompts, platform::FileChooser& chooser,
                 platform::PrintTarget& printer, trial::TrialJournal& journal)
    : m_windows(
          std::make_unique<Windows>(session, clock, random, prompts, chooser, printer, journal)) {
    trial::TrialWindow& trial = m_windows->trial;
    QObject::connect(&trial, &trial::TrialWindow::detailsRequested, &trial,
                     [this] { detailsWindow().showForNextSubject(); });
}

Program::~Program() = default;

void Program::start() {
    // What the details window's load step does first; the rest of it runs when that window is
    // first needed.
    m_windows->trial.show();
}

bool Program::showResultsFile(const QString& path) {
    // Both windows come up at once: the trial window must not end up hidden under the graph.
    platform::placeBeside(&graphWindow(), &m_windows->trial);
    return graphWindow().showFile(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

trial::TrialWindow& Program::trialWindow() {
    return m_windows->trial;
}

results::DetailsWindow& Program::detailsWindow() {
    Windows& w = *m_windows;
    if (!w.details) {
        w.details = std::make_unique<results::DetailsWindow>(w.seams.session, w.seams.clock,
                                                             w.seams.prompts);
        results::DetailsWindow* details = w.details.get();
        QObject::connect(details, &results::DetailsWindow::trialWindowRequested, &w.trial,
                         &QWidget::show);
        QObject::connect(details, &results::DetailsWindow::graphWindowRequested, details,
                         [this] { graphWindow().showLoaded(); });
        details->load(); // hidden, with the date and time filled in
    }
    return *w.details;
}

graph::GraphWindow& Program::graphWindow() {
    Windows& w = *m_windows;
    if (!w.graph)
        w.graph = std::make_unique<graph::GraphWindow>(w.seams.session, w.seams.prompts,
                                                       w.seams.chooser, w.seams.printer);
    return *w.graph;
}

} // namespace esp::app
