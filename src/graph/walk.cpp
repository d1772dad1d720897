#include "graph/walk.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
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

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx"))) void clearUpperHalves() {
    __builtin_ia32_vzeroupper();
}
#endif

// Qt's drawing code runs on the processor's wide vector registers and may return with their
// upper halves in use. Until they are cleared, the plain scalar arithmetic compiled here waits on
// them at every instruction: on this project's machines the arithmetic of a long walk ran three
// times slower after each call into the painter (bench/README.md). Called after the painter has
// drawn, before that arithmetic; it costs a few cycles.
void afterPainting() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool wide = __builtin_cpu_supports("avx");
    if (wide)
        clearUpperHalves();
#endif
}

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

double halfHeightFor(double farthest) {
    // Sums of 0.1 are not exact: a walk at 1.1 may read 1.1000001. Only a whole step beyond
    // the least range widens it.
    if (farthest < kLeastHalfHeight + kStep / 2)
        return kLeastHalfHeight;
    return farthest + kStep;
}

double plotHalfHeight(std::span<const float> walk) {
    float farthest = 0;
    for (float y : walk)
        farthest = std::max(farthest, std::abs(y));
    return halfHeightFor(farthest);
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
    // add() for the points from .. to - 1, once the column holds its first points: the hot
    // loop of a long walk, kept in registers. `note` sees each point's index and y.
    template <typename Note>
    void addMany(const WalkPoints& points, qsizetype from, qsizetype to, Note note) {
        int t = top, b = bottom, l = last;
        bool up = lastUp;
        for (qsizetype k = from; k < to; ++k) {
            const int y = points.y(k);
            up = y < l;
            t = std::min(t, y);
            b = std::max(b, y);
            l = y;
            note(k, y);
        }
        count += int(to - from);
        top = t;
        bottom = b;
        last = l;
        lastUp = up;
    }
};

class FoldedLine {
public:
    explicit FoldedLine(QPainter& painter) : m_painter(painter) { m_line.reserve(kBatch); }

    // By value: the column being gathered never has its address taken, so it stays in registers.
    void put(Column c) {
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
        if (m_line.size() > 1) {
            m_painter.drawPolyline(m_line.constData(), int(m_line.size()));
            afterPainting();
        }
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

    // A plain store per point: which pixels hold a centre is found once, at the end.
    void note(qsizetype k, int y) {
        if (m_column != kOutside && y >= 0 && y < m_height)
            m_last[m_column + size_t(y)] = qint32(k);
        else
            m_outside[(qint64(m_x) << 32) ^ quint32(y)] = k;
    }

    std::vector<qsizetype> inOrder() const {
        std::vector<qsizetype> order;
        for (const qint32 k : m_last) {
            if (k >= 0)
                order.push_back(k);
        }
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
    std::vector<qint32> m_last; // per pixel of the plot: the last point centred there, or -1
    std::unordered_map<qint64, qsizetype> m_outside;
};

// The box of a point, in the painter's units.
QRectF boxAt(QPoint centre) {
    return {centre.x() - kBoxHalfSize, centre.y() - kBoxHalfSize, 2 * kBoxHalfSize,
            2 * kBoxHalfSize};
}

// Boxes written straight into an image's pixels. Qt spends far more on each small box than the
// box has pixels, and a long walk has thousands of them. The pixels each box takes, its fill and
// its outline, are those Qt gives it: they are read off one box that Qt draws, so the result is
// Qt's own to the pixel. Only for a plain image under a painter that neither scales, clips nor
// blends; everything else is left to Qt.
class BoxWriter {
public:
    // A writer for the painter's device, or none where only Qt can draw.
    static std::optional<BoxWriter> forPainter(QPainter& painter, const QColor& fill) {
        QPaintDevice* device = painter.device();
        if (!device || device->devType() != QInternal::Image || painter.hasClipping() ||
            painter.opacity() != 1.0 ||
            painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
            fill.alpha() != 255)
            return std::nullopt;
        auto* image = static_cast<QImage*>(device);
        if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32 &&
            image->format() != QImage::Format_ARGB32_Premultiplied)
            return std::nullopt;
        const QTransform t = painter.deviceTransform();
        if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) ||
            t.dy() != std::floor(t.dy()))
            return std::nullopt;
        return BoxWriter(*image, QPoint(int(t.dx()), int(t.dy())), fill.rgb());
    }

    // Draws the boxes centred at `centres` as one call of Qt's would: every fill first, then
    // every outline. A box that reaches the image's edge is left to Qt, which draws a box it has
    // to cut a little differently; its fill and outline fall between the others', where they
    // come out the same, since all fills are of one colour and all outlines black.
    void draw(QPainter& painter, const std::vector<QPoint>& centres) {
        const QRect inside = QRect(QPoint(0, 0), m_image.size())
                                 .adjusted(kReach, kReach, -kReach, -kReach)
                                 .translated(-m_offset);
        m_edge.clear();
        for (const QPoint& centre : centres) {
            if (inside.contains(centre))
                put(centre, m_shape.fill, m_fill);
            else
                m_edge.append(boxAt(centre));
        }
        if (!m_edge.isEmpty()) {
            painter.drawRects(m_edge.constData(), int(m_edge.size()));
            afterPainting();
        }
        for (const QPoint& centre : centres) {
            if (inside.contains(centre))
                put(centre, m_shape.outline, m_outline);
        }
    }

