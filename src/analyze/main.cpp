// esptest-analyze: exact statistics of results files and trial journals, pooled over subjects,
// as a table, CSV or JSON, and as a printable report.

#include "analyze/analysis.h"
#include "analyze/outputs.h"
#include "analyze/report.h"
#include "analyze/writers.h"
#ifdef ESP_HAVE_DEPOSIT
#include "deposit/address.h"
#include "deposit/labserver.h"
#endif
#include "messages/filetext.h"
#include "messages/plantext.h"
#include "plan/studyplan.h"
#include "platform/console.h"
#include "platform/filename.h"
#include "platform/process.h"
#include "platform/textfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int kExitAnalysed = 0;
constexpr int kExitNothingAnalysed = 1;
constexpr int kExitUsage = 2;

#ifndef ESP_HAVE_DEPOSIT
const QString kNoServer =
    QStringLiteral("この esptest-analyze は研究室のサーバーを使う機能なしで作られています / this "
                   "esptest-analyze was built without the lab server");
#endif

// The help is stored as UTF-8 bytes and decoded with QString::fromUtf8 at each use. After a parse
// error it goes to standard error, after a blank line. With --help it goes to standard output,
// through Output, so a failed write changes the exit status.
const char kHelp[] =
    "使い方: esptest-analyze [オプション] ファイル|フォルダ|サーバー...\n"
    "        esptest-analyze --check-plan 計画.json\n"
    "        esptest-analyze --init-server サーバー\n"
    "        esptest-analyze --compare サーバー ジャーナル|フォルダ...\n"
    "Usage:  esptest-analyze [options] FILE|FOLDER|SERVER...\n"
    "        esptest-analyze --check-plan PLAN.json\n"
    "        esptest-analyze --init-server SERVER\n"
    "        esptest-analyze --compare SERVER JOURNAL|FOLDER...\n"
    "\n"
    "結果ファイル（シフト JIS）と試行のジャーナル（CSV）の成績を正確な二項検定、Clopper–Pearson\n"
    "の 95% 信頼区間、ベイズ因子で調べ、全ファイルをまとめた値と Stouffer の z も出します。\n"
    "フォルダを渡すと、その中（下のフォルダも）の結果ファイルとジャーナルをすべて読みます。\n"
    "同じファイル、同じ試行のコピー、ジャーナルにある結果ファイルは一度だけ数えます。\n"
    "Analyses results files (Shift_JIS) and trial journals (CSV): exact binomial probabilities,\n"
    "Clopper-Pearson 95 % intervals, Bayes factors, pooled figures and Stouffer's z. A folder\n"
    "stands for every results file and journal inside it, recursively. Each trial counts once:\n"
    "the same file twice, a copy, or a results file whose trials a journal holds is not counted.\n"
    "サーバー（postgresql://… か service=名前）を渡すと、そのロールが読める実行（ステーションは\n"
    "自分の、監査役は全ステーションの）をジャーナルとして読みます。パスワードを書いた接続先は\n"
    "使いません。 A SERVER (postgresql://… or service=NAME) stands for the runs its role may\n"
    "read (a station's own, every station's for the auditor), read as journals; an address\n"
    "holding a password is refused.\n"
    "--init-server はサーバーに表を作り（何度でも同じ）、--compare は手元のジャーナルとサーバーを\n"
    "比べます（一致 0、違い 1）。 --init-server applies the schema (idempotent); --compare lists\n"
    "every difference between local journals and the server (0: all agree, 1: they differ).\n"
    "\n"
    "  --direction above|below|two-sided\n"
    "                          データの前に決めた向き（既定は above: 偶然より多く当たる）\n"
    "                          the side fixed before the data (default above: more hits)\n"
    "  --plan 計画.json        確認のための分析: その計画で記録したセッションだけを、計画の\n"
    "                          向きと止め方で数える（鎖の確かなジャーナルのみ）\n"
    "                          confirmatory analysis: only the sessions run under the plan,\n"
    "                          its direction and its stopping rule (journals with a whole chain)\n"
    "  --check-plan 計画.json  計画を確かめ、ID と動作特性（正確な計算）を出す\n"
    "                          check a plan: its identity and exact operating characteristics\n"
    "  --format text|csv|json  出力の形式（既定は text）/ output format (default: text)\n"
    "  --report FILE.pdf       図入りの報告を PDF に書く（入力や、前の報告でないファイルの上には\n"
    "                          書かない）/ write the report as a PDF (never over an input, nor\n"
    "                          over a file that is not an earlier report)\n"
    "  --png FOLDER            報告の各ページを PNG で書く（新しいフォルダか、前の報告の\n"
    "                          ページだけのフォルダ）/ write each report page as PNG (a new\n"
    "                          folder, or one holding only an earlier report's pages)\n"
    "  --threads N             使うスレッド数（既定は全コア）/ threads (default: all cores)\n"
    "  --all                   隠しファイル、編集ソフトの控え、一時ファイルもフォルダから読む\n"
    "                          / also read hidden files, editor backups and temporaries\n"
    "  --skip-bad-rows         ジャーナルの壊れた行を除いて残りを数える（除いた行を示す）\n"
    "                          / leave out a journal's damaged rows, saying which\n"
    "  -h, --help              この説明 / this help\n"
    "\n"
    "終了コード / exit status: 0 一つ以上数えた / at least one file analysed;\n"
    "  1 一つも数えられなかった、または出力や報告を書けなかった / none could be, or the\n"
    "    output or the report could not be written; 2 使い方の誤り / usage error.\n";

