// Speed of one flicker cycle of a trial under way in the trial window, next to the same Qt work on
// bare Qt widgets. The floor is what Qt alone costs; the trial window should take at most half
// of it.
//
// Also the graph window's work on long records: reading the marks back out of a results file's
// text, and plotting their walk. Both should cost about the same per mark at any length.
//
// The cycle again while the station deposits to a lab server: one that takes a backlog of rows,
// and one that takes the connection and never answers. Neither may slow the flicker.
//
// And esptest-analyze over many results files on 1 to 8 threads, beside its floor (walking the
// folder and reading the files' bytes on as many threads), and over journals of a million and
// ten million trials with the peak memory.

#include "offscreen.h"
#include "quietprompts.h"

#include "analyze/analysis.h"
#include "analyze/writers.h"
#include "graph/walk.h"
#include "journal/journalformat.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/filestream.h"
#include "platform/random.h"
#include "platform/widgets/filechooser.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/printing.h"
#include "platform/widgets/prompts.h"
#include "results/resultsformat.h"
#include "run/runmodel.h"
#include "run/trialengine.h"
#include "trial/scoring.h"
#include "windows/graphwindow.h"
#include "windows/trialwindow.h"

#ifdef ESP_HAVE_DEPOSIT
#include "deposit/depositor.h"
#include "support/chainedjournal.h"
#include "support/labserver.h"
#include "support/silentserver.h"
#endif

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <thread>

