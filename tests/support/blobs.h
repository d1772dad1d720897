/*
 * Finds each 4-connected area of pixels exactly matching one colour by flood fill, recording each
 * area's bounding box and pixel count. The areas are returned sorted by their left edge.
 */
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <vector>

namespace esp::test {

// A connected area of one colour in an image.
struct Blob {
    QRect bounds;
    int pixels = 0;
};

// The connected areas of exactly `colour`, from left to right: the boxes of a plotted walk.
inline std::vector<Blob> blobs(const QImage& image, const QColor& colour) {
    const QRgb wanted = colour.rgb();
    const int width = image.width();
    // One flag per pixel, row by row, so no pixel is counted in more than one blob.
    std::vector<bool> seen(size_t(width) * size_t(image.height()));
    const auto fresh = [&](QPoint p) {
        const size_t at = size_t(p.y()) * size_t(width) + size_t(p.x());
        // A pixel is marked as seen when it is tested, so it is pushed at most once.
        if (seen[at] || image.pixel(p) != wanted)
            return false;
        seen[at] = true;
        return true;
    };
    std::vector<Blob> found;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            if (!fresh(QPoint(x, y)))
                continue;
            Blob blob;
            std::vector<QPoint> stack{{x, y}};
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++blob.pixels;
                // The blob's bounds start as a null rectangle, and Qt's union with a null
                // rectangle yields the other one.
                blob.bounds |= QRect(p, QSize(1, 1));
                // Only four neighbours are checked, so pixels that touch only at a corner form
                // separate blobs.
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    if (image.rect().contains(p + d) && fresh(p + d))
                        stack.push_back(p + d);
                }
            }
            found.push_back(blob);
        }
    }
    // std::sort is not stable, so blobs sharing a left edge may come in either order.
    std::sort(found.begin(), found.end(),
              [](const Blob& a, const Blob& b) { return a.bounds.left() < b.bounds.left(); });
    return found;
}

} // namespace esp::test
