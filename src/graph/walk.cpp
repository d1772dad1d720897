#include "graph/walk.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace esp::graph {

namespace {

constexpr double kLeastHalfHeight = 1.1;
constexpr double kStep = 0.1;
constexpr qreal kBoxHalfSize = 2;

int markValue(QChar mark) {
    return mark == QChar(0x25CB) ? 1 : -1; // "○" up, "×" down
}

// Points are drawn in batches, so a long walk needs no second copy of itself in memory.
constexpr qsizetype kBatch = 4096;

} // namespace

QList<float> walkValues(QStringView marks, StepPrecision precision) {
    QList<float> walk;
    walk.reserve(marks.size() + 1);
    walk.append(0.0f);
    if (precision == StepPrecision::Double) {
        double sum = 0;
        for (QChar mark : marks) {
            sum += markValue(mark) * 1.0 / 10.0;
            walk.append(static_cast<float>(sum));
        }
    } else {
        const float step = 1.0f / 10.0f;
        float sum = 0;
        for (QChar mark : marks) {
            sum += step * static_cast<float>(markValue(mark));
            walk.append(sum);
        }
    }
    return walk;
}

double plotHalfHeight(std::span<const float> walk) {
    float farthest = 0;
    for (float y : walk)
        farthest = std::max(farthest, std::abs(y));
    // Sums of 0.1 are not exact: a walk at 1.1 may read 1.1000001. Only a whole step beyond
    // the least range widens it.
    if (farthest < kLeastHalfHeight + kStep / 2)
        return kLeastHalfHeight;
    return farthest + kStep;
}

namespace {

// A point of the plot, on whole pixels of the painter.
struct Pixel {
    int x, y;
    bool operator==(const Pixel&) const = default;
};

// The line through the points, with the points that share a pixel column folded into one
// vertical stroke: the column's first point, its far end on the side the walk first moves to,
// its far end on the other side (and the first side again if the walk comes back from there),
// and its last point. The line covers the same pixels, and where it bends in or out of a column
// it bends the same way, so it draws the same at any pen width.
struct Column {
    static constexpr int kKept = 4; // a column of this many points or fewer is drawn as it is

    int x;
    int first, last; // y of the first and the last point
    int top, bottom; // the least and the greatest y
    bool firstUp;    // the walk leaves the first point upwards (to a smaller y)
    bool lastUp;     // and comes into the last point upwards
    int count;       // points in the column
    int kept[kKept]; // the y of its first points

    void start(int atX, int y) {
        x = atX;
        first = last = top = bottom = y;
        count = 1;
        kept[0] = y;
    }
    void add(int y) {
        if (count == 1)
            firstUp = y < first;
        if (count < kKept)
            kept[count] = y;
        ++count;
        lastUp = y < last;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        last = y;
    }
};

class FoldedLine {
public:
    explicit FoldedLine(QPainter& painter) : m_painter(painter) { m_line.reserve(kBatch); }

    void put(const Column& c) {
        if (c.count <= Column::kKept) {
            for (int i = 0; i < c.count; ++i)
                put(c.x, c.kept[i]);
            return;
        }
        put(c.x, c.first);
        const int firstEnd = c.firstUp ? c.top : c.bottom;
        put(c.x, firstEnd);
        if (c.top != c.bottom) {
            put(c.x, c.firstUp ? c.bottom : c.top);
            if (c.lastUp != c.firstUp)
                put(c.x, firstEnd);
        }
        put(c.x, c.last);
    }

    // Every point as it is, for devices where nothing may be folded.
    void putPoint(int x, int y) { m_line.append(QPointF(x, y)); }

    // Draws the line so far as one stroke; the next point starts a new one.
    void flush() {
        if (m_line.size() > 1)
            m_painter.drawPolyline(m_line.constData(), int(m_line.size()));
        m_line.clear();
    }

private:
    void put(int x, int y) {
        if (m_line.isEmpty() || m_line.back() != QPointF(x, y))
            m_line.append(QPointF(x, y));
    }

    QPainter& m_painter;
    QList<QPointF> m_line;
};

// Which points need a box: boxes are all alike and opaque, so where several share a centre
// only the last one shows. Returns, in drawing order, the indices of the last point at each
// centre.
class LastAtEachCentre {
public:
    LastAtEachCentre(int width, int height)
        : m_width(width + 1), m_height(height + 1), m_last(size_t(m_width) * size_t(m_height), -1) {
    }

    // Points come column by column; the pixels of a column lie together.
    void enterColumn(int x) {
        m_x = x;
        m_column = x >= 0 && x < m_width ? size_t(x) * size_t(m_height) : kOutside;
    }

    void note(qsizetype k, int y) {
        if (m_column != kOutside && y >= 0 && y < m_height) {
            const size_t cell = m_column + size_t(y);
            if (m_last[cell] < 0)
                m_centres.push_back(cell);
            m_last[cell] = qint32(k);
        } else {
            m_outside[(qint64(m_x) << 32) ^ quint32(y)] = k;
        }
    }

