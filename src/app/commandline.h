#pragma once

#include <QString>
#include <QStringList>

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

// Reads the program's command line as the system gave it, before any window system is
// started: the toolkit's own options (-reverse, -style, ...) are not the program's, and a file
// name is taken byte for byte (a name that is not valid UTF-8 still opens), made absolute
// against the folder the program was started in.
CommandLine readCommandLine(int argc, const char* const* argv);

QString usageText();   // bilingual, for --help
QString versionText(); // "esptest 0.1"

// Prints what a Help, Version or Error command line asks for (to standard output, errors to
// standard error) and returns the exit status: 1 when the answer could not be written (a full
// disk, a closed pipe), with the reason on standard error.
int printCommandLineAnswer(const CommandLine& commandLine);

} // namespace esp::app
