#include "analyze/report.h"

#include "analyze/writers.h"
#include "graph/walk.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace esp::analyze {

namespace {

constexpr double kMargin = 36;
constexpr double kContentWidth = kPageSize.width() - 2 * kMargin;
constexpr double kRowHeight = 12;
constexpr int kTableText = 7;
constexpr int kBodyText = 8;
constexpr int kHeadingText = 10;
constexpr int kTitleText = 15;

// Room around a plot's data area: tick labels at the left, ticks and the axis title below,
// the plot's heading and the y axis title above.
constexpr double kPlotLeft = 42;
constexpr double kPlotRight = 8;
constexpr double kPlotAbove = 30;
constexpr double kPlotBelow = 30;
constexpr double kWalkPlotHeight = 150;
constexpr double kPooledPlotHeight = 190;
constexpr double kBlockGap = 10;

constexpr double kWalkStep = 0.1;
constexpr double kEnvelopeZ = 1.96;
constexpr int kMaxCurvePoints = 2000; // a curve is sampled at most this often across its width

const QColor kEnvelopeColour(0x00, 0x99, 0x33);
const QColor kPooledColour(0x1F, 0x4E, 0xB4);
const QColor kGridColour(0xC8, 0xC8, 0xC8);

QFont reportFont(int pixelSize, bool bold = false) {
    QFont font;
    // The IPA Gothic that the program's windows use in place of their form font, then others.
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"),
                      QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Lays blocks out down the pages, starting a new page when the next block does not fit.
class Flow {
public:
    ReportPage& page() { return m_pages.back(); }
    std::vector<ReportPage> take() { return std::move(m_pages); }

    // The top of a block of `height` points.
    double place(double height) {
        if (m_y + height > kPageSize.height() - kMargin && m_y > kMargin) {
            m_pages.emplace_back();
            m_y = kMargin;
        }
        const double top = m_y;
        m_y += height;
        return top;
    }

    void text(const QString& text, double height, int size, bool bold = false,
              int flags = Qt::AlignLeft | Qt::AlignVCenter) {
        const double top = place(height);
        page().texts.push_back(
            {text, QRectF(kMargin, top, kContentWidth, height), size, bold, flags});
    }

private:
    std::vector<ReportPage> m_pages = std::vector<ReportPage>(1);
    double m_y = kMargin;
};

QString elidedPath(const QString& path, double width, int size) {
    return QFontMetricsF(reportFont(size)).elidedText(path, Qt::ElideLeft, width);
}

void layoutTable(Flow& flow, const Analysis& analysis) {
    const QStringList headings = {QStringLiteral("ファイル"),      QStringLiteral("試行数"),
                                  QStringLiteral("的中数"),        QStringLiteral("的中率"),
                                  QStringLiteral("95%信頼区間"),   QStringLiteral("p(正規近似)"),
                                  QStringLiteral("p(正確・片側)"), QStringLiteral("p(正確・両側)"),
                                  QStringLiteral("BF10")};
    const auto cells = [](const Figures& f) {
        return QStringList{QString::number(f.trials),
                           QString::number(f.hits),
                           QString::number(f.hitRate, 'f', 3),
                           QStringLiteral("%1–%2").arg(QString::number(f.ciLow, 'f', 3),
                                                       QString::number(f.ciHigh, 'f', 3)),
                           shortNumberText(f.pNormal),
                           shortNumberText(f.pExact),
                           shortNumberText(f.pExactTwoSided),
                           shortNumberText(f.bf10Above)};
    };

    // Figure columns as wide as their widest cell; the file column takes what is left.
    const QFontMetricsF metrics(reportFont(kTableText, true));
    std::vector<double> widths(headings.size());
    for (qsizetype i = 1; i < headings.size(); ++i)
        widths[i] = metrics.horizontalAdvance(headings[i]);
    const auto widen = [&](const QStringList& row) {
        for (qsizetype i = 1; i < row.size(); ++i)
            widths[i] = std::max(widths[i], metrics.horizontalAdvance(row[i]));
    };
    for (const FileAnalysis& file : analysis.files) {
        if (file.record.ok)
            widen(QStringList{QString()} + cells(file.figures));
    }
    if (analysis.pooled)
        widen(QStringList{QString()} + cells(analysis.pooled->figures));
    constexpr double kCellGap = 8;
    double figuresWidth = 0;
    for (qsizetype i = 1; i < headings.size(); ++i)
        figuresWidth += widths[i] + kCellGap;
    widths[0] = std::max(60.0, kContentWidth - figuresWidth);

    const auto row = [&](const QStringList& texts, bool bold, bool rule) {
        const double top = flow.place(kRowHeight);
        double x = kMargin;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const bool spans = i + 1 == texts.size() && texts.size() < headings.size();
            const double width = spans ? kMargin + kContentWidth - x : widths[i];
            const int align = (i == 0 || spans ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
            const QString text = i == 0 ? elidedPath(texts[i], width, kTableText) : texts[i];
            flow.page().texts.push_back(
                {text, QRectF(x, top, width, kRowHeight), kTableText, bold, align});
            x += width + kCellGap;
        }
        if (rule)
            flow.page().rules.push_back(
                QLineF(kMargin, top + kRowHeight, kMargin + kContentWidth, top + kRowHeight));
    };

    row(headings, true, true);
    for (const FileAnalysis& file : analysis.files) {
        if (file.record.ok)
            row(QStringList{file.path} + cells(file.figures), false, false);
        else
            row({file.path, QStringLiteral("読めません: ") + file.record.reason}, false, false);
    }
    if (analysis.pooled) {
        flow.page().rules.push_back(
            QLineF(kMargin, flow.place(0), kMargin + kContentWidth, flow.place(0)));
        row(QStringList{QStringLiteral("全体")} + cells(analysis.pooled->figures), true, false);
    }
}

void layoutPlot(Flow& flow, PlotItem plot, double height, const QString& heading) {
    const double top = flow.place(kPlotAbove + height + kPlotBelow + kBlockGap);
    // A long path gives up its start: the file's own name stays in sight.
    const QString shown = QFontMetricsF(reportFont(kHeadingText, true))
                              .elidedText(heading, Qt::ElideLeft, kContentWidth);
    flow.page().texts.push_back({shown, QRectF(kMargin, top, kContentWidth, 16), kHeadingText, true,
                                 Qt::AlignLeft | Qt::AlignVCenter});
    plot.frame = QRectF(kMargin + kPlotLeft, top + kPlotAbove,
                        kContentWidth - kPlotLeft - kPlotRight, height);
    flow.page().plots.push_back(plot);
}

QString pooledMarks(const Analysis& analysis) {
    QString marks;
    for (const FileAnalysis& file : analysis.files) {
        if (file.record.ok)
            marks += file.record.marks;
    }
    return marks;
}

// The step between ticks: 1, 2 or 5 times a power of ten, giving at most `most` steps.
double tickStep(double range, int most) {
    const double raw = range / most;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw)
            return m * power;
    }
    return 10 * power;
}