    std::vector<qsizetype> inOrder() const {
        std::vector<qsizetype> order;
        order.reserve(m_centres.size() + m_outside.size());
        for (size_t centre : m_centres)
            order.push_back(m_last[centre]);
        for (const auto& [centre, k] : m_outside)
            order.push_back(k);
        std::sort(order.begin(), order.end());
        return order;
    }

private:
    static constexpr size_t kOutside = ~size_t(0);
    int m_width, m_height;
    int m_x = 0;
    size_t m_column = kOutside;
    std::vector<qint32> m_last;    // per pixel of the plot: the last point centred there
    std::vector<size_t> m_centres; // the pixels that hold a centre
    std::unordered_map<qint64, qsizetype> m_outside;
};

} // namespace

namespace {
const float kOrigin = 0; // the walk of no marks at all: its starting point
} // namespace

WalkPoints::WalkPoints(const QRectF& area, std::span<const float> walk)
    : m_walk(walk.empty() ? std::span<const float>(&kOrigin, 1) : walk),
      m_n(static_cast<qsizetype>(m_walk.size()) - 1), m_half(plotHalfHeight(m_walk)),
      m_left(area.left()), m_top(area.top()), m_xScale(area.width() / double(m_n > 0 ? m_n : 1)),
      m_yScale(area.height() / (2 * m_half)) {}

qsizetype WalkPoints::nextColumn(qsizetype k) const {
    const int column = x(k);
    // Where x reaches the next half pixel, then exactly: x only grows with k.
    const double estimate = std::ceil((column + 0.5 - m_left) / m_xScale);
    qsizetype next = estimate > double(m_n) ? m_n + 1 : std::max(k + 1, qsizetype(estimate));
    while (next > k + 1 && x(next - 1) != column)
        --next;
    while (next <= m_n && x(next) == column)
        ++next;
    return next;
}

void drawWalk(QPainter& painter, const QRectF& area, std::span<const float> walk,
              const QColor& fill) {
    const WalkPoints points(area, walk);
    const qsizetype n = points.lastIndex();
    const auto at = [&points](qsizetype k) { return Pixel{points.x(k), points.y(k)}; };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));

    // All lines first, then all boxes, so every box shows whole over the lines near it. The
    // line is drawn in strokes of kBatch points, and so are the folds. Folding works on the
    // painter's pixels: a printout, drawn through a scaled painter at the printer's
    // resolution, folds only what falls on one of them there too.
    const QTransform device = painter.deviceTransform();
    const bool fold =
        device.type() <= QTransform::TxScale && device.m11() >= 1 && device.m22() >= 1;
    // Boxes at a shared centre are skipped only where that pays: on long walks, which fold.
    const bool dedupe = fold && n >= kBatch;
    const QPoint origin = area.topLeft().toPoint();
    LastAtEachCentre boxes(dedupe ? int(std::ceil(area.right())) + 2 - origin.x() : -1,
                           dedupe ? int(std::ceil(area.bottom())) + 2 - origin.y() : -1);
    const QPoint shift(origin.x() - 1, origin.y() - 1);
    FoldedLine line(painter);
    if (fold) {
        // A long walk has many points to a column: x is worked out once per column.
        Column column{};
        for (qsizetype k = 0, untilBreak = kBatch + 1, columnEnd = 0; k <= n; ++k) {
            const int y = points.y(k);
            if (k == columnEnd) {
                if (k > 0)
                    line.put(column);
                column.start(points.x(k), y);
                columnEnd = points.nextColumn(k);
                if (dedupe)
                    boxes.enterColumn(column.x - shift.x());
            } else {
                column.add(y);
            }
            if (--untilBreak == 0) {
                // The end of one stroke and the start of the next.
                line.put(column);
                line.flush();
                column.start(column.x, y);
                untilBreak = kBatch;
            }
            if (dedupe)
                boxes.note(k, y - shift.y());
        }
        if (n > 0) {
            line.put(column);
            line.flush();
        }
    } else {
        // Without folding every point is kept: on a device whose pixels are larger than the
        // painter's, lines are thinner than a pixel and Qt draws them faint, so that every
        // stroke over a pixel darkens it a little more.
        for (qsizetype k = 0; k <= n; ++k) {
            line.putPoint(points.x(k), points.y(k));
            if (k > 0 && k % kBatch == 0) {
                line.flush();
                line.putPoint(points.x(k), points.y(k));
            }
        }
        if (n > 0)
            line.flush();
    }

    // Qt fills all the boxes of one call before it outlines them, so the boxes go to Qt in the
    // same batches as ever: those of the points 0 to kBatch - 1 together, and so on.
    painter.setBrush(fill);
    QList<QRectF> rects;
    std::vector<qsizetype> shown;
    if (dedupe) {
        shown = boxes.inOrder();
    } else {
        shown.resize(size_t(n) + 1);
        std::iota(shown.begin(), shown.end(), qsizetype(0));
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        const Pixel centre = at(shown[i]);
        rects.append(QRectF(centre.x - kBoxHalfSize, centre.y - kBoxHalfSize, 2 * kBoxHalfSize,
                            2 * kBoxHalfSize));
        if (i + 1 == shown.size() || shown[i + 1] / kBatch != shown[i] / kBatch) {
            painter.drawRects(rects.constData(), int(rects.size()));
            rects.clear();
        }
    }
    painter.restore();
}

} // namespace esp::graph