namespace {

bool showAndWait(QWidget& window, benchmark::State& state) {
    window.show();
    if (QTest::qWaitForWindowExposed(&window))
        return true;
    state.SkipWithError("the window was never exposed");
    return false;
}

// A trial under way, as a subject watches it: the engine runs one cycle each pass of the event
// loop, with the 40 ms reaction timer ticking into the reaction-time box. An iteration is one
// pass; the items are the cycles the engine ran in them.
void runTrialCycles(benchmark::State& state, esp::run::TrialEngine& engine) {
    std::int64_t cycles = 0;
    const QMetaObject::Connection counted = QObject::connect(
        &engine, &esp::run::TrialEngine::counterShown, &engine, [&cycles] { ++cycles; });
    if (!engine.start()) {
        state.SkipWithError("no trial began");
        return;
    }
    cycles = 0; // the first, run by the click itself, is not timed
    for (auto _ : state)
        QCoreApplication::processEvents();
    engine.stop();
    QObject::disconnect(counted);
    state.SetItemsProcessed(cycles);
    state.counters["cycles_per_pass"] = double(cycles) / double(state.iterations());
}

void BM_TrialCycle(benchmark::State& state) {
    esp::platform::SystemClock clock;
    esp::platform::SystemRandom random;
    esp::platform::MessageBoxPrompts prompts; // never asked: nothing is saved
    esp::run::RunModel model(clock, random);
    esp::windows::TrialWindow window(model, prompts);
    if (!showAndWait(window, state))
        return;
    runTrialCycles(state, model.engine());
}

#ifdef ESP_HAVE_DEPOSIT
// The cycle while the station's deposit works beside it, as at a start after a day away from
// the server: 20,000 rows of an earlier run wait to be sent. /0: a live lab server takes them
// (the worker reading, sending and committing, its status reaching the window as the rows go);
// /1: a server that takes the connection and never answers (the worker waiting, timing out and
// trying again).
void BM_TrialCycleDepositing(benchmark::State& state) {
    static esp::test::LabServer lab;
    static esp::test::SilentServer silent;
    const bool live = state.range(0) == 0;
    if (live && !lab.running()) {
        state.SkipWithError("no lab server (scripts/lab-server.sh)");
        return;
    }
    QTemporaryDir data;
    esp::test::ChainedJournal earlier;
    const QByteArray backlog = esp::test::chainedJournalBytes(earlier, 20'000);
    const QString journal = data.filePath(QStringLiteral("trials-earlier.csv"));
    QFile file(journal);
    if (!data.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(backlog) != backlog.size()) {
        state.SkipWithError("the earlier run's journal could not be written");
        return;
    }
    file.close();

    esp::deposit::DepositOptions options;
    options.server =
        live ? lab.stationUrl() : silent.address() + QStringLiteral(" connect_timeout=1");
    options.recordFolder = data.filePath(QStringLiteral("deposit"));
    options.connectTimeout = std::chrono::milliseconds(300);
    options.answerTimeout = std::chrono::milliseconds(300);
    options.firstRetry = std::chrono::milliseconds(100);
    options.lastRetry = std::chrono::milliseconds(200);
    esp::deposit::Depositor depositor(options);

    esp::platform::SystemClock clock;
    esp::platform::SystemRandom random;
    QuietPrompts prompts;
    esp::run::RunModel model(clock, random);
    model.depositTo(depositor);
    esp::windows::TrialWindow window(model, prompts);
    if (!showAndWait(window, state))
        return;
    depositor.start();
    depositor.rowsWritten(journal, 20'001);
    runTrialCycles(state, model.engine());
    state.counters["rows_waiting"] = static_cast<double>(depositor.status().waiting);
}
#endif

// The trial window's cycle redone with plain Qt widgets placed and styled as the trial window
// places them: the form, the symbol box (Text5), the counter box (Text4) and the reaction-time
// box (Text14) that the 40 ms timer writes. Sizes are the trial window's twips at the same DPI.
class CycleFloor {
public:
    CycleFloor() {
        const qreal dpi = m_form.logicalDpiY();
        const auto px = [dpi](int twips) { return qRound(twips * dpi / 1440); };
        const auto font = [](qreal points) {
            QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
            f.setPointSizeF(points);
            return f;
        };

        m_form.setFont(font(14.25));

        m_reaction = new QLineEdit(&m_form);
        m_reaction->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_reaction->setReadOnly(true);
        m_reaction->setGeometry(px(3900), px(2580), px(855), px(435));

        m_symbol = new QLineEdit(&m_form);
        m_symbol->setAlignment(Qt::AlignCenter);
        m_symbol->setReadOnly(true);
        m_symbol->setFont(font(72));
        m_symbol->setGeometry(px(5280), px(1560), px(1575), px(1590));

        m_counterBox = new QPlainTextEdit(&m_form);
        QTextOption option = m_counterBox->document()->defaultTextOption();
        option.setAlignment(Qt::AlignRight);
        m_counterBox->document()->setDefaultTextOption(option);
        m_counterBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_counterBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_counterBox->setReadOnly(true);
        m_counterBox->setFont(font(12));
        m_counterBox->setGeometry(px(1500), px(4440), px(1230), px(390));

        // The form's client area, grown as the trial window's is by its lowest controls.
        m_form.setFixedSize(px(6975), px(5475));
        m_form.move(px(420), px(2130));

        m_timer.setInterval(esp::trial::kReactionTimerPeriodMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_form, [this] { tick(); });
    }

    QWidget& form() { return m_form; }
    void startTimer() { m_timer.start(); }

    void runCycle() {
        m_counter = m_counter >= esp::trial::kHighestCounter ? 0 : m_counter + 1;
        m_symbol->setText(QStringLiteral("×"));
        esp::trial::symbolPause();
        m_symbol->repaint();
        m_symbol->setText(QStringLiteral("○"));
        esp::trial::symbolPause();
        m_symbol->repaint();
        m_counterBox->setPlainText(QString::number(m_counter));
        m_counterBox->repaint();
        QCoreApplication::processEvents();
    }

private:
    void tick() {
        m_reactionTime += 0.05;
        m_reaction->setText(QString::number(m_reactionTime));
        m_reaction->repaint();
    }

    QWidget m_form;
    QLineEdit* m_symbol;
    QPlainTextEdit* m_counterBox;
    QLineEdit* m_reaction;
    QTimer m_timer;
    int m_counter = 0;
    double m_reactionTime = 0;
};

void BM_CycleFloor(benchmark::State& state) {
    CycleFloor floor;
    if (!showAndWait(floor.form(), state))
        return;
    floor.startTimer();
    for (auto _ : state)
        floor.runCycle();
    state.SetItemsProcessed(state.iterations());
}

// ---- The graph window on long records ----

// A results file's text as saved after `trials` trials, with one details line appended. Guesses
// and targets come from a fixed seed, so every run times the same text.
QString resultsText(int trials, unsigned seed = 20240501) {
    using esp::trial::kCircleLetter;
    using esp::trial::kCrossLetter;
    std::mt19937 random(seed);
    QString record;
    record.reserve(3 * qsizetype(trials));
    int hits = 0;
    for (int i = 0; i < trials; ++i) {
        const QString& guess = random() & 1 ? kCrossLetter : kCircleLetter;
        const QString& target = random() & 1 ? kCrossLetter : kCircleLetter;
        hits += guess == target;
        record += esp::trial::recordTriplet(guess, target);
    }
    const esp::results::ResultsValues results{QString::number(trials),
                                              QString::number(hits),
                                              QStringLiteral("0.4601"),
                                              QStringLiteral("0.5399"),
                                              record,
                                              QStringLiteral("1.35"),
                                              QStringLiteral("1.4"),
                                              QStringLiteral("後半は集中できた")};
    const esp::results::DetailsValues details{
        QStringLiteral("山田太郎"), QStringLiteral("1970/04/01"), QStringLiteral("2024/05/01"),
        QStringLiteral("14:03:27")};
    return esp::results::resultsLine(results) + esp::results::detailsLine(details);
}

// `count` hit and miss marks from a fixed seed.
QString markText(int count) {
    std::mt19937 random(20240501);
    QString marks;
    marks.reserve(count);
    for (int i = 0; i < count; ++i)
        marks += random() & 1 ? esp::trial::kHitMark : esp::trial::kMissMark;
    return marks;
}

void BM_ExtractMarks(benchmark::State& state) {
    const int trials = static_cast<int>(state.range(0));
    const QString text = resultsText(trials);
    if (esp::results::extractMarks(text).size() != trials) {
        state.SkipWithError("the record's marks did not all come back");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(esp::results::extractMarks(text));
    state.SetItemsProcessed(state.iterations() * trials);
}

// The graph window's picture box at 96 dpi, inside its border. The image is cleared once only:
// drawing costs the same over an old plot, and a clear per iteration would hide the per-mark cost
// of short walks.
void BM_DrawWalk(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QList<float> walk =
        esp::graph::walkValues(markText(count), esp::graph::StepPrecision::Double);
    QImage image(381, 253, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRectF area(QPointF(0, 0), image.size());
    QPainter painter(&image);
    for (auto _ : state)
        esp::graph::drawWalk(painter, area, walk, esp::graph::kLoadedFill);
    state.SetItemsProcessed(state.iterations() * count);
}

// ---- esptest-analyze over many files ----

constexpr int kMostFiles = 10'000;
constexpr int kTrialsPerFile = 1'000;

// Folders of 100, 1000 and kMostFiles results files of kTrialsPerFile trials each, each file
// from its own seed, written once (the smaller folders hold links to the first files) into a
// temporary folder that lasts as long as the benchmark program. Empty when it cannot be written.
QString analyzeFolder(int files) {
    static std::unique_ptr<QTemporaryDir> root;
    static bool written = false;
    if (!root) {
        root = std::make_unique<QTemporaryDir>();
        const QDir dir(root->path());
        written = dir.mkdir(QStringLiteral("100")) && dir.mkdir(QStringLiteral("1000")) &&
                  dir.mkdir(QStringLiteral("10000"));
        for (int i = 0; written && i < kMostFiles; ++i) {
            const QString name = QStringLiteral("subject-%1.txt").arg(i, 5, 10, QLatin1Char('0'));
            const QString path = dir.filePath(QStringLiteral("10000/") + name);
            QFile file(path);
            const QByteArray bytes =
                esp::platform::toCodePage(resultsText(kTrialsPerFile, 1000 + unsigned(i))).bytes;
            written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
            for (int smaller : {100, 1000}) {
                if (written && i < smaller)
                    written =
                        QFile::link(path,
                                    dir.filePath(QStringLiteral("%1/").arg(smaller) + name)) ||
                        QFile::copy(path, dir.filePath(QStringLiteral("%1/").arg(smaller) + name));
            }
        }
    }
    return written ? QDir(root->path()).filePath(QString::number(files)) : QString();
}

// The whole of what the command does for a folder, but starting the process: walking the
// folder, reading, decoding and working out every figure of each file, counting each trial once,
// pooling, and writing the text table. Files come from the page cache after the first run.
void BM_AnalyzeCommand(benchmark::State& state) {
    const auto files = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const QString folder = analyzeFolder(files);
    if (folder.isEmpty()) {
        state.SkipWithError("the results files could not be written");
        return;
    }
    esp::analyze::AnalysisOptions options;
    options.threads = threads;
    for (auto _ : state) {
        const esp::analyze::Analysis analysis =
            esp::analyze::analyzeInputs(esp::analyze::expandInputs({folder}), options);
        if (analysis.analysedCount() != files) {
            state.SkipWithError("a file was not analysed");
            return;
        }
        benchmark::DoNotOptimize(esp::analyze::textReport(analysis).toUtf8());
    }
    state.SetItemsProcessed(state.iterations() * files);
    state.counters["threads"] = threads;
}

// Its floor: walking the same folder and reading every byte of every file on as many threads,
// and nothing else.
void BM_AnalyzeFloor(benchmark::State& state) {
    const auto files = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const QString folder = analyzeFolder(files);
    if (folder.isEmpty()) {
        state.SkipWithError("the results files could not be written");
        return;
    }
    for (auto _ : state) {
        const esp::platform::FolderWalk walk =
            esp::platform::walkFolder(folder, [](const QString&, bool) { return true; });
        std::atomic<std::size_t> next = 0;
        std::atomic<qint64> bytes = 0;
        const auto read = [&] {
            QByteArray buffer(1 << 16, Qt::Uninitialized);
            for (std::size_t i = next++; i < walk.files.size(); i = next++) {
                esp::platform::FileStream stream;
                if (!stream.open(walk.files[i]))
                    continue;
                for (qint64 got; (got = stream.read(buffer.data(), buffer.size())) > 0;)
                    bytes += got;
            }
        };
        {
            std::vector<std::jthread> pool;
            for (int t = 1; t < threads; ++t)
                pool.emplace_back(read);
            read();
        }
        if (int(walk.files.size()) != files) {
            state.SkipWithError("a file was not found");
            return;
        }
        benchmark::DoNotOptimize(bytes.load());
    }
    state.SetItemsProcessed(state.iterations() * files);
    state.counters["threads"] = threads;
}

void analyzeArguments(benchmark::internal::Benchmark* benchmark) {
    const int cores = std::max(1, QThread::idealThreadCount());
    for (int files : {100, 1'000, 10'000}) {
        for (int threads : {1, 2, 4, 8}) {
            if (threads == 1 || threads <= cores)
                benchmark->Args({files, threads});
        }
    }
}

// The peak memory of the process since the last reset (VmHWM), in MiB; the reset needs Linux.
double peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A chained journal with `trials` trial rows, each ending in its chain value as the program
// writes it, written once a size. Format 3, the last before the software columns: the same bytes
// as the benchmarks before, so that readers of either age read the same file.
QString journalOf(qint64 trials) {
    static std::unique_ptr<QTemporaryDir> root;
    static std::map<qint64, QString> written;
    if (!root)
        root = std::make_unique<QTemporaryDir>();
    if (const auto it = written.find(trials); it != written.end())
        return it->second;
    const QString path = root->filePath(QStringLiteral("trials-%1.csv").arg(trials));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    const QByteArray run = "0123456789abcdef0123456789abcdef";
    const QByteArray start = "2026-12-14T10:00:00.000+09:00";
    esp::journal::Chain chain(
        esp::journal::Chain::seed({}, QString::fromLatin1(run), QString::fromLatin1(start)));
    const auto chained = [&](const QByteArray& row) { return row + chain.link(row) + "\r\n"; };
    QByteArray chunk = "\xEF\xBB\xBF" + esp::journal::headerLine(esp::journal::Format::Chained) +
                       "\r\n" + chained("," + start + ",,,,,,,run," + run + ",,,,,,,");
    std::mt19937_64 random(7);
    for (qint64 t = 1; t <= trials; ++t) {
        const bool guess = random() & 1, target = random() & 1;
        chunk += chained(QByteArray::number(t) + ",2026-12-14T10:00:01.250+09:00," +
                         (guess ? "\xE2\x97\x8B" : "\xC3\x97") + ',' +
                         (target ? "\xE2\x97\x8B" : "\xC3\x97") + ',' +
                         (guess == target ? '1' : '0') + ",123,1.35," +
                         QByteArray::number(400 + t % 700) + ",trial," + run + ",1,,,,,,");
        if (chunk.size() > (1 << 20) || t == trials) {
            if (file.write(chunk) != chunk.size())
                return {};
            chunk.clear();
        }
    }
    return written[trials] = path;
}

// A journal read a piece at a time: the time per trial, and the peak memory of the whole
// process during the read, which must not grow with the journal.
void BM_AnalyzeJournal(benchmark::State& state) {
    const qint64 trials = state.range(0);
    const QString path = journalOf(trials);
    if (path.isEmpty()) {
        state.SkipWithError("the journal could not be written");
        return;
    }
    resetPeak();
    const double before = peakMiB();
    for (auto _ : state) {
        const esp::analyze::Analysis analysis =
            esp::analyze::analyzeInputs(esp::analyze::expandInputs({path}));
        if (!analysis.pooled || analysis.pooled->figures.trials != trials) {
            state.SkipWithError("the journal was not read whole");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * trials);
    state.counters["peak_MiB"] = peakMiB();
    state.counters["peak_before_MiB"] = before;
    state.counters["file_MiB"] = double(QFileInfo(path).size()) / (1 << 20);
}

// The floor of drawing: working out where every point of the walk falls, as drawWalk() does
// (the plot's height from the walk, then each point's pixel), and nothing else.
void BM_WalkPointsOnly(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QList<float> walk =
        esp::graph::walkValues(markText(count), esp::graph::StepPrecision::Double);
    const QRectF area(0, 0, 381, 253);
    for (auto _ : state) {
        const esp::graph::WalkPoints points(area, walk);
        int sum = 0;
        for (qsizetype k = 0; k <= points.lastIndex(); ++k)
            sum += points.x(k) + points.y(k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The floor of mark extraction: one plain pass over the record's positions in the same
// decoded text, keeping every third character.
void BM_ExtractFloor(benchmark::State& state) {
    const int trials = static_cast<int>(state.range(0));
    const QString text = resultsText(trials);
    const qsizetype start =
        text.indexOf(u'o') < 0 ? 0 : std::min(text.indexOf(u'o'), text.indexOf(u'x'));
    for (auto _ : state) {
        QString marks(trials, Qt::Uninitialized);
        QChar* out = marks.data();
        const QChar* in = text.constData() + start + 2;
        for (int i = 0; i < trials; ++i)
            out[i] = in[3 * i];
        benchmark::DoNotOptimize(marks.data());
    }
    state.SetItemsProcessed(state.iterations() * trials);
}

// What a user waits for when the graph window opens a results file of N trials: reading and
// decoding the file, showing its text, taking out the marks, plotting them and painting the
// window once.
void BM_GraphWindowLoad(benchmark::State& state) {
    const int trials = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kekka.txt"));
    {
        QFile file(path);
        const QByteArray bytes = esp::platform::toCodePage(resultsText(trials)).bytes;
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            state.SkipWithError("the results file could not be written");
            return;
        }
    }
    esp::platform::SystemClock clock;
    esp::platform::SystemRandom random;
    esp::platform::MessageBoxPrompts prompts; // never asked: the file reads
    esp::platform::DialogFileChooser chooser; // never opened
    esp::platform::SystemPrintTarget printer(chooser);
    esp::run::RunModel model(clock, random);
    esp::windows::GraphWindow window(model, prompts, chooser, printer);
    model.openFile(path);
    window.showInFront();
    if (!QTest::qWaitForWindowExposed(&window) || model.shownFile().marks.size() != trials) {
        state.SkipWithError("the window did not show the file's marks");
        return;
    }
    for (auto _ : state) {
        model.openFile(path);
        window.repaint();
    }
    state.SetItemsProcessed(state.iterations() * trials);
}

// Wall time: the event loop's pass and the timer are part of what a user waits for.
BENCHMARK(BM_TrialCycle)->UseRealTime();
BENCHMARK(BM_CycleFloor)->UseRealTime();
#ifdef ESP_HAVE_DEPOSIT
BENCHMARK(BM_TrialCycleDepositing)->Arg(0)->Arg(1)->ArgNames({"silent"})->UseRealTime();
#endif
BENCHMARK(BM_ExtractMarks)
    ->RangeMultiplier(10)
    ->Range(1'000, 1'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawWalk)->RangeMultiplier(10)->Range(1'000, 1'000'000)->Unit(benchmark::kMicrosecond);
// Wall time: the work is spread over threads.
BENCHMARK(BM_AnalyzeCommand)
    ->Apply(analyzeArguments)
    ->ArgNames({"files", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeFloor)
    ->Apply(analyzeArguments)
    ->ArgNames({"files", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeJournal)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->ArgNames({"trials"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkPointsOnly)
    ->RangeMultiplier(10)
    ->Range(1'000, 1'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractFloor)
    ->RangeMultiplier(10)
    ->Range(1'000, 1'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphWindowLoad)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

// The graph window raises itself when it shows; the offscreen platform says at every load
// that it cannot, which would bury the figures.
QtMessageHandler g_qtMessages = nullptr;

void dropRaiseWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text == u"This plugin does not support raise()")
        return;
    if (g_qtMessages)
        g_qtMessages(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

int main(int argc, char* argv[]) {
    useOffscreenPlatformByDefault();
    g_qtMessages = qInstallMessageHandler(dropRaiseWarnings);
    QApplication application(argc, argv);
    esp::platform::installFontSubstitutes();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