QString tickText(double value) {
    return QString::number(std::abs(value) < 1e-9 ? 0.0 : value, 'g', 6);
}

void drawAxes(QPainter& painter, const PlotItem& plot, const QString& xTitle,
              const QString& yTitle) {
    const QRectF& f = plot.frame;
    const double steps = std::max<double>(1, static_cast<double>(plot.steps));
    const QFont font = reportFont(kTableText);
    painter.setFont(font);
    const QFontMetricsF metrics(font);

    painter.setPen(QPen(kGridColour, 0.5));
    const double yStep = tickStep(2 * plot.halfHeight, 8);
    for (double v = -std::floor(plot.halfHeight / yStep) * yStep; v <= plot.halfHeight + 1e-9;
         v += yStep) {
        const double y = f.center().y() - v / plot.halfHeight * f.height() / 2;
        painter.setPen(QPen(kGridColour, 0.5));
        painter.drawLine(QPointF(f.left(), y), QPointF(f.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(f.left() - kPlotLeft, y - 6, kPlotLeft - 4, 12),
                         Qt::AlignRight | Qt::AlignVCenter, tickText(v));
    }
    const double xStep = std::max(1.0, tickStep(steps, 10));
    for (double k = 0; k <= steps + 1e-9; k += xStep) {
        const double x = f.left() + k / steps * f.width();
        painter.setPen(QPen(kGridColour, 0.5));
        painter.drawLine(QPointF(x, f.top()), QPointF(x, f.bottom()));
        painter.setPen(Qt::black);
        painter.drawLine(QPointF(x, f.bottom()), QPointF(x, f.bottom() + 3));
        painter.drawText(QRectF(x - 30, f.bottom() + 3, 60, 10), Qt::AlignCenter, tickText(k));
    }
    painter.setPen(Qt::black);
    painter.drawText(QRectF(f.left(), f.bottom() + 14, f.width(), 12), Qt::AlignCenter, xTitle);
    painter.drawText(QRectF(f.left() - kPlotLeft, f.top() - 13, f.width(), 11),
                     Qt::AlignLeft | Qt::AlignVCenter, yTitle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 0.5));
    painter.drawRect(f);
    // The line of pure chance.
    painter.drawLine(QPointF(f.left(), f.center().y()), QPointF(f.right(), f.center().y()));
}

