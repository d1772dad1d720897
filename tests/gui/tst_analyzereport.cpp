// The analyzer's report on the offscreen platform: pages of real files laid out, drawn to PDF
// and to images, and the chance envelope checked pixel by pixel.

#include "analyze/analysis.h"
#include "analyze/report.h"
#include "analyze/writers.h"
#include "plan/studyplan.h"
#include "support/analyzefiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <climits>

using namespace esp::analyze;

namespace {

const QColor kEnvelope(0x00, 0x99, 0x33);
const QColor kBand(0xD9, 0x6C, 0x00);

// Every text of every page, in order.
QStringList textsOf(const std::vector<ReportPage>& pages) {
    QStringList texts;
    for (const ReportPage& page : pages) {
        for (const TextItem& item : page.texts)
            texts.append(item.text);
    }
    return texts;
}

} // namespace

class AnalyzeReportTest : public QObject {
    Q_OBJECT

private:
    // Files in a temporary folder: `count` results files of `trials` trials, the second one
    // unreadable.
    Analysis analyse(int count, int trials) {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path =
                m_dir.filePath(QStringLiteral("被験者%1.txt").arg(i + 1, 2, 10, QLatin1Char('0')));
            // Hits alternate with misses in pairs, with one more hit every eighth trial: a walk
            // that drifts up slowly and stays inside the envelope.
            QString letters;
            // Each file has one trial of its own, so that none is a copy of another.
            for (int k = 0; k < trials; ++k)
                letters += ((k % 8 == 7 || k % 4 < 2) != (k == i)) ? u'o' : u'x';
            const QByteArray bytes =
                i == 1 ? QByteArrayLiteral("no record") : esp::test::resultsFileBytes(letters);
            if (!esp::test::writeBytes(path, bytes))
                qFatal("cannot write %s", qPrintable(path));
            paths.append(path);
        }
        AnalysisOptions options;
        options.keepWalks = true;
        return analyzeInputs(expandInputs(paths), options);
    }

    QTemporaryDir m_dir;

