#pragma once

#include "analyze/analysis.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;

namespace esp::analyze {

// The printable report, laid out on A4 pages in points (595 × 842, 1/72 inch) and drawn the
// same way onto a PDF page or an image.

// What a plot shows: a file's walk (the trial window's ±0.1 steps) or the pooled deviation.
struct PlotItem {
    enum class Kind { Walk, Pooled } kind = Kind::Walk;
    int file = -1;     // index into Analysis::files, for a walk
    QRectF frame;      // the plot's data area in points
    double halfHeight; // the value at the top edge; its negative is at the bottom
    qint64 steps = 0;  // trials along x: 0 at the left edge, `steps` at the right
    double unit = 0.1; // the plot's value of one step of the ±1 walk: 0.1 walk, 0.5 pooled
    qint64 band = 0;   // the simultaneous band ±band in steps (see simultaneousBand)
};

struct TextItem {
    QString text;
    QRectF box;
    int pixelSize = 9; // in points
    bool bold = false;
    int align = Qt::AlignLeft | Qt::AlignVCenter; // Qt::AlignmentFlag and Qt::TextFlag
};

struct ReportPage {
    std::vector<TextItem> texts;
    std::vector<PlotItem> plots;
    std::vector<QLineF> rules; // thin lines of the table
};

inline constexpr QSizeF kPageSize(595, 842);

// The pointwise envelope of chance: 1.96 standard deviations of the walk after k trials,
// 0.1·1.96·√k, and of the pooled deviation in hits, 1.96·√k / 2. A walk of chance is outside it
// at any one k with probability 5 %, but crosses it somewhere far more often (about 28 % of
// walks of 1000 trials): the simultaneous band (simultaneousBand) is the one a walk of chance
// leaves anywhere along its length with probability 5 %.
double walkEnvelope(qint64 k);
double pooledEnvelope(qint64 k);

// Walks of more points than this are drawn as the lowest and highest point of each pixel
// column; shorter ones point by point as the graph window draws them.
inline constexpr qint64 kMostDrawnPoints = 100;

std::vector<ReportPage> layoutReport(const Analysis& analysis);

// The labels of the trial axis of a plot of `steps` trials, in one notation: whole numbers.
QStringList trialTicks(qint64 steps);

// Draws one page onto a painter whose device is a page of any resolution.
void drawReportPage(QPainter& painter, const Analysis& analysis, const ReportPage& page);

// One image of a page at `dpi`, white behind.
QImage renderReportPage(const Analysis& analysis, const ReportPage& page, int dpi);

// Writes the whole report as one PDF, or each page as DIR/report-1.png, report-2.png, ...
// The pages are written as a whole set: into a new folder beside DIR that then takes DIR's
// place in one step, so an earlier, longer report's pages never stay beside the new ones. A
// DIR that holds anything but such pages is left alone, with a reason.
struct ReportWritten {
    bool ok = true;
    QString reason; // Japanese, when not ok
};
ReportWritten writeReportPdf(const Analysis& analysis, const QString& path);
ReportWritten writeReportPngs(const Analysis& analysis, const QString& folder);

} // namespace esp::analyze