// Chooses the writer at the end of main. Text goes through Output::writeText and is filtered for
// the terminal. Csv and Json go through Output::write as raw bytes.
enum class Format { Text, Csv, Json };

// Filled only by parse. directionGiven separates an explicit --direction from the default Above,
// so a plan's direction is compared only against a choice the user actually made. threads stays 0
// unless --threads gave a number of at least 1. paths keeps the non-option arguments in their
// order, "-" included.
struct Options {
    Format format = Format::Text;
    esp::analyze::Direction direction = esp::analyze::Direction::Above;
    bool directionGiven = false;
    QString planPath;
    QString checkPlanPath;
    QString reportPath;
    QString pngFolder;
    int threads = 0;
    bool all = false;
    bool skipBadRows = false;
    QStringList paths;
    bool help = false;
};

// Text for a person at a terminal: nothing from a file's name or a plan can move its cursor or
// change its colours (ESC, NUL and every other control character are written as "\xHH").
QString forTerminal(const QString& text) {
    return esp::platform::shownText(text, esp::platform::Shown::ControlsButLineFeeds);
}

// Words for a person: a Windows console is given the characters themselves.
void say(const QString& text) {
    // Every message to the user goes to standard error with a trailing line feed. It is filtered
    // by forTerminal, so file names quoted in messages are shown safely too.
    esp::platform::printText(stderr, forTerminal(text) + QLatin1Char('\n'));
}

// Standard output, every write checked: an output that fails (a full disk, /dev/full, a closed
// pipe) is an error the user is told of, never a success.
class Output {
public:
    // A standard output closed before the start (`>&-`) takes nothing.
    explicit Output(bool missing) : m_error(missing ? EBADF : 0) {}
    // Bytes for a program to read (CSV, JSON), exactly as they are.
    void write(const QByteArray& bytes) {
        // Only the first failure is kept. Once m_error is set, later writes are skipped, and that
        // first error is the one close() reports.
        if (!m_error)
            m_error = esp::platform::writeBytes(stdout, bytes);
    }
    // Text for a person.
    void writeText(const QString& text) {
        if (!m_error)
            m_error = esp::platform::printText(stdout, forTerminal(text));
    }
    // Flushes and closes the stream; true when everything reached it.
    bool close() {
        // The standard output is closed even after an earlier write failed, but the earlier error
        // wins. A late close error is recorded only when nothing failed before it.
        if (const int error = esp::platform::closeStandardOutput(); error && !m_error)
            m_error = error;
        if (m_error)
            say(QStringLiteral("出力を書けません / cannot write the output: %1")
                    .arg(esp::messages::streamErrorText(m_error)));
        return !m_error;
    }

private:
    // 0 while every write has succeeded. Otherwise it holds an errno-style code, such as EBADF for
    // an output that was missing at the start.
    int m_error = 0;
};

