#include "app/startup.h"

#include "platform/process.h"
#include "platform/prompts.h"
#include "platform/widgets/onscreen.h"
#include "run/runmodel.h"
#include "windows/detailswindow.h"
#include "windows/graphwindow.h"
#include "windows/runtext.h"
#include "windows/trialwindow.h"

#include <QDir>

namespace esp::app {

struct Program::Windows {
    Windows(run::RunModel& runModel, platform::Prompts& userPrompts,
            platform::FileChooser& fileChooser, platform::PrintTarget& printTarget)
        : model(runModel), prompts(userPrompts), chooser(fileChooser), printer(printTarget),
          trial(runModel, userPrompts) {}
    run::RunModel& model;
    platform::Prompts& prompts;
    platform::FileChooser& chooser;
    platform::PrintTarget& printer;
    windows::TrialWindow trial;
    // The details and graph windows are built when first needed: many runs never show them,
    // and start-up need not wait for them.
    std::unique_ptr<windows::DetailsWindow> details;
    std::unique_ptr<windows::GraphWindow> graph;
};

Program::Program(run::RunModel& model, platform::Prompts& prompts, platform::FileChooser& chooser,
                 platform::PrintTarget& printer)
    : m_windows(std::make_unique<Windows>(model, prompts, chooser, printer)) {
    windows::TrialWindow& trial = m_windows->trial;
    // A saved file brings up the details window; an appended subject, the graph of the file as
    // written.
    QObject::connect(&model, &run::RunModel::saved, &trial,
                     [this] { detailsWindow().showForNextSubject(); });
    QObject::connect(&model, &run::RunModel::subjectAppended, &trial,
                     [this] { graphWindow().showInFront(); });
    // The trial window is the program: closing it closes the others, and the program ends.
    QObject::connect(&trial, &windows::TrialWindow::closed, &trial, [this] {
        if (m_windows->details)
            m_windows->details->close();
        if (m_windows->graph)
            m_windows->graph->close();
    });
    QObject::connect(&trial, &windows::TrialWindow::graphRequested, &trial, [this] {
        if (m_windows->model.showSavedFile())
            graphWindow().showInFront();
        else
            m_windows->prompts.inform(windows::graphTitle(), windows::nothingToGraphText());
    });
}

Program::~Program() = default;

void Program::start() {
    m_windows->trial.show();
}

bool Program::showResultsFile(const QString& path) {
    // The system's own spelling of the folder: a name in it that is not UTF-8 still opens.
    const run::FileOpening opening =
        m_windows->model.openFile(QDir::cleanPath(platform::absoluteFileName(path)));
    if (!opening) {
        m_windows->prompts.inform(windows::otherFileTitle(), windows::openFailureText(opening));
        return false;
    }
    // Both windows come up at once: the trial window must not end up hidden under the graph.
    platform::placeBeside(&graphWindow(), &m_windows->trial);
    graphWindow().showInFront();
    return true;
}

windows::TrialWindow& Program::trialWindow() {
    return m_windows->trial;
}

windows::DetailsWindow& Program::detailsWindow() {
    Windows& w = *m_windows;
    if (!w.details)
        w.details = std::make_unique<windows::DetailsWindow>(w.model, w.prompts);
    return *w.details;
}

windows::GraphWindow& Program::graphWindow() {
    Windows& w = *m_windows;
    if (!w.graph)
        w.graph = std::make_unique<windows::GraphWindow>(w.model, w.prompts, w.chooser, w.printer);
    return *w.graph;
}

} // namespace esp::app
