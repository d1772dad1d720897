#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace esp::app {

// What the command line asks for: `esptest [--plan PLAN] [--deposit URL] [FILE]`,
// `esptest --help`, `esptest --version`.
struct CommandLine {
    enum class Action {
        Run,     // start as usual; show `file` in the graph window when there is one
        Help,    // print the usage and stop
        Version, // print the version and stop
        Error,   // print `error` and the usage, and stop with a failure
    };
    Action action = Action::Run;
    QString file;
    QString plan;    // a study plan file to run the trials under
    QString deposit; // a lab server to deposit every journal row to
    QString error;   // Japanese
};

// Reads the arguments that follow the program's name. --help and --version win over anything
// else, so they work whatever else is typed; "--" ends the options.
CommandLine parseCommandLine(const QStringList& arguments);

QString usageText();   // bilingual, for --help
QString versionText(); // "esptest 0.1"

// Prints what a Help, Version or Error command line asks for (to standard output, errors to
// standard error) and returns the exit status.
int printCommandLineAnswer(const CommandLine& commandLine);

// Answers --help and --version from the raw arguments, before any window system is needed, and
// returns the exit status; nothing when the program is to start.
std::optional<int> answerHelpOrVersion(int argc, const char* const* argv);

} // namespace esp::app
