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
class FoldedLine {
public:
    // Without `fold`, every point is kept: on a device whose pixels are larger than the
    // painter's, lines are thinner than a pixel and Qt draws them faint, so that every stroke
    // over a pixel darkens it a little more.
    FoldedLine(QPainter& painter, bool fold) : m_painter(painter), m_fold(fold) {
        m_line.reserve(kBatch);
    }

    void add(Pixel p) {
        if (!m_fold) {
            m_line.append(QPointF(p.x, p.y));
            return;
        }
        if (m_count > 0 && p.x == m_first.x) {
            if (m_count == 1)
                m_firstUp = p.y < m_first.y;
            m_lastUp = p.y < m_last.y;
            m_top = std::min(m_top, p.y);
            m_bottom = std::max(m_bottom, p.y);
            m_last = p;
            ++m_count;
            return;
        }
        closeColumn();
        m_first = m_last = p;
        m_top = m_bottom = p.y;
        m_count = 1;
    }

    // Ends the line here; the next point starts a new one, as a new stroke would.
    void breakAt(Pixel p) {
        add(p);
        closeColumn();
        flush();
        m_count = 0;
        add(p);
    }

    void finish() {
        closeColumn();
        flush();
    }

private:
    void closeColumn() {
        if (m_count == 0)
            return;
        put(m_first);
        if (m_count > 1) {
            const int x = m_first.x;
            const int firstEnd = m_firstUp ? m_top : m_bottom;
            const int otherEnd = m_firstUp ? m_bottom : m_top;
            put({x, firstEnd});
            if (m_top != m_bottom) {
                put({x, otherEnd});
                if (m_lastUp != m_firstUp)
                    put({x, firstEnd});
            }
            put(m_last);
        }
        m_count = 0;
    }

    void put(Pixel p) {
        if (!m_line.isEmpty() && m_line.back() == QPointF(p.x, p.y))
            return;
        m_line.append(QPointF(p.x, p.y));
    }

    void flush() {
        if (m_line.size() > 1)
            m_painter.drawPolyline(m_line.constData(), int(m_line.size()));
        m_line.clear();
    }

    QPainter& m_painter;
    const bool m_fold;
    QList<QPointF> m_line;
    Pixel m_first{0, 0}, m_last{0, 0};
    int m_top = 0, m_bottom = 0;
    bool m_firstUp = false, m_lastUp = false;
    qsizetype m_count = 0;
};

// Which points need a box: boxes are all alike and opaque, so where several share a centre
// only the last one shows. Returns, in drawing order, the indices of the last point at each
// centre.
class LastAtEachCentre {
public:
    LastAtEachCentre(int width, int height)
        : m_width(width + 1), m_height(height + 1), m_last(size_t(m_width) * size_t(m_height), -1) {
    }

    void note(qsizetype k, Pixel p) {
        if (p.x >= 0 && p.y >= 0 && p.x < m_width && p.y < m_height) {
            qsizetype& last = m_last[size_t(p.y) * size_t(m_width) + size_t(p.x)];
            if (last < 0)
                m_centres.push_back(size_t(p.y) * size_t(m_width) + size_t(p.x));
            last = k;
        } else {
            m_outside[(qint64(p.x) << 32) ^ quint32(p.y)] = k;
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
    int m_width, m_height;
    std::vector<qsizetype> m_last; // per pixel of the plot: the last point centred there
    std::vector<size_t> m_centres; // the pixels that hold a centre
    std::unordered_map<qint64, qsizetype> m_outside;
};

} // namespace

void drawWalk(QPainter& painter, const QRectF& area, std::span<const float> walk,
              const QColor& fill) {
    static const float kOrigin = 0;
    if (walk.empty())
        walk = std::span<const float>(&kOrigin, 1);
    const qsizetype n = static_cast<qsizetype>(walk.size()) - 1;
    const double half = plotHalfHeight(walk);
    const double xScale = area.width() / (n > 0 ? n : 1);
    const double yScale = area.height() / (2 * half);
    // Points sit on whole pixels, as on any pixel surface, so every box looks the same. The
    // folding works on these pixels of the painter, so a printout, drawn at the printer's
    // resolution through a scaled painter, folds only what falls on one pixel here too.
    const auto at = [&](qsizetype k) {
        return Pixel{int(std::round(area.left() + k * xScale)),
                     int(std::round(area.top() + (half - walk[size_t(k)]) * yScale))};
    };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));

    // All lines first, then all boxes, so every box shows whole over the lines near it. The
    // line is drawn in strokes of kBatch points, and so are the folds.
    const QTransform device = painter.deviceTransform();
    const bool fold =
        device.type() <= QTransform::TxScale && device.m11() >= 1 && device.m22() >= 1;
    const QPoint origin = area.topLeft().toPoint();
    LastAtEachCentre boxes(int(std::ceil(area.right())) + 2 - origin.x(),
                           int(std::ceil(area.bottom())) + 2 - origin.y());
    const QPoint shift(origin.x() - 1, origin.y() - 1);
    FoldedLine line(painter, fold);
    for (qsizetype k = 0; k <= n; ++k) {
        const Pixel p = at(k);
        if (k > 0 && k % kBatch == 0)
            line.breakAt(p);
        else
            line.add(p);
        if (fold)
            boxes.note(k, {p.x - shift.x(), p.y - shift.y()});
    }
    if (n > 0)
        line.finish();

    // Qt fills all the boxes of one call before it outlines them, so the boxes go to Qt in the
    // same batches as ever: those of the points 0 to kBatch - 1 together, and so on.
    painter.setBrush(fill);
    QList<QRectF> rects;
    std::vector<qsizetype> shown;
    if (fold) {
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