// The options, or nothing after telling what is wrong.
std::optional<Options> parse(const QStringList& args) {
    Options options;
    bool onlyPaths = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // An argument is a path after "--", when it does not start with '-', or when it is exactly
        // "-". For example, "data.csv" and "-" both go to paths.
        if (onlyPaths || !arg.startsWith(QLatin1Char('-')) || arg == QStringLiteral("-")) {
            options.paths.append(arg);
            continue;
        }
        // "--" itself is consumed and turns every later argument into a path, so "-- --all" names
        // a file called "--all".
        if (arg == QStringLiteral("--")) {
            onlyPaths = true;
            continue;
        }
        // Flags without values. Repeating a flag changes nothing.
        if (arg == QStringLiteral("-h") || arg == QStringLiteral("--help")) {
            options.help = true;
            continue;
        }
        if (arg == QStringLiteral("--all")) {
            options.all = true;
            continue;
        }
        if (arg == QStringLiteral("--skip-bad-rows")) {
            options.skipBadRows = true;
            continue;
        }
        QString name = arg, value;
        bool hasValue = false;
        // Splits at the first '=' only. For example, "--plan=a=b.json" gives the name "--plan" and
        // the value "a=b.json".
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
            hasValue = true;
        }
        // Only these options take a value. "--all=yes" gets the name "--all", which is not in this
        // list, so it is refused as an unknown option, quoting the whole argument.
        const QStringList withValue = {QStringLiteral("--format"),    QStringLiteral("--report"),
                                       QStringLiteral("--png"),       QStringLiteral("--threads"),
                                       QStringLiteral("--direction"), QStringLiteral("--plan"),
                                       QStringLiteral("--check-plan")};
        if (!withValue.contains(name)) {
            say(QStringLiteral("知らないオプションです / unknown option: %1").arg(arg));
            return std::nullopt;
        }
        // Without '=', the next argument is taken as the value even when it starts with '-'. For
        // example, "--report --all" sets the report path to "--all".
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                say(QStringLiteral("%1 のあとに値が要ります / %1 needs a value").arg(name));
                return std::nullopt;
            }
            value = args[++i];
        }
        // Both "--plan=" and an empty following argument are refused here. No option accepts an
        // empty value.
        if (value.isEmpty()) {
            say(QStringLiteral("%1 の値が空です / %1 has an empty value").arg(name));
            return std::nullopt;
        }
        // A later occurrence of an option overwrites the earlier value, so "--format csv --format
        // json" gives Json.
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
        } else if (name == QStringLiteral("--direction")) {
            const auto direction = esp::analyze::directionFromKey(value);
            if (!direction) {
                say(QStringLiteral("--direction は above・below・two-sided のどれかです / "
                                   "--direction takes above, below or two-sided: %1")
                        .arg(value));
                return std::nullopt;
            }
            options.direction = *direction;
            options.directionGiven = true;
        } else if (name == QStringLiteral("--plan")) {
            options.planPath = value;
        } else if (name == QStringLiteral("--check-plan")) {
            options.checkPlanPath = value;
        } else if (name == QStringLiteral("--report")) {
            options.reportPath = value;
        } else if (name == QStringLiteral("--png")) {
            options.pngFolder = value;
        } else {
            // Only --threads reaches this branch, because every other name in withValue is handled
            // above. toInt rejects text such as "abc" and numbers out of int range; the check
            // below also rejects 0 and negatives.
            bool ok = false;
            options.threads = value.toInt(&ok);
            if (!ok || options.threads < 1) {
                say(QStringLiteral("--threads は 1 以上の整数です / --threads takes a whole "
                                   "number of at least 1: %1")
                        .arg(value));
                return std::nullopt;
            }
        }
    }
    // --check-plan refuses paths and --plan. Other options are accepted, but the check-plan branch
    // in main does not consult --format or --report. A --help given alongside it still wins, since
    // main tests help first.
    if (!options.checkPlanPath.isEmpty()) {
        if (!options.paths.isEmpty() || !options.planPath.isEmpty()) {
            say(QStringLiteral("--check-plan は計画ファイル一つだけを確かめます（ほかのファイルや "
                               "--plan とは使えません）/ --check-plan takes the plan alone"));
            return std::nullopt;
        }
        return options;
    }
    // --help alone needs no path. Every other run must name at least one file, folder or server.
    if (!options.help && options.paths.isEmpty()) {
        say(QStringLiteral("ファイルかフォルダを一つ以上指定してください / name at least one file "
                           "or folder (--help)"));
        return std::nullopt;
    }
    return options;
}

} // namespace

