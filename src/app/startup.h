#pragma once

#include <QString>

#include <memory>

namespace esp::graph {
class GraphWindow;
}
namespace esp::platform {
class Clock;
class FileChooser;
class PrintTarget;
class Prompts;
class RandomSource;
} // namespace esp::platform
namespace esp::results {
class DetailsWindow;
struct Session;
} // namespace esp::results
namespace esp::trial {
class TrialJournal;
class TrialWindow;
} // namespace esp::trial

namespace esp::app {

// The program's windows, owned here and wired to each other.
class Program {
public:
    Program(results::Session& session, platform::Clock& clock, platform::RandomSource& random,
            platform::Prompts& prompts, platform::FileChooser& chooser,
            platform::PrintTarget& printer, trial::TrialJournal& journal);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Start-up: brings up the trial window. The details and graph windows are built when first
    // needed (the details window then hides itself and fills in the date and time).
    void start();

    // Shows a results file named on the command line in the graph window, as "別のファイル"
    // would; a file that cannot be read brings the same message, and the graph window stays
    // closed. A relative name is taken from the folder the program was started in. True when
    // the file shows.
    bool showResultsFile(const QString& path);

    trial::TrialWindow& trialWindow();
    results::DetailsWindow& detailsWindow();
    graph::GraphWindow& graphWindow();

private:
    struct Windows;
    std::unique_ptr<Windows> m_windows;
};

} // namespace esp::app