private slots:
    void pagesHoldTheTableAndAPlotPerFile() {
        const Analysis analysis = analyse(12, 40);
        const std::vector<ReportPage> pages = layoutReport(analysis);
        QVERIFY(pages.size() > 1);

        const QStringList texts = textsOf(pages);
        QVERIFY(texts.contains(QStringLiteral("ESP テスト 分析報告 / esptest-analyze report")));
        QVERIFY(texts.contains(QStringLiteral("p(上側)")));
        QVERIFY(texts.contains(QStringLiteral("画面の率")));
        // Every plot's legend names both bands.
        QCOMPARE(texts.filter(QStringLiteral("各点で 95%")).size(), 12);
        QCOMPARE(
            texts.filter(QStringLiteral("全体で 95%（偶然の歩みがどこかで出る確率 5%）")).size(),
            12);
        QVERIFY(texts.contains(caveatLine()));
        QVERIFY(
            texts.contains(QStringLiteral("読めません: 結果ファイルでも試行ログでもありません。")));
        QVERIFY(texts.contains(QStringLiteral("全体")));
        // The table row and the walk's heading of each readable file.
        for (int i : {1, 3, 12}) {
            const QString name = QStringLiteral("被験者%1.txt").arg(i, 2, 10, QLatin1Char('0'));
            QCOMPARE(
                texts.filter(QRegularExpression(QRegularExpression::escape(name) + "$")).size(), 1);
            QCOMPARE(texts.filter(name + QStringLiteral(" — 40 試行、")).size(), i == 2 ? 0 : 1);
        }

        int walks = 0, pooled = 0;
        for (const ReportPage& page : pages) {
            for (const PlotItem& plot : page.plots) {
                (plot.kind == PlotItem::Kind::Pooled ? pooled : walks) += 1;
                // Every plot lies whole on its page.
                QVERIFY(QRectF(QPointF(0, 0), kPageSize).contains(plot.frame));
            }
        }
        QCOMPARE(pooled, 1);
        QCOMPARE(walks, 11);
    }

    // The first page says what kind of analysis this is, right under the title; under a plan it
    // gives the rule's conclusion, and no pooled walk (the counted sessions are not whole files).
    void firstPageIsHeadedByThePlanOrExploratory() {
        const QByteArray planBytes = R"({"study": "予備研究", "trials_per_session": 10,
            "stopping": {"rule": "fixed", "sessions": 2}})";
        const esp::plan::PlanReading reading = esp::plan::parsePlan(planBytes);
        QVERIFY(reading.plan);
        const QString journal = m_dir.filePath(QStringLiteral("plan-trials.csv"));
        QVERIFY(esp::test::writeBytes(
            journal, esp::test::JournalBuilder(QString(32, u'9'), reading.plan->identity)
                         .trials(QStringLiteral("ooxoxooxoo"))
                         .endSession(QStringLiteral("complete"))
                         .trials(QStringLiteral("oxxoxooxox"))
                         .endSession(QStringLiteral("complete"))
                         .bytes()));
        for (const bool planned : {false, true}) {
            AnalysisOptions options;
            options.keepWalks = true;
            options.plan = planned ? &*reading.plan : nullptr;
            const Analysis analysis = analyzeInputs(expandInputs({journal}), options);
            const std::vector<ReportPage> pages = layoutReport(analysis);
            const std::vector<TextItem>& first = pages.front().texts;
            QVERIFY(first.size() > 2);
            QCOMPARE(first[0].text, QStringLiteral("ESP テスト 分析報告 / esptest-analyze report"));
            const QString heading =
                planned
                    ? QStringLiteral("confirmatory: plan 予備研究 (%1)").arg(reading.plan->identity)
                    : QStringLiteral("exploratory");
            QString shown = first[1].text;
            if (shown != heading)
                shown += first[2].text; // a long heading wraps onto a second line
            QCOMPARE(shown, heading);
            QVERIFY(first[1].bold);
            const QStringList texts = textsOf(pages);
            QCOMPARE(texts.filter(QStringLiteral("結論 / conclusion: ")).size(), planned ? 1 : 0);
            int pooledPlots = 0;
            for (const ReportPage& page : pages)
                for (const PlotItem& plot : page.plots)
                    pooledPlots += plot.kind == PlotItem::Kind::Pooled;
            QCOMPARE(pooledPlots, planned ? 0 : 1);
        }
    }

    void pdfHasEveryPageAndTheJapaneseFont() {
        const Analysis analysis = analyse(12, 40);
        const QString path = m_dir.filePath(QStringLiteral("報告.pdf"));
        QVERIFY(writeReportPdf(analysis, path).ok);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        const qsizetype pages =
            QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b")));
        QCOMPARE(pages, qsizetype(layoutReport(analysis).size()));
        QVERIFY(pdf.contains("IPAPGothic"));
    }

    void pdfIntoAMissingFolderFailsWithAReason() {
        const Analysis analysis = analyse(1, 8);
        const auto result =
            writeReportPdf(analysis, m_dir.filePath(QStringLiteral("none/report.pdf")));
        QVERIFY(!result.ok);
        QCOMPARE(result.reason, QStringLiteral("保存先のフォルダがありません。"));
    }

    // The envelope of each plot on the first page at 1/4, 1/2 and 3/4 of its trials: its
    // pixels in that column lie at ±1.96 standard deviations and nowhere else.
    void envelopeAtTheRightHeights() {
        const Analysis analysis = analyse(3, 400);
        const std::vector<ReportPage> pages = layoutReport(analysis);
        constexpr int kDpi = 144; // two pixels a point
        const QImage image = renderReportPage(analysis, pages[0], kDpi);
        QCOMPARE(image.width(), 1190);
        QCOMPARE(pages[0].plots.size(), std::size_t(2)); // pooled, then the first walk

        for (const PlotItem& plot : pages[0].plots) {
            const bool walk = plot.kind == PlotItem::Kind::Walk;
            QCOMPARE(plot.steps, walk ? 400 : 800);
            for (qint64 k : {plot.steps / 4, plot.steps / 2, 3 * plot.steps / 4}) {
                const double envelope = walk ? walkEnvelope(k) : pooledEnvelope(k);
                const QRectF& f = plot.frame;
                const int x = qRound(2 * (f.left() + double(k) / double(plot.steps) * f.width()));
                const double above =
                    2 * (f.center().y() - envelope / plot.halfHeight * f.height() / 2);
                const double below =
                    2 * (f.center().y() + envelope / plot.halfHeight * f.height() / 2);
                int nearAbove = 0, nearBelow = 0;
                for (int y = qRound(2 * f.top()) + 2; y < qRound(2 * f.bottom()) - 1; ++y) {
                    if (image.pixelColor(x, y) != kEnvelope)
                        continue;
                    const bool isAbove = std::abs(y - above) <= 3;
                    const bool isBelow = std::abs(y - below) <= 3;
                    QVERIFY2(isAbove || isBelow,
                             qPrintable(QStringLiteral("k %1: envelope pixel at y %2, expected "
                                                       "%3 or %4")
                                            .arg(k)
                                            .arg(y)
                                            .arg(above)
                                            .arg(below)));
                    nearAbove += isAbove;
                    nearBelow += isBelow;
                }
                QVERIFY2(nearAbove > 0 && nearBelow > 0,
                         qPrintable(QStringLiteral("k %1: no envelope at %2 / %3")
                                        .arg(k)
                                        .arg(above)
                                        .arg(below)));
                // The simultaneous band: flat at ±band steps, wider than the envelope at the end.
                const double band = double(plot.band) * plot.unit;
                QVERIFY(band > (walk ? walkEnvelope(plot.steps) : pooledEnvelope(plot.steps)));
                for (const double v : {band, -band}) {
                    const int y =
                        qRound(2 * (f.center().y() - v / plot.halfHeight * f.height() / 2));
                    bool seen = false;
                    for (int dx = -6; dx <= 6 && !seen; ++dx) {
                        for (int dy = -1; dy <= 1; ++dy)
                            seen |= image.pixelColor(x + dx, y + dy) == kBand;
                    }
                    QVERIFY2(seen,
                             qPrintable(QStringLiteral("k %1: no band at y %2").arg(k).arg(y)));
                }
            }
        }
    }

    // A long walk stays a readable line: in each pixel column its black pixels lie within the
    // walk's own lowest and highest point there, not a band as tall as the plot.
    void longWalkIsALineNotABand() {
        constexpr int kTrials = 20000;
        QString letters;
        for (int k = 0; k < kTrials; ++k) // a slow wave: up for a while, then down
            letters += ((k / 2500) % 2 == 0) == (k % 5 != 4) ? u'o' : u'x';
        const QString path = m_dir.filePath(QStringLiteral("long.txt"));
        QVERIFY(esp::test::writeBytes(path, esp::test::resultsFileBytes(letters)));
        AnalysisOptions options;
        options.keepWalks = true;
        const Analysis analysis = analyzeInputs(expandInputs({path}), options);
        const std::vector<ReportPage> pages = layoutReport(analysis);
        const PlotItem* walkPlot = nullptr;
        const ReportPage* walkPage = nullptr;
        for (const ReportPage& page : pages) {
            for (const PlotItem& plot : page.plots) {
                if (plot.kind == PlotItem::Kind::Walk) {
                    walkPlot = &plot;
                    walkPage = &page;
                }
            }
        }
        QVERIFY(walkPlot);
        const QImage image = renderReportPage(analysis, *walkPage, 144);
        const QRectF& f = walkPlot->frame;
        std::vector<int> positions(kTrials + 1, 0);
        for (int k = 0; k < kTrials; ++k)
            positions[k + 1] = positions[k] + (letters[k] == u'o' ? 1 : -1);
        int checked = 0;
        for (int x = qRound(2 * f.left()) + 4; x < qRound(2 * f.right()) - 4; x += 7) {
            // Trials that fall in this pixel column and its neighbours.
            const auto trialAt = [&](double px) {
                return std::clamp(int((px / 2 - f.left()) / f.width() * kTrials), 0, kTrials);
            };
            int low = INT_MAX, high = INT_MIN;
            for (int k = trialAt(x - 1.5); k <= trialAt(x + 2.5); ++k) {
                low = std::min(low, positions[k]);
                high = std::max(high, positions[k]);
            }
            const auto py = [&](int position) {
                return 2 *
                       (f.center().y() - position * 0.1 / walkPlot->halfHeight * f.height() / 2);
            };
            for (int y = qRound(2 * f.top()) + 2; y < qRound(2 * f.bottom()) - 1; ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 60 || c.green() > 60 || c.blue() > 60)
                    continue; // not the walk's black
                if (std::abs(y - qRound(2 * f.center().y())) <= 1)
                    continue; // the line of chance
                QVERIFY2(y >= py(high) - 3 && y <= py(low) + 3,
                         qPrintable(QStringLiteral("x %1: black at y %2 outside %3..%4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(py(high))
                                        .arg(py(low))));
            }
            ++checked;
        }
        QVERIFY(checked > 50);
    }

    // The trial axis of a million trials in one notation.
    void trialTicksInOneNotation() {
        const QStringList ticks = trialTicks(1000000);
        QCOMPARE(ticks.first(), QStringLiteral("0"));
        QCOMPARE(ticks.last(), QStringLiteral("1000000"));
        for (const QString& tick : ticks)
            QVERIFY2(!tick.contains(u'e'), qPrintable(tick));
    }

    // Pages written over an earlier, longer report leave none of its pages behind; a folder
    // holding anything else is left alone.
    void pngSetReplacesTheEarlierSetWhole() {
        const QString folder = m_dir.filePath(QStringLiteral("set"));
        QVERIFY(writeReportPngs(analyse(12, 40), folder).ok);
        const qsizetype longer = QDir(folder).entryList(QDir::Files).size();
        QVERIFY(longer > 1);
        const Analysis shortOne = analyse(1, 8);
        QVERIFY(writeReportPngs(shortOne, folder).ok);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(),
                 qsizetype(layoutReport(shortOne).size()));
        // Nothing left beside it either.
        QCOMPARE(QDir(m_dir.path())
                     .entryList({QStringLiteral(".set*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());

        QVERIFY(esp::test::writeBytes(folder + QStringLiteral("/notes.txt"), "mine"));
        const auto refused = writeReportPngs(shortOne, folder);
        QVERIFY(!refused.ok);
        QVERIFY2(refused.reason.contains(QStringLiteral("notes.txt")), qPrintable(refused.reason));
        QVERIFY(QFile::exists(folder + QStringLiteral("/notes.txt")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/report-1.png")));
    }

    void pngPagesNumberedFromOne() {
        const Analysis analysis = analyse(12, 40);
        const QString folder = m_dir.filePath(QStringLiteral("pages"));
        QVERIFY(writeReportPngs(analysis, folder).ok);
        const std::size_t count = layoutReport(analysis).size();
        for (std::size_t i = 1; i <= count; ++i) {
            const QImage page(folder + QStringLiteral("/report-%1.png").arg(i));
            QCOMPARE(page.size(), QSize(1240, 1754)); // A4 at 150 dpi
        }
        QVERIFY(!QFile::exists(folder + QStringLiteral("/report-%1.png").arg(count + 1)));
    }
};

QTEST_MAIN(AnalyzeReportTest)
#include "tst_analyzereport.moc"
