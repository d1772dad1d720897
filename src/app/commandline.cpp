#include "app/commandline.h"

#include "platform/filename.h"
#include "platform/process.h"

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

CommandLine readCommandLine(int argc, const char* const* argv) {
    CommandLine commandLine = parseCommandLine(platform::decodeArguments(argc, argv));
    if (!commandLine.file.isEmpty())
        commandLine.file = platform::absoluteFileName(commandLine.file);
    return commandLine;
}

int printCommandLineAnswer(const CommandLine& commandLine) {
    const auto answer = [](const QString& text) {
        QString reason = platform::writeStream(stdout, text.toLocal8Bit());
        if (reason.isEmpty())
            reason = platform::closeStandardOutput();
        if (reason.isEmpty())
            return 0;
        platform::writeStream(stderr,
                              QStringLiteral("esptest: 答えを標準出力に書けませんでした。%1\n")
                                  .arg(reason)
                                  .toLocal8Bit());
        return 1;
    };
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        return answer(usageText());
    case CommandLine::Action::Version:
        return answer(versionText() + u'\n');
    case CommandLine::Action::Error:
        platform::writeStream(
            stderr,
            (QStringLiteral("esptest: ") + commandLine.error + u'\n' + usageText()).toLocal8Bit());
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    return 0;
}

} // namespace esp::app
