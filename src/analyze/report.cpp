#include "analyze/report.h"

#include "analyze/outputs.h"
#include "analyze/writers.h"
#include "graph/walk.h"
#include "messages/filetext.h"
#include "platform/filestream.h"
#include "platform/process.h"
#include "platform/textfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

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
constexpr double kPlotBelow = 42; // ticks, the axis title and the legend
constexpr double kWalkPlotHeight = 150;
constexpr double kPooledPlotHeight = 190;
constexpr double kBlockGap = 10;

constexpr double kWalkStep = 0.1;
constexpr double kEnvelopeZ = 1.96;

const QColor kEnvelopeColour(0x00, 0x99, 0x33);
const QColor kPooledColour(0x1F, 0x4E, 0xB4);
const QColor kGridColour(0xC8, 0xC8, 0xC8);
const QColor kBandColour(0xD9, 0x6C, 0x00);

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
    const QString side = stats::sideText(analysis.direction);
    const QStringList headings = {
        QStringLiteral("ファイル"),        QStringLiteral("試行数"),
        QStringLiteral("的中数"),          QStringLiteral("的中率"),
        QStringLiteral("95%信頼区間"),     QStringLiteral("画面の率"),
        QStringLiteral("p(%1)").arg(side), QStringLiteral("BF10(%1)").arg(side)};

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
        if (file.fate == Fate::Counted)
            widen(QStringList{QString()} + figureCells(file.figures));
    }
    if (analysis.pooled)
        widen(QStringList{QString()} + figureCells(analysis.pooled->figures));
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
        if (file.fate == Fate::Counted)
            row(QStringList{file.path} + figureCells(file.figures), false, false);
        else if (file.fate == Fate::Unreadable)
            row({file.path, QStringLiteral("読めません: ") + file.record.reason}, false, false);
        else
            row({file.path, QStringLiteral("数えません: ") + file.why}, false, false);
    }
    if (analysis.pooled) {
        flow.page().rules.push_back(
            QLineF(kMargin, flow.place(0), kMargin + kContentWidth, flow.place(0)));
        row(QStringList{pooledLabel(analysis)} + figureCells(analysis.pooled->figures), true,
            false);
    }
}

// The legend under a plot: a sample of each band's line and what the band is.
struct LegendEntry {
    QString text;
    QRectF box;
    QLineF sample;
    QPen pen;
};

