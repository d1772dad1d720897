// esptest-analyze: exact statistics of results files and trial logs, pooled over subjects,
// as a table, CSV or JSON, and as a printable report.

#include "analyze/analysis.h"
#include "analyze/report.h"
#include "analyze/writers.h"
#include "platform/console.h"
#include "platform/filename.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int kExitAnalysed = 0;
constexpr int kExitNothingAnalysed = 1;
constexpr int kExitUsage = 2;

const char kHelp[] =
    "使い方: esptest-analyze [オプション] ファイル|フォルダ...\n"
    "Usage:  esptest-analyze [options] FILE|FOLDER...\n"
    "\n"
    "結果ファイル（シフト JIS）と試行ログ（CSV）の成績を正確な二項検定、Clopper–Pearson の\n"
    "95% 信頼区間、ベイズ因子で調べ、全ファイルをまとめた値と Stouffer の z も出します。\n"
    "フォルダを渡すと、その中（下のフォルダも）の結果ファイルと試行ログをすべて読みます。\n"
    "Analyses results files (Shift_JIS) and trial logs (CSV): exact binomial probabilities,\n"
    "Clopper-Pearson 95 % intervals, Bayes factors, pooled figures and Stouffer's z. A folder\n"
    "stands for every results file and trial log inside it, recursively.\n"
    "\n"
    "  --format text|csv|json  出力の形式（既定は text）/ output format (default: text)\n"
    "  --report FILE.pdf       図入りの報告を PDF に書く / write the report as a PDF\n"
    "  --png FOLDER            報告の各ページを PNG で書く / write each report page as PNG\n"
    "  --threads N             使うスレッド数（既定は全コア）/ threads (default: all cores)\n"
    "  -h, --help              この説明 / this help\n"
    "\n"
    "終了コード / exit status: 0 一つ以上読めた / at least one file analysed;\n"
    "  1 一つも読めなかった、または報告を書けなかった / none could be, or the report failed;\n"
    "  2 使い方の誤り / usage error.\n";

enum class Format { Text, Csv, Json };

struct Options {
    Format format = Format::Text;
    QString reportPath;
    QString pngFolder;
    int threads = 0;
    QStringList paths;
    bool help = false;
};

void writeOut(std::FILE* stream, const QByteArray& bytes) {
    esp::platform::writeBytes(stream, bytes);
}

// Words for a person: a Windows console is given the characters themselves.
void say(const QString& text) {
    esp::platform::printText(stderr, text + QLatin1Char('\n'));
}

// The options, or nothing after telling what is wrong.
std::optional<Options> parse(const QStringList& arguments) {
    Options options;
    bool onlyPaths = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (onlyPaths || !arg.startsWith(QLatin1Char('-')) || arg == QStringLiteral("-")) {
            options.paths.append(arg);
            continue;
        }
        if (arg == QStringLiteral("--")) {
            onlyPaths = true;
            continue;
        }
        if (arg == QStringLiteral("-h") || arg == QStringLiteral("--help")) {
            options.help = true;
            continue;
        }
        QString name = arg, value;
        bool hasValue = false;
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
            hasValue = true;
        }
        const QStringList withValue = {QStringLiteral("--format"), QStringLiteral("--report"),
                                       QStringLiteral("--png"), QStringLiteral("--threads")};
        if (!withValue.contains(name)) {
            say(QStringLiteral("知らないオプションです / unknown option: %1").arg(arg));
            return std::nullopt;
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                say(QStringLiteral("%1 のあとに値が要ります / %1 needs a value").arg(name));
                return std::nullopt;
            }
            value = arguments[++i];
        }
        if (name == QStringLiteral("--format")) {
            if (value == QStringLiteral("text")) {
                options.format = Format::Text;
            } else if (value == QStringLiteral("csv")) {
                options.format = Format::Csv;
            } else if (value == QStringLiteral("json")) {
                options.format = Format::Json;
            } else {
                say(QStringLiteral("--format は text・csv・json のどれかです / --format takes "
                                   "text, csv or json: %1")
                        .arg(value));
                return std::nullopt;
            }
        } else if (name == QStringLiteral("--report")) {
            options.reportPath = value;
        } else if (name == QStringLiteral("--png")) {
            options.pngFolder = value;
        } else {
            bool ok = false;
            options.threads = value.toInt(&ok);
            if (!ok || options.threads < 1) {
                say(QStringLiteral("--threads は 1 以上の整数です / --threads takes a whole "
                                   "number of at least 1: %1")
                        .arg(value));
                return std::nullopt;
            }
        }
        if (value.isEmpty()) {
            say(QStringLiteral("%1 の値が空です / %1 has an empty value").arg(name));
            return std::nullopt;
        }
    }
    if (!options.help && options.paths.isEmpty()) {
        say(QStringLiteral("ファイルかフォルダを一つ以上指定してください / name at least one file "
                           "or folder (--help)"));
        return std::nullopt;
    }
    return options;
}

} // namespace

int main(int argc, char* argv[]) {
    // File names as the system gave them: byte names on Linux, the wide command line on Windows.
    const std::optional<Options> options = parse(esp::platform::decodeArguments(argc, argv));
    if (!options) {
        writeOut(stderr, "\n");
        esp::platform::printText(stderr, QString::fromUtf8(kHelp));
        return kExitUsage;
    }
    if (options->help) {
        esp::platform::printText(stdout, QString::fromUtf8(kHelp));
        return kExitAnalysed;
    }

    // Pages are drawn into files, never onto a screen: the offscreen platform needs no display.
    // Windows' own platform needs none either, and it is the one shipped there.
    const bool drawing = !options->reportPath.isEmpty() || !options->pngFolder.isEmpty();
#ifndef Q_OS_WIN
    if (drawing && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
#endif
    std::unique_ptr<QCoreApplication> application;
    if (drawing)
        application = std::make_unique<QGuiApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);

    using namespace esp::analyze;
    const Analysis analysis = analyzeFiles(expandInputs(options->paths), options->threads);

    switch (options->format) {
    case Format::Text:
        esp::platform::printText(stdout, textReport(analysis));
        break;
    case Format::Csv:
        writeOut(stdout, csvReport(analysis));
        break;
    case Format::Json:
        writeOut(stdout, jsonReport(analysis));
        for (const QString& line : unreadableLines(analysis))
            say(QStringLiteral("読めません / unreadable: ") + line);
        break;
    }
    if (analysis.files.empty())
        say(QStringLiteral("結果ファイルも試行ログも見つかりません / no results file or trial log "
                           "found"));

    bool written = true;
    if (!options->reportPath.isEmpty()) {
        const esp::platform::FileResult result = writeReportPdf(analysis, options->reportPath);
        if (!result.ok) {
            say(QStringLiteral("報告を書けません / cannot write the report: %1: %2")
                    .arg(options->reportPath, result.reason));
            written = false;
        }
    }
    if (!options->pngFolder.isEmpty()) {
        const esp::platform::FileResult result = writeReportPngs(analysis, options->pngFolder);
        if (!result.ok) {
            say(QStringLiteral("PNG を書けません / cannot write the pages: %1: %2")
                    .arg(options->pngFolder, result.reason));
            written = false;
        }
    }
    return analysis.analysedCount() > 0 && written ? kExitAnalysed : kExitNothingAnalysed;
}