int main(int argc, char* argv[]) {
    // Called before anything is written, so Output below knows whether standard output existed at
    // the start.
    const esp::platform::MissingStreams missing = esp::platform::claimStandardStreams();
    const QStringList arguments = esp::platform::decodeArguments(argc, argv);
#ifdef ESP_HAVE_DEPOSIT
    // The lab server's commands: --init-server URL, --compare URL JOURNALS...
    if (const std::optional<int> status = esp::deposit::runServerCommand(arguments, stdout, stderr))
        return *status;
#else
    // The server commands are recognised only as the first argument. In this build they end with
    // the usage exit status rather than being read as paths.
    if (!arguments.isEmpty() && (arguments.front() == QStringLiteral("--init-server") ||
                                 arguments.front() == QStringLiteral("--compare"))) {
        say(kNoServer);
        return kExitUsage;
    }
#endif
    const std::optional<Options> options = parse(arguments);
    // Made only after parsing, so the help from --help is written and checked like any other
    // output.
    Output out(missing.output);
    if (!options) {
        // parse has already said what was wrong; the full help follows it on standard error.
        say(QStringLiteral("\n") + QString::fromUtf8(kHelp));
        return kExitUsage;
    }
    if (options->help) {
        out.writeText(QString::fromUtf8(kHelp));
        // Showing the help counts as success only when it reached standard output.
        return out.close() ? kExitAnalysed : kExitNothingAnalysed;
    }

    // Pages are drawn into files, never onto a screen: the offscreen platform needs no display.
    // Windows' own platform needs none either, and it is the one shipped there.
    const bool drawing = !options->reportPath.isEmpty() || !options->pngFolder.isEmpty();
#ifndef Q_OS_WIN
    // A QT_QPA_PLATFORM the user has already set is left as it is.
    if (drawing && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
#endif
    // A QGuiApplication is made only when pages are drawn. Parse errors and --help have already
    // returned, so they need no application object.
    std::unique_ptr<QCoreApplication> application;
    if (drawing)
        application = std::make_unique<QGuiApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);

    using namespace esp::analyze;
    if (!options->checkPlanPath.isEmpty()) {
        const esp::plan::PlanReading reading = esp::plan::readPlan(options->checkPlanPath);
        // An unreadable or invalid plan is a failed analysis (1), not a usage error.
        if (!reading.plan) {
            say(esp::messages::planProblemText(reading.problem));
            return kExitNothingAnalysed;
        }
        // The address the stations will deposit to, checked as esptest checks it before a trial.
        if (const QString& server = reading.plan->deposit; !server.isEmpty()) {
#ifdef ESP_HAVE_DEPOSIT
            if (const auto fault = esp::deposit::depositAddressFault(server);
                fault != esp::deposit::AddressFault::None) {
                say(QStringLiteral("計画ファイル「%1」: %2")
                        .arg(esp::platform::shownFileName(options->checkPlanPath),
                             esp::deposit::addressFaultText(fault)));
                return kExitNothingAnalysed;
            }
#else
            // Without the lab server the plan check goes on, but the user is told its deposit
            // address went unchecked.
            say(kNoServer + QStringLiteral("（計画の「deposit」は確かめていません / the plan's "
                                           "deposit address is not checked）"));
#endif
        }
        if (const QString refusal = outputRefusal({}, {options->checkPlanPath}, {});
            !refusal.isEmpty()) { // `--check-plan plan.json >> plan.json`
            say(refusal);
            return kExitNothingAnalysed;
        }
        // The plan check is always written as text for a person; --format is not consulted here.
        out.writeText(planCheckText(*reading.plan, options->checkPlanPath));
        return out.close() ? kExitAnalysed : kExitNothingAnalysed;
    }
    // analysisOptions keeps a pointer into this object. It lives until main returns, which is
    // after analyzeInputs has finished with it.
    std::optional<esp::plan::StudyPlan> plan;
    if (!options->planPath.isEmpty()) {
        esp::plan::PlanReading reading = esp::plan::readPlan(options->planPath);
        if (!reading.plan) {
            say(esp::messages::planProblemText(reading.problem));
            return kExitNothingAnalysed;
        }
        plan = std::move(reading.plan);
        // The plan fixed the direction before the data; another one now would be chosen after.
        const Direction planned = plan->direction;
        // Checked only for an explicit --direction. An explicit direction equal to the plan's is
        // accepted, and the default Above never clashes with a plan set to below.
        if (options->directionGiven && options->direction != planned) {
            say(QStringLiteral("--direction %1 は計画の向き（%2）と違います。確認のための分析の"
                               "向きは計画が決めます / --direction %1 disagrees with the plan's "
                               "direction (%2)")
                    .arg(directionKey(options->direction), directionKey(planned)));
            return kExitUsage;
        }
    }
    // A lab server among the inputs: its runs are read back as the very journals the stations
    // wrote, into a private folder, and analysed as any journal would be.
    QStringList paths;
    for (const QString& path : options->paths) {
#ifdef ESP_HAVE_DEPOSIT
        // Static, so a single temporary folder holds the runs of every server named. A
        // QTemporaryDir removes its folder and contents when it is destroyed.
        static QTemporaryDir fetched; // lives until the analysis is written
        // Numbers each server's subfolder (server-1, server-2, …), so the runs of two servers
        // never share a folder.
        static int servers = 0;
        // Tested for every input before it is recognised as a server, so an address holding a
        // password is refused even if it would not connect.
        if (esp::deposit::mentionsPassword(path)) {
            // Seen by every user of the computer in ps: refused, and never repeated.
            say(esp::deposit::passwordInAddressMessage());
            return kExitUsage;
        }
        if (esp::deposit::isServerAddress(path)) {
            const esp::deposit::ServerRuns runs = esp::deposit::fetchRuns(path);
            // A failed fetch reports the server's own message; a missing temporary folder has its
            // own message. Either ends the run with status 1.
            if (!runs.ok || !fetched.isValid()) {
                say(runs.ok ? QStringLiteral("一時フォルダを作れません / no temporary folder")
                            : runs.message);
                return kExitNothingAnalysed;
            }
            const QString folder =
                QDir(fetched.path()).filePath(QStringLiteral("server-%1").arg(++servers));
            // Every run is written out under its whole id, or named with why it was not.
            bool whole = true;
            // Every failed export is reported before giving up, not just the first.
            for (const esp::deposit::ExportedRun& run :
                 esp::deposit::exportRuns(runs.runs, folder)) {
                if (run.ok)
                    continue;
                say(QStringLiteral("サーバーの実行 %1（ステーション %2）を書き出せません / cannot "
                                   "keep the server's run %1 (station %2): %3")
                        .arg(run.runId, run.station, run.reason));
                whole = false;
            }
            // A server whose runs could not all be written out stops the whole analysis. This
            // keeps a partial export from being counted as that server's data.
            if (!whole)
                return kExitNothingAnalysed;
            // The folder takes the address's place in paths, so expandInputs reads the fetched
            // journals like any other folder.
            paths << folder;
            continue;
        }
#else
        // Without the lab server, these address prefixes are refused as a usage error instead of
        // being looked up as missing files.
        if (path.startsWith(QStringLiteral("postgresql://")) ||
            path.startsWith(QStringLiteral("postgres://")) ||
            path.startsWith(QStringLiteral("service="))) {
            say(kNoServer);
            return kExitUsage;
        }
#endif
        paths << path;
    }

    AnalysisOptions analysisOptions;
    analysisOptions.direction = options->direction;
    analysisOptions.threads = options->threads;
    analysisOptions.skipBadRows = options->skipBadRows;
    // Walks are kept only when a PDF or PNG report is requested.
    analysisOptions.keepWalks = drawing;
    // Null without --plan; otherwise it points at the local plan above.
    analysisOptions.plan = plan ? &*plan : nullptr;
    // --all decides whether expandInputs also takes hidden files, editor backups and temporaries
    // from folders.
    const Analysis analysis = analyzeInputs(expandInputs(paths, options->all), analysisOptions);
    if (!analysis.threadNote.isEmpty())
        say(analysis.threadNote);
    // Nothing is written where it would replace an input, standard output included.
    if (const QString refusal = outputRefusal(analysis, paths + QStringList{options->planPath},
                                              {options->reportPath, options->pngFolder});
        !refusal.isEmpty()) {
        // The check uses the finished analysis, but it runs before anything is written, so a
        // refused run leaves standard output and the report paths untouched. The list also
        // includes the folders fetched from servers and the plan path.
        say(refusal);
        return kExitNothingAnalysed;
    }

    switch (options->format) {
    case Format::Text:
        out.writeText(textReport(analysis));
        break;
    case Format::Csv:
        out.write(csvReport(analysis));
        break;
    case Format::Json:
        out.write(jsonReport(analysis));
        // With JSON, each unreadable line is also said on standard error.
        for (const QString& line : unreadableLines(analysis))
            say(QStringLiteral("読めません / unreadable: ") + line);
        break;
    }
    // Only a warning here. The output written above stands, and the exit status is decided at the
    // end.
    if (analysis.files.empty())
        say(QStringLiteral("結果ファイルもジャーナルも見つかりません / no results file or trial "
                           "journal found"));

    // The PDF and the PNG pages are both attempted even when the first fails. Either failure makes
    // the exit status 1.
    bool written = true;
    if (!options->reportPath.isEmpty()) {
        const ReportWritten result = writeReportPdf(analysis, options->reportPath);
        if (!result.ok) {
            say(QStringLiteral("報告を書けません / cannot write the report: %1: %2")
                    .arg(options->reportPath, result.reason));
            written = false;
        }
    }
    if (!options->pngFolder.isEmpty()) {
        const ReportWritten result = writeReportPngs(analysis, options->pngFolder);
        if (!result.ok) {
            say(QStringLiteral("PNG を書けません / cannot write the pages: %1: %2")
                    .arg(options->pngFolder, result.reason));
            written = false;
        }
    }
    // close() comes first, so standard output is flushed and checked even when a report has
    // already failed.
    written = out.close() && written;
    // Success needs at least one input analysed and every output written. For example, one journal
    // analysed but an unwritable PDF gives 1.
    return analysis.analysedCount() > 0 && written ? kExitAnalysed : kExitNothingAnalysed;
}