// A curve y(k) for k = 0..steps across the plot, sampled at most kMaxCurvePoints times.
template <typename Value>
void drawCurve(QPainter& painter, const PlotItem& plot, const QColor& colour, Value value) {
    const QRectF& f = plot.frame;
    const qint64 steps = std::max<qint64>(1, plot.steps);
    const qint64 stride = std::max<qint64>(1, (steps + kMaxCurvePoints - 1) / kMaxCurvePoints);
    QList<QPointF> points;
    for (qint64 k = 0;; k = std::min(k + stride, steps)) {
        points.append(QPointF(f.left() + double(k) / double(steps) * f.width(),
                              f.center().y() - value(k) / plot.halfHeight * f.height() / 2));
        if (k == steps)
            break;
    }
    painter.setPen(QPen(colour, 1));
    painter.drawPolyline(points.constData(), points.size());
}

void drawWalkPlot(QPainter& painter, const PlotItem& plot, const FileAnalysis& file) {
    drawAxes(painter, plot, QStringLiteral("試行 / trials"),
             QStringLiteral("歩み（当たり +0.1、はずれ −0.1）/ walk"));
    const QList<float> walk = graph::walkValues(file.record.marks, graph::StepPrecision::Double);
    // The window's drawing scales the walk to its own range; squeeze its area so that range
    // lands where this plot's larger one puts it.
    const double own = graph::plotHalfHeight(walk);
    const QRectF& f = plot.frame;
    const double height = f.height() * own / plot.halfHeight;
    graph::drawWalk(painter, QRectF(f.left(), f.center().y() - height / 2, f.width(), height), walk,
                    graph::kLoadedFill);
    drawCurve(painter, plot, kEnvelopeColour, [](qint64 k) { return walkEnvelope(k); });
    drawCurve(painter, plot, kEnvelopeColour, [](qint64 k) { return -walkEnvelope(k); });
}

void drawPooledPlot(QPainter& painter, const PlotItem& plot, const Analysis& analysis) {
    drawAxes(painter, plot, QStringLiteral("試行（全ファイルを順につなぐ）/ trials, files in turn"),
             QStringLiteral("的中数 − 試行数/2 / hits − trials/2"));
    const QRectF& f = plot.frame;
    const double steps = std::max<double>(1, static_cast<double>(plot.steps));
    // Where one file ends and the next begins.
    painter.setPen(QPen(kGridColour, 0.5, Qt::DashLine));
    qint64 end = 0;
    for (const FileAnalysis& file : analysis.files) {
        if (!file.record.ok)
            continue;
        end += file.figures.trials;
        if (end < plot.steps) {
            const double x = f.left() + double(end) / steps * f.width();
            painter.drawLine(QPointF(x, f.top()), QPointF(x, f.bottom()));
        }
    }
    const QString marks = pooledMarks(analysis);
    std::vector<double> deviation(marks.size() + 1, 0.0);
    for (qsizetype k = 0; k < marks.size(); ++k)
        deviation[k + 1] = deviation[k] + (marks[k] == QChar(0x25CB) ? 0.5 : -0.5);
    drawCurve(painter, plot, kPooledColour, [&](qint64 k) { return deviation[k]; });
    drawCurve(painter, plot, kEnvelopeColour, [](qint64 k) { return pooledEnvelope(k); });
    drawCurve(painter, plot, kEnvelopeColour, [](qint64 k) { return -pooledEnvelope(k); });
}

// A plot's range: everything it draws fits, with room to spare.
double halfHeightFor(double farthest, double envelope, double least) {
    return std::max(least, 1.1 * std::max(farthest, envelope));
}

} // namespace

double walkEnvelope(qint64 k) {
    return kWalkStep * kEnvelopeZ * std::sqrt(static_cast<double>(k));
}

double pooledEnvelope(qint64 k) {
    return kEnvelopeZ * std::sqrt(static_cast<double>(k)) / 2;
}

