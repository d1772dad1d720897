#include "app/commandline.h"

#include "platform/console.h"

#include <cstdio>

namespace esp::app {

CommandLine parseCommandLine(const QStringList& arguments) {
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    QString file;
    QString error;
    for (const QString& argument : arguments) {
        const bool option = !optionsEnded && argument.startsWith(u'-') && argument.size() > 1;
        if (option && (argument == u"--help" || argument == u"-h")) {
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
    if (help)
        return {CommandLine::Action::Help, {}, {}};
    if (version)
        return {CommandLine::Action::Version, {}, {}};
    if (!error.isEmpty())
        return {CommandLine::Action::Error, {}, error};
    return {CommandLine::Action::Run, file, {}};
}

QString usageText() {
    return QStringLiteral(
        "使い方 / Usage: esptest [ファイル / FILE]\n"
        "\n"
        "ESP "
        "テスト（超能力テスト）を起動します。ファイルを指定すると、そのファイルを「別のファイル」で"
        "\n"
        "開いたときと同じように、グラフウィンドウに中身と歩み（青い点）を表示し、その記録をこの実行"
        "の\n"
        "記録として引き継ぎます。試行数ウィンドウはいつもどおり開きます。\n"
        "Starts the ESP guessing test. Given FILE, a results file, the graph window shows it at "
        "once,\n"
        "as \"別のファイル\" would: its text, the walk of its marks in blue boxes, and its marks "
        "become\n"
        "this run's history. The trial window opens as always.\n"
        "\n"
        "  -h, --help     この説明を表示します / print this help\n"
        "  -v, --version  版を表示します / print the version\n"
        "  --             これより後はすべてファイル名です / everything after it is a file name\n");
}

QString versionText() {
    return QStringLiteral("esptest " ESP_VERSION);
}

int printCommandLineAnswer(const CommandLine& commandLine) {
    const auto print = [](FILE* stream, const QString& text) { platform::printText(stream, text); };
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        print(stdout, usageText());
        return 0;
    case CommandLine::Action::Version:
        print(stdout, versionText() + u'\n');
        return 0;
    case CommandLine::Action::Error:
        print(stderr, QStringLiteral("esptest: ") + commandLine.error + u'\n' + usageText());
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    return 0;
}

std::optional<int> answerHelpOrVersion(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = parseCommandLine(arguments);
    if (commandLine.action != CommandLine::Action::Help &&
        commandLine.action != CommandLine::Action::Version)
        return std::nullopt;
    return printCommandLineAnswer(commandLine);
}

} // namespace esp::app
