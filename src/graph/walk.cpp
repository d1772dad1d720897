#include "graph/walk.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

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

void drawWalk(QPainter& painter, const QRectF& area, std::span<const float> walk,
              const QColor& fill) {
    static const float kOrigin = 0;
    if (walk.empty())
        walk = std::span<const float>(&kOrigin, 1);
    const qsizetype n = static_cast<qsizetype>(walk.size()) - 1;
    const double half = plotHalfHeight(walk);
    const double xScale = area.width() / (n > 0 ? n : 1);
    const double yScale = area.height() / (2 * half);
    // Points sit on whole pixels, as on any pixel surface, so every box looks the same.
    const auto at = [&](qsizetype k) {
        return QPointF(std::round(area.left() + k * xScale),
                       std::round(area.top() + (half - walk[k]) * yScale));
    };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));

    // All lines first, then all boxes, so every box shows whole over the lines near it.
    QList<QPointF> points;
    points.reserve(std::min(n + 1, kBatch + 1));
    for (qsizetype first = 0; first < n; first += kBatch) {
        points.clear();
        const qsizetype last = std::min(first + kBatch, n);
        for (qsizetype k = first; k <= last; ++k)
            points.append(at(k));
        painter.drawPolyline(points.constData(), points.size());
    }

    painter.setBrush(fill);
    QList<QRectF> boxes;
    boxes.reserve(std::min(n + 1, kBatch));
    for (qsizetype first = 0; first <= n; first += kBatch) {
        boxes.clear();
        const qsizetype last = std::min(first + kBatch - 1, n);
        for (qsizetype k = first; k <= last; ++k) {
            const QPointF centre = at(k);
            boxes.append(QRectF(centre.x() - kBoxHalfSize, centre.y() - kBoxHalfSize,
                                2 * kBoxHalfSize, 2 * kBoxHalfSize));
        }
        painter.drawRects(boxes.constData(), boxes.size());
    }
    painter.restore();
}

} // namespace esp::graph
