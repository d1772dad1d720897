/*
 * Turns the program's arguments into one action: help, version, an error, or a run with a results
 * file, plan and deposit address. readCommandLine decodes the raw arguments, parseCommandLine
 * sorts them, and printCommandLineAnswer answers the first three. Help and version go to standard
 * output with status 0, or 1 if writing fails; an error goes with the usage to standard error with
 * status 2. A run prints nothing and yields 0.
 */
#include "app/commandline.h"

#include "messages/filetext.h"
#include "platform/console.h"
#include "platform/filename.h"
#include "platform/process.h"

#include <cstdio>

namespace esp::app {

// Help outranks version, which outranks any error, because both flags are still recognised after
// the first mistake; "--bogus -h" gives Help.
CommandLine parseCommandLine(const QStringList& arguments) {
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    QString file;
    QString plan;
    QString deposit;
    QString error;
    QString* wanted = nullptr; // the option whose value comes next
    QString wantedName;
    for (const QString& argument : arguments) {
        // A lone "-" is not an option, so it is taken as a file name.
        const bool option = !optionsEnded && argument.startsWith(u'-') && argument.size() > 1;
        // The value after --plan or --deposit is taken verbatim, even when it starts with '-' or
        // is "--". An empty value is still stored, but it is reported as an error.
        if (wanted) {
            if (argument.isEmpty() && error.isEmpty())
                error = QStringLiteral("「%1」の後が空です。").arg(wantedName);
            *wanted = argument;
            wanted = nullptr;
            continue;
        }
        // A repeated --plan or --deposit overwrites the earlier value. The '=' form keeps
        // everything after the first '=', so "--plan=a=b" gives "a=b", and "--plan=" gives an
        // empty value without any error.
        if (option && (argument == u"--plan" || argument == u"--deposit")) {
            wantedName = argument;
            wanted = argument == u"--plan" ? &plan : &deposit;
        } else if (option &&
                   (argument.startsWith(u"--plan=") || argument.startsWith(u"--deposit="))) {
            (argument.startsWith(u"--plan=") ? plan : deposit) = argument.section(u'=', 1);
        } else if (option && (argument == u"--help" || argument == u"-h")) {
            help = true;
        } else if (option && (argument == u"--version" || argument == u"-v")) {
            version = true;
        } else if (option && argument == u"--") {
            optionsEnded = true;
        } else if (!error.isEmpty()) {
            continue; // the first mistake is the one reported
        } else if (option) {
            error = QStringLiteral("「%1」というオプションはありません。").arg(argument);
        } else if (argument.isEmpty()) {
            error = QStringLiteral("ファイル名が空です。");
        } else if (!file.isEmpty()) {
            error = QStringLiteral("開ける結果のファイルは一つだけです（「%1」と「%2」）。")
                        .arg(file, argument);
        } else {
            file = argument;
        }
    }
    // A trailing --plan or --deposit with nothing after it is an error.
    if (wanted && error.isEmpty())
        error = QStringLiteral("「%1」の後に値がありません。").arg(wantedName);
    // Help and version carry no file or error, and an error carries only its message.
    CommandLine commandLine;
    if (help)
        commandLine.action = CommandLine::Action::Help;
    else if (version)
        commandLine.action = CommandLine::Action::Version;
    else if (!error.isEmpty())
        commandLine = {CommandLine::Action::Error, {}, {}, {}, error};
    else
        commandLine = {CommandLine::Action::Run, file, plan, deposit, {}};
    return commandLine;
}

QString usageText() {
    return QStringLiteral(
        "使い方 / Usage: esptest [--plan 計画 / PLAN] [--deposit URL] [ファイル / FILE]\n"
        "\n"
        "ESP "
        "テスト（超能力テスト）を起動します。ファイルを指定すると、そのファイルを「別のファイル」で"
        "\n"
        "開いたときと同じように、グラフウィンドウに中身と歩み（青い点）を表示します。試行数ウィンド"
        "ウ"
        "は\n"
        "いつもどおり開きます。\n"
        "Starts the ESP guessing test. Given FILE, a results file, the graph window shows it at "
        "once,\n"
        "as \"別のファイル\" would: its text and the walk of its marks in blue boxes. The trial "
        "window\n"
        "opens as always.\n"
        "\n"
        "  --plan 計画    前もって決めた研究計画（JSON）に従って試行します / run the trials under\n"
        "                 a study plan fixed in advance (a JSON file)\n"
        "  --deposit URL  試行を 1 行ずつ研究室の PostgreSQL サーバーに預けます / deposit every\n"
        "                 journal row to the lab's PostgreSQL server as it is written\n"
        "  -h, --help     この説明を表示します / print this help\n"
        "  -v, --version  版を表示します / print the version\n"
        "  --             これより後はすべてファイル名です / everything after it is a file name\n");
}

QString versionText() {
    // ESP_VERSION must expand to a string literal, because it is joined to this one at compile
    // time.
    return QStringLiteral("esptest " ESP_VERSION);
}

CommandLine readCommandLine(int argc, const char* const* argv) {
    CommandLine commandLine = parseCommandLine(platform::decodeArguments(argc, argv));
    // An empty name stays empty, so a run without a file is still told apart.
    if (!commandLine.file.isEmpty())
        commandLine.file = platform::absoluteFileName(commandLine.file);
    return commandLine;
}

int printCommandLineAnswer(const CommandLine& commandLine) {
    const auto answer = [](const QString& text) {
        int error = platform::printText(stdout, text);
        // Standard output is also closed, so a failure that shows up there counts as well as one
        // in the write itself.
        if (error == 0)
            error = platform::closeStandardOutput();
        if (error == 0)
            return 0;
        platform::printText(stderr,
                            QStringLiteral("esptest: 答えを標準出力に書けませんでした。%1\n")
                                .arg(messages::streamErrorText(error)));
        return 1;
    };
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        return answer(usageText());
    case CommandLine::Action::Version:
        return answer(versionText() + u'\n');
    case CommandLine::Action::Error:
        // The result of writing to standard error is not checked here.
        platform::printText(stderr,
                            QStringLiteral("esptest: ") + commandLine.error + u'\n' + usageText());
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    return 0;
}

} // namespace esp::app
