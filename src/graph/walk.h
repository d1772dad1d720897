#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QStringView>

#include <span>

class QPainter;

namespace esp::graph {

// How the steps of a walk are summed. The two ways differ in the last digits of long walks; each
// path of the graph window keeps its own.
enum class StepPrecision {
    Double, // step v × 1 / 10 and the running sum in double precision, each point kept as single
    Single, // step 1 / 10 in single precision, times v, added to a single-precision sum
};

// The points of the walk of `marks`: y(0) = 0, then one step of 0.1 up for each "○" and down for
// each other mark. n marks give n + 1 points.
QList<float> walkValues(QStringView marks, StepPrecision precision);

// Half the height of the plot in walk units: 1.1, or, once the walk has gone a whole step beyond
// ±1.1, its largest distance from 0 plus one step, so that every point stays inside the plot.
double plotHalfHeight(std::span<const float> walk);
// The same for a walk whose largest distance from 0 is `farthest`.
double halfHeightFor(double farthest);

// Where the points of a walk fall on a plot area: whole pixels of the painter, so every box
// looks the same. Point k is at x = k on a scale from 0 at the left edge to n at the right edge
// (to 1 when there are no marks), y from plotHalfHeight() at the top to its negative at the
// bottom.
class WalkPoints {
public:
    WalkPoints(const QRectF& area, std::span<const float> walk);

    qsizetype lastIndex() const { return m_n; } // n: the points are 0 ... n
    int x(qsizetype k) const { return roundHalfAway(m_left + double(k) * m_xScale); }
    // The first point after point k that lies in another pixel column than point k, or n + 1.
    qsizetype nextColumn(qsizetype k) const;
    int y(qsizetype k) const {
        return roundHalfAway(m_top + (m_half - double(m_walk[size_t(k)])) * m_yScale);
    }

private:
    // std::round() without the library call: the fraction of a double is exact.
    static int roundHalfAway(double v) {
        const auto whole = static_cast<long long>(v);
        const double fraction = v - static_cast<double>(whole);
        return static_cast<int>(whole) + (fraction >= 0.5) - (fraction <= -0.5);
    }

    std::span<const float> m_walk;
    qsizetype m_n;
    double m_half, m_left, m_top, m_xScale, m_yScale;
};

inline const QColor kLoadedFill = QColor(0xFF, 0x00, 0x00);    // after the results file loads
inline const QColor kOtherFileFill = QColor(0x00, 0x00, 0xFF); // after "別のファイル"

// Draws the walk over `area`: x runs from 0 at the left edge to n at the right edge (to 1 when
// there are no marks), y from plotHalfHeight() at the top to its negative at the bottom. Each
// point is joined to the next by a black line and marked by a box reaching 2 units of the
// painter (pixels on screen) from its centre, outlined in black and filled with `fill`.
void drawWalk(QPainter& painter, const QRectF& area, std::span<const float> walk,
              const QColor& fill);

} // namespace esp::graph