std::vector<LegendEntry> legendOf(const QRectF& frame) {
    const QFontMetricsF metrics(reportFont(kTableText));
    const double y = frame.bottom() + 32;
    double x = frame.left();
    std::vector<LegendEntry> entries;
    for (const auto& [text, pen] :
         {std::pair{QStringLiteral("各点で 95%（±1.96√k）/ pointwise"), QPen(kEnvelopeColour, 1)},
          std::pair{QStringLiteral("全体で 95%（偶然の歩みがどこかで出る確率 5%）/ simultaneous"),
                    QPen(kBandColour, 1, Qt::DashLine)}}) {
        const double width = metrics.horizontalAdvance(text) + 2;
        entries.push_back({text, QRectF(x + 20, y - 6, width, 12),
                           QLineF(QPointF(x, y), QPointF(x + 16, y)), pen});
        x += 20 + width + 14;
    }
    return entries;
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
    for (const LegendEntry& entry : legendOf(plot.frame))
        flow.page().texts.push_back(
            {entry.text, entry.box, kTableText, false, Qt::AlignLeft | Qt::AlignVCenter});
    flow.page().plots.push_back(plot);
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

double trialTickStep(qint64 steps) {
    return std::max(1.0, tickStep(std::max<double>(1, double(steps)), 10));
}

QString tickText(double value) {
    return QString::number(std::abs(value) < 1e-9 ? 0.0 : value, 'g', 6);
}

// Trial counts in one notation all along the axis: whole numbers, never "1e+06".
QString trialTickText(double value) {
    return QString::number(static_cast<qint64>(std::llround(value)));
}

void drawAxes(QPainter& painter, const PlotItem& plot, const QString& xTitle,
              const QString& yTitle) {
    const QRectF& f = plot.frame;
    const double steps = std::max<double>(1, static_cast<double>(plot.steps));
    const QFont font = reportFont(kTableText);
    painter.setFont(font);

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
    const double xStep = trialTickStep(plot.steps);
    for (double k = 0; k <= steps + 1e-9; k += xStep) {
        const double x = f.left() + k / steps * f.width();
        painter.setPen(QPen(kGridColour, 0.5));
        painter.drawLine(QPointF(x, f.top()), QPointF(x, f.bottom()));
        painter.setPen(Qt::black);
        painter.drawLine(QPointF(x, f.bottom()), QPointF(x, f.bottom() + 3));
        painter.drawText(QRectF(x - 30, f.bottom() + 3, 60, 10), Qt::AlignCenter, trialTickText(k));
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

void drawLegend(QPainter& painter, const PlotItem& plot) {
    for (const LegendEntry& entry : legendOf(plot.frame)) {
        painter.setPen(entry.pen);
        painter.drawLine(entry.sample);
    }
}

// A curve y(k) for k = 0..steps across the plot, one point for each half point of width.
template <typename Value>
void drawCurve(QPainter& painter, const PlotItem& plot, const QPen& pen, Value value) {
    const QRectF& f = plot.frame;
    const qint64 steps = std::max<qint64>(1, plot.steps);
    const auto samples = static_cast<qint64>(2 * f.width());
    const qint64 stride = std::max<qint64>(1, steps / samples);
    QList<QPointF> points;
    for (qint64 k = 0;; k = std::min(k + stride, steps)) {
        points.append(QPointF(f.left() + double(k) / double(steps) * f.width(),
                              f.center().y() - value(k) / plot.halfHeight * f.height() / 2));
        if (k == steps)
            break;
    }
    painter.setPen(pen);
    painter.drawPolyline(points.constData(), points.size());
}

void drawBands(QPainter& painter, const PlotItem& plot,
               const std::function<double(qint64)>& envelope) {
    drawCurve(painter, plot, QPen(kEnvelopeColour, 1), envelope);
    drawCurve(painter, plot, QPen(kEnvelopeColour, 1), [&](qint64 k) { return -envelope(k); });
    const double band = double(plot.band) * plot.unit;
    const QRectF& f = plot.frame;
    painter.setPen(QPen(kBandColour, 1, Qt::DashLine));
    for (const double v : {band, -band}) {
        const double y = f.center().y() - v / plot.halfHeight * f.height() / 2;
        painter.drawLine(QPointF(f.left(), y), QPointF(f.right(), y));
    }
}

// Pieces of a walk in order: steps first..last lie between low and high and end at `end`
// (positions of the ±1 walk, after `offset` steps and from `base`).
struct Piece {
    qint64 first, last, low, high, end;
};

void addPieces(std::vector<Piece>& pieces, const WalkSummary& walk, qint64 offset, qint64 base) {
    if (walk.exact()) {
        qint64 position = base;
        for (qint64 k = 1; k <= walk.steps(); ++k) {
            position += walk.stepUp(k) ? 1 : -1;
            pieces.push_back({offset + k, offset + k, position, position, position});
        }
        return;
    }
    qint64 first = 1;
    for (const WalkSummary::Bucket& b : walk.buckets()) {
        const qint64 last = std::min(first + walk.span() - 1, walk.steps());
        pieces.push_back(
            {offset + first, offset + last, base + b.low, base + b.high, base + b.end});
        first = last + 1;
    }
}

// A long walk as the lowest and highest point of each column of `columns` across the plot,
// drawn as a line from column to column and a bar where a column spans more: every point lies
// on what is drawn, and the drawing costs no more for a million points than for a thousand.
void drawColumns(QPainter& painter, const PlotItem& plot, const std::vector<Piece>& pieces,
                 const QColor& colour) {
    const QRectF& f = plot.frame;
    const int columns = std::max(1, int(std::ceil(f.width() * 4)));
    const double steps = std::max<double>(1, double(plot.steps));
    std::vector<qint64> low(size_t(columns) + 1, std::numeric_limits<qint64>::max());
    std::vector<qint64> high(size_t(columns) + 1, std::numeric_limits<qint64>::min());
    const auto columnOf = [&](qint64 k) {
        return std::min(columns, int(double(k) / steps * columns));
    };
    low[0] = high[0] = 0;
    for (const Piece& p : pieces) {
        for (int c = columnOf(p.first); c <= columnOf(p.last); ++c) {
            low[size_t(c)] = std::min(low[size_t(c)], p.low);
            high[size_t(c)] = std::max(high[size_t(c)], p.high);
        }
    }
    const auto y = [&](qint64 position) {
        return f.center().y() - double(position) * plot.unit / plot.halfHeight * f.height() / 2;
    };
    if (plot.steps < columns) {
        // Fewer steps than columns: every step is a point of its own, joined by a line.
        QList<QPointF> points = {QPointF(f.left(), y(0))};
        for (const Piece& p : pieces)
            points.append(QPointF(f.left() + double(p.last) / steps * f.width(), y(p.end)));
        painter.setPen(QPen(colour, 0.75));
        painter.drawPolyline(points.constData(), points.size());
        return;
    }
    painter.setPen(QPen(colour, 0.5));
    qint64 lastLow = 0, lastHigh = 0;
    for (int c = 0; c <= columns; ++c) {
        if (low[size_t(c)] > high[size_t(c)])
            continue; // a column between two far-apart points of a short walk
        const double x = f.left() + (c + 0.5) / columns * f.width();
        // Joined to the column before, so that the walk reads as one line.
        const qint64 from = std::min(low[size_t(c)], lastHigh);
        const qint64 to = std::max(high[size_t(c)], lastLow);
        painter.drawLine(QPointF(x, y(from)), QPointF(x, y(to)));
        lastLow = low[size_t(c)];
        lastHigh = high[size_t(c)];
    }
}

void drawWalkPlot(QPainter& painter, const PlotItem& plot, const FileAnalysis& file) {
    drawAxes(painter, plot, QStringLiteral("試行 / trials"),
             QStringLiteral("歩み（当たり +0.1、はずれ −0.1）/ walk"));
    drawLegend(painter, plot);
    const WalkSummary& summary = *file.record.walk;
    const QRectF& f = plot.frame;
    if (summary.exact() && summary.steps() <= kMostDrawnPoints) {
        // Room for every point: drawn as the window draws them.
        QList<float> walk;
        walk.reserve(summary.steps() + 1);
        walk.append(0.0f);
        double sum = 0;
        for (qint64 k = 1; k <= summary.steps(); ++k) {
            sum += (summary.stepUp(k) ? 1 : -1) * 1.0 / 10.0;
            walk.append(static_cast<float>(sum));
        }
        // The window's drawing scales the walk to its own range; squeeze its area so that
        // range lands where this plot's larger one puts it.
        const double own = graph::plotHalfHeight(walk);
        const double height = f.height() * own / plot.halfHeight;
        graph::drawWalk(painter, QRectF(f.left(), f.center().y() - height / 2, f.width(), height),
                        walk, graph::kLoadedFill);
    } else {
        std::vector<Piece> pieces;
        addPieces(pieces, summary, 0, 0);
        drawColumns(painter, plot, pieces, Qt::black);
    }
    drawBands(painter, plot, [](qint64 k) { return walkEnvelope(k); });
}

void drawPooledPlot(QPainter& painter, const PlotItem& plot, const Analysis& analysis) {
    drawAxes(painter, plot, QStringLiteral("試行（全ファイルを順につなぐ）/ trials, files in turn"),
             QStringLiteral("的中数 − 試行数/2 / hits − trials/2"));
    drawLegend(painter, plot);
    const QRectF& f = plot.frame;
    const double steps = std::max<double>(1, static_cast<double>(plot.steps));
    std::vector<Piece> pieces;
    qint64 end = 0, position = 0;
    for (const FileAnalysis& file : analysis.files) {
        if (file.fate != Fate::Counted || !file.record.walk)
            continue;
        addPieces(pieces, *file.record.walk, end, position);
        end += file.record.walk->steps();
        position += file.record.walk->position();
        // Where one file ends and the next begins.
        if (end < plot.steps) {
            painter.setPen(QPen(kGridColour, 0.5, Qt::DashLine));
            const double x = f.left() + double(end) / steps * f.width();
            painter.drawLine(QPointF(x, f.top()), QPointF(x, f.bottom()));
        }
    }
    drawColumns(painter, plot, pieces, kPooledColour);
    drawBands(painter, plot, [](qint64 k) { return pooledEnvelope(k); });
}

// A plot's range: everything it draws fits, with room to spare.
double halfHeightFor(double farthest, double envelope, double least) {
    return std::max(least, 1.1 * std::max(farthest, envelope));
}

QStringList wrapped(const QString& text, double width, int size) {
    const QFontMetricsF metrics(reportFont(size));
    QStringList lines;
    QString line;
    for (const QChar c : text) {
        if (metrics.horizontalAdvance(line + c) > width && !line.isEmpty()) {
            lines.append(line);
            line.clear();
        }
        line += c;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

QStringList trialTicks(qint64 steps) {
    QStringList ticks;
    const double step = trialTickStep(steps);
    for (double k = 0; k <= std::max<double>(1, double(steps)) + 1e-9; k += step)
        ticks.append(trialTickText(k));
    return ticks;
}

double walkEnvelope(qint64 k) {
    return kWalkStep * kEnvelopeZ * std::sqrt(static_cast<double>(k));
}

double pooledEnvelope(qint64 k) {
    return kEnvelopeZ * std::sqrt(static_cast<double>(k)) / 2;
}

std::vector<ReportPage> layoutReport(const Analysis& analysis) {
    Flow flow;
    flow.text(QStringLiteral("ESP テスト 分析報告 / esptest-analyze report"), 24, kTitleText, true);
    // What kind of analysis this is, before anything else is read.
    for (const QString& line :
         wrapped(analysisHeading(analysis.confirmatory), kContentWidth, kHeadingText))
        flow.text(line, 16, kHeadingText, true);
    flow.text(QStringLiteral("%1 ファイル、うち数えたもの %2 / %1 files, %2 counted")
                  .arg(analysis.files.size())
                  .arg(analysis.analysedCount()),
              14, kBodyText);
    flow.text(
        QStringLiteral("向き（データの前に決めたもの）: %1").arg(directionText(analysis.direction)),
        14, kBodyText);
    flow.place(6);
    layoutTable(flow, analysis);
    flow.place(6);
    if (analysis.pooled)
        flow.text(stoufferLine(analysis), 13, kBodyText);
    for (const QString& line : confirmatoryLines(analysis)) {
        for (const QString& piece : wrapped(line, kContentWidth, kTableText))
            flow.text(piece, 11, kTableText);
    }
    for (const QStringList& block : {noticeLines(analysis), softwareLines(analysis)}) {
        for (const QString& notice : block) {
            for (const QString& line : wrapped(notice, kContentWidth, kTableText))
                flow.text(line, 11, kTableText);
        }
    }
    flow.text(caveatLine(), 24, kBodyText, false, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    flow.place(kBlockGap);

    // Under a plan the pooled figures are those of the sessions its rule counted, which no walk
    // of whole files shows.
    if (analysis.pooled && !analysis.confirmatory) {
        PlotItem pooled;
        pooled.kind = PlotItem::Kind::Pooled;
        pooled.steps = analysis.pooled->figures.trials;
        pooled.unit = 0.5;
        pooled.band = simultaneousBand(pooled.steps);
        // The farthest the pooled walk goes, from each file's own range.
        double farthest = 0;
        qint64 position = 0;
        for (const FileAnalysis& file : analysis.files) {
            if (file.fate != Fate::Counted || !file.record.walk)
                continue;
            const WalkSummary& w = *file.record.walk;
            farthest = std::max(farthest, 0.5 * double(std::abs(position) + w.farthest()));
            position += w.position();
        }
        pooled.halfHeight =
            halfHeightFor(farthest, std::max(pooledEnvelope(pooled.steps), 0.5 * pooled.band), 1);
        layoutPlot(flow, pooled, kPooledPlotHeight,
                   QStringLiteral("全体の累積の偏り / pooled cumulative deviation"));
    }
    for (int i = 0; i < int(analysis.files.size()); ++i) {
        const FileAnalysis& file = analysis.files[i];
        if (file.fate != Fate::Counted || !file.record.walk)
            continue;
        PlotItem walk;
        walk.file = i;
        walk.steps = file.figures.trials;
        walk.unit = kWalkStep;
        walk.band = simultaneousBand(walk.steps);
        // The window's own range for a walk it would draw.
        const double own = graph::halfHeightFor(kWalkStep * double(file.record.walk->farthest()));
        walk.halfHeight = halfHeightFor(
            own, std::max(walkEnvelope(walk.steps), kWalkStep * double(walk.band)), 0);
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

namespace {

ReportWritten written(const platform::FileResult& result) {
    return {result.ok, messages::fileProblemText(result.problem)};
}

} // namespace

ReportWritten writeReportPdf(const Analysis& analysis, const QString& path) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("ESP テスト 分析報告"));
        // The mark by which the next report knows this file as one it may replace.
        writer.setCreator(QString::fromLatin1(kReportCreator));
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
    return written(platform::replaceFile(path, bytes));
}

ReportWritten writeReportPngs(const Analysis& analysis, const QString& folder) {
    const QFileInfo target(folder);
    const QRegularExpression page(QStringLiteral("^report-[0-9]+\\.png$"));
    if (target.exists() || target.isSymLink()) {
        if (!target.isDir() || target.isSymLink())
            return {false, QStringLiteral("同じ名前のファイルがあるので、フォルダを作れません。")};
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            if (!page.match(entry).hasMatch())
                return {false, QStringLiteral("フォルダに報告のページ（report-N.png）でないもの"
                                              "（%1）があるので、書きません。空のフォルダか新しい"
                                              "名前を選んでください。")
                                   .arg(entry)};
        }
    }
    const QString parent = target.absolutePath();
    if (const int error = platform::makeFolders(parent))
        return {false, messages::writeErrorText(error)};
    // The new set goes into a hidden folder beside the old one, named as the program's own
    // temporaries are, and takes its place whole.
    const QString fresh = QDir(parent).filePath(
        QStringLiteral(".%1.esp-%2-%3.tmp")
            .arg(target.fileName())
            .arg(QCoreApplication::applicationPid())
            .arg(QString::number(QRandomGenerator::global()->generate64(), 36)));
    if (const int error = platform::makeFolders(fresh))
        return {false, messages::writeErrorText(error)}; // a read-only folder, a full disk...
    const auto discard = [](const QString& path) { QDir(path).removeRecursively(); };

    constexpr int kPngDpi = 150;
    int number = 0;
    for (const ReportPage& reportPage : layoutReport(analysis)) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!renderReportPage(analysis, reportPage, kPngDpi).save(&buffer, "PNG")) {
            discard(fresh);
            return {false, QStringLiteral("PNG を作れませんでした。")};
        }
        const QString path = QDir(fresh).filePath(QStringLiteral("report-%1.png").arg(++number));
        if (platform::FileResult result = platform::replaceFile(path, bytes); !result.ok) {
            discard(fresh);
            return written(result);
        }
    }
    if (!target.exists()) {
        if (!QDir().rename(fresh, folder)) {
            discard(fresh);
            return {false, QStringLiteral("フォルダを置けませんでした。")};
        }
        return {};
    }
    if (!platform::exchangePaths(fresh, folder)) {
        // One step after the other where the system cannot swap them.
        const QString old = fresh + QStringLiteral("-old");
        if (!QDir().rename(folder, old)) {
            discard(fresh);
            return {false, QStringLiteral("前の報告のフォルダを置き換えられませんでした。")};
        }
        if (!QDir().rename(fresh, folder)) {
            QDir().rename(old, folder);
            discard(fresh);
            return {false, QStringLiteral("前の報告のフォルダを置き換えられませんでした。")};
        }
        discard(old);
        return {};
    }
    discard(fresh); // the earlier set, now under the temporary name
    return {};
}

} // namespace esp::analyze