private:
    // How far from its centre a box may reach, with a pixel to spare.
    static constexpr int kReach = int(kBoxHalfSize) + 2;

    // A box's pixels, relative to its centre.
    struct Shape {
        std::vector<QPoint> fill, outline;
    };

    BoxWriter(QImage& image, QPoint offset, QRgb fill)
        : m_image(image), m_offset(offset), m_fill(fill), m_shape(boxShape()) {}

    // The pixels of one box as Qt draws it, in colours that tell fill from outline.
    static const Shape& boxShape() {
        static const Shape shape = [] {
            constexpr int kSize = 2 * kReach + 1;
            constexpr int kMiddle = kSize / 2;
            const QColor fill(0x00, 0xFF, 0x00);
            QImage probe(kSize, kSize, QImage::Format_RGB32);
            probe.fill(Qt::white);
            {
                QPainter painter(&probe);
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.setPen(QPen(Qt::black, 1));
                painter.setBrush(fill);
                const QRectF box(kMiddle - kBoxHalfSize, kMiddle - kBoxHalfSize, 2 * kBoxHalfSize,
                                 2 * kBoxHalfSize);
                painter.drawRects(&box, 1);
            }
            Shape found;
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    const QRgb pixel = probe.pixel(x, y);
                    if (pixel == fill.rgb())
                        found.fill.emplace_back(x - kMiddle, y - kMiddle);
                    else if (pixel == QColor(Qt::black).rgb())
                        found.outline.emplace_back(x - kMiddle, y - kMiddle);
                }
            }
            return found;
        }();
        return shape;
    }

    // Every pixel lies inside the image: draw() has checked the box's reach.
    void put(QPoint centre, const std::vector<QPoint>& pixels, QRgb colour) {
        const QPoint at = centre + m_offset;
        for (const QPoint& d : pixels)
            reinterpret_cast<QRgb*>(m_bits + qsizetype(at.y() + d.y()) * m_stride)[at.x() + d.x()] =
                colour;
    }

    QImage& m_image;
    uchar* m_bits = m_image.bits(); // detaches once, before any pixel is written
    qsizetype m_stride = m_image.bytesPerLine();
    QPoint m_offset;
    QRgb m_fill;
    QRgb m_outline = QColor(Qt::black).rgb();
    const Shape& m_shape;
    QList<QRectF> m_edge;
};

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
    afterPainting(); // whatever was drawn before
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
        const auto note = [&boxes, dedupe, shift](qsizetype k, int y) {
            if (dedupe)
                boxes.note(k, y - shift.y());
        };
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
            note(k, y);
            // The points after it that only grow the column: the same column, before the next
            // break, and past the first few points that the column keeps as they are.
            if (column.count >= Column::kKept) {
                const qsizetype runEnd = std::min({columnEnd, k + untilBreak, n + 1});
                if (k + 1 < runEnd) {
                    column.addMany(points, k + 1, runEnd, note);
                    untilBreak -= runEnd - (k + 1);
                    k = runEnd - 1;
                }
            }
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
    std::vector<qsizetype> shown;
    if (dedupe) {
        shown = boxes.inOrder();
    } else {
        shown.resize(size_t(n) + 1);
        std::iota(shown.begin(), shown.end(), qsizetype(0));
    }
    std::optional<BoxWriter> writer = BoxWriter::forPainter(painter, fill);
    std::vector<QPoint> centres;
    QList<QRectF> rects;
    for (size_t i = 0; i < shown.size(); ++i) {
        const Pixel centre = at(shown[i]);
        centres.emplace_back(centre.x, centre.y);
        if (i + 1 < shown.size() && shown[i + 1] / kBatch == shown[i] / kBatch)
            continue;
        if (writer) {
            writer->draw(painter, centres);
        } else {
            rects.clear();
            for (const QPoint& c : centres)
                rects.append(boxAt(c));
            painter.drawRects(rects.constData(), int(rects.size()));
            afterPainting();
        }
        centres.clear();
    }
    painter.restore();
}

} // namespace esp::graph
