#pragma once

#include <QString>

#include <memory>

namespace esp::platform {
class FileChooser;
class PrintTarget;
class Prompts;
} // namespace esp::platform
namespace esp::run {
class RunModel;
}
namespace esp::windows {
class DetailsWindow;
class GraphWindow;
class TrialWindow;
} // namespace esp::windows

namespace esp::app {

// The program's windows, views of one run, owned here and wired to the run's events.
class Program {
public:
    Program(run::RunModel& model, platform::Prompts& prompts, platform::FileChooser& chooser,
            platform::PrintTarget& printer);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Start-up: brings up the trial window. The details and graph windows are built when first
    // needed.
    void start();

    // Shows a results file named on the command line in the graph window, as "別のファイル"
    // would; a file that cannot be read brings the same message, and the graph window stays
    // closed. A relative name is taken from the folder the program was started in. True when
    // the file shows.
    bool showResultsFile(const QString& path);

    windows::TrialWindow& trialWindow();
    windows::DetailsWindow& detailsWindow();
    windows::GraphWindow& graphWindow();

private:
    struct Windows;
    std::unique_ptr<Windows> m_windows;
};

} // namespace esp::app