std::vector<ReportPage> layoutReport(const Analysis& analysis) {
    Flow flow;
    flow.text(QStringLiteral("ESP テスト 分析報告 / esptest-analyze report"), 24, kTitleText, true);
    flow.text(QStringLiteral("%1 ファイル、うち読めたもの %2 / %1 files, %2 analysed")
                  .arg(analysis.files.size())
                  .arg(analysis.analysedCount()),
              14, kBodyText);
    flow.place(6);
    layoutTable(flow, analysis);
    flow.place(6);
    if (analysis.pooled) {
        const Combined& s = analysis.pooled->stouffer;
        flow.text(QStringLiteral("Stouffer の z = %1（%2 ファイル）、上側の確率 p = %3")
                      .arg(shortNumberText(s.z))
                      .arg(s.scores)
                      .arg(shortNumberText(s.pUpper)),
                  13, kBodyText);
    }
    flow.text(caveatLine(), 24, kBodyText, false, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    flow.place(kBlockGap);

    if (analysis.pooled) {
        PlotItem pooled;
        pooled.kind = PlotItem::Kind::Pooled;
        pooled.steps = analysis.pooled->figures.trials;
        const QString marks = pooledMarks(analysis);
        double deviation = 0, farthest = 0;
        for (QChar mark : marks) {
            deviation += mark == QChar(0x25CB) ? 0.5 : -0.5;
            farthest = std::max(farthest, std::abs(deviation));
        }
        pooled.halfHeight = halfHeightFor(farthest, pooledEnvelope(pooled.steps), 1);
        layoutPlot(flow, pooled, kPooledPlotHeight,
                   QStringLiteral("全体の累積の偏りと ±1.96σ / pooled cumulative deviation"));
    }
    for (int i = 0; i < int(analysis.files.size()); ++i) {
        const FileAnalysis& file = analysis.files[i];
        if (!file.record.ok)
            continue;
        PlotItem walk;
        walk.file = i;
        walk.steps = file.figures.trials;
        const QList<float> values =
            graph::walkValues(file.record.marks, graph::StepPrecision::Double);
        walk.halfHeight = halfHeightFor(graph::plotHalfHeight(values), walkEnvelope(walk.steps), 0);
        layoutPlot(flow, walk, kWalkPlotHeight,
                   QStringLiteral("%1 — %2 試行、%3 的中")
                       .arg(file.path, QString::number(file.figures.trials),
                            QString::number(file.figures.hits)));
    }
    return flow.take();
}

void drawReportPage(QPainter& painter, const Analysis& analysis, const ReportPage& page) {
    painter.save();
    const QRect device = painter.viewport();
    painter.setWindow(0, 0, int(kPageSize.width()), int(kPageSize.height()));
    painter.setViewport(device);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Lines and curves with exact colours: what the plot shows is what its pixels say.
    painter.setRenderHint(QPainter::Antialiasing, false);

    painter.setPen(QPen(Qt::black, 0.5));
    for (const QLineF& rule : page.rules)
        painter.drawLine(rule);
    for (const TextItem& item : page.texts) {
        painter.setFont(reportFont(item.pixelSize, item.bold));
        painter.setPen(Qt::black);
        painter.drawText(item.box, int(item.align), item.text);
    }
    for (const PlotItem& plot : page.plots) {
        if (plot.kind == PlotItem::Kind::Pooled)
            drawPooledPlot(painter, plot, analysis);
        else
            drawWalkPlot(painter, plot, analysis.files[plot.file]);
    }
    painter.restore();
}

QImage renderReportPage(const Analysis& analysis, const ReportPage& page, int dpi) {
    const QSize size(qRound(kPageSize.width() * dpi / 72), qRound(kPageSize.height() * dpi / 72));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    QPainter painter(&image);
    drawReportPage(painter, analysis, page);
    return image;
}

platform::FileResult writeReportPdf(const Analysis& analysis, const QString& path) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("ESP テスト 分析報告"));
        writer.setCreator(QStringLiteral("esptest-analyze"));
        QPainter painter;
        if (!painter.begin(&writer))
            return {false, QStringLiteral("PDF を作れませんでした。")};
        bool first = true;
        for (const ReportPage& page : layoutReport(analysis)) {
            if (!first)
                writer.newPage();
            first = false;
            drawReportPage(painter, analysis, page);
        }
        painter.end();
    }
    // Written whole or not at all, like every file the program writes.
    return platform::replaceFile(path, bytes);
}

platform::FileResult writeReportPngs(const Analysis& analysis, const QString& folder) {
    if (!QDir().mkpath(folder))
        return {false, QStringLiteral("フォルダを作れませんでした。")};
    constexpr int kPngDpi = 150;
    int number = 0;
    for (const ReportPage& page : layoutReport(analysis)) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!renderReportPage(analysis, page, kPngDpi).save(&buffer, "PNG"))
            return {false, QStringLiteral("PNG を作れませんでした。")};
        const QString path = QDir(folder).filePath(QStringLiteral("report-%1.png").arg(++number));
        if (platform::FileResult result = platform::replaceFile(path, bytes); !result.ok)
            return {false,
                    QStringLiteral("%1: %2").arg(platform::shownFileName(path), result.reason)};
    }
    return {};
}

} // namespace esp::analyze
