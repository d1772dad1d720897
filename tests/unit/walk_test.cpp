/*
 * Tests how a run's marks become a walk and a plot. walkValues starts at 0 and adds 0.1 for each
 * hit and subtracts 0.1 for each miss, summing in double or single precision. plotHalfHeight sets
 * the vertical range from that walk. WalkPoints maps the walk to whole pixels, and drawWalk draws
 * lines and filled boxes there. The drawings are rendered into white QImages, and blobs finds the
 * boxes by their fill colour. The last test draws every segment and box with a separate routine
 * and requires drawWalk to give the same pixels at several scales and offsets.
 */
#include "graph/walk.h"
#include "support/blobs.h"
#include "support/marks.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>

#include <random>
#include <span>
#include <vector>

using esp::graph::drawWalk;
using esp::graph::kLoadedFill;
using esp::graph::kOtherFileFill;
using esp::graph::plotHalfHeight;
using esp::graph::StepPrecision;
using esp::graph::walkValues;
using esp::test::Blob;
using esp::test::blobs;
using esp::test::marks;

namespace {

// Last points worked out independently with IEEE single rounding of each operation.
TEST(Walk, SumsInEachPrecision) {
    // One walk: its marks as letters, the precision to sum in, and the exact float expected at its
    // end.
    struct Case {
        const char* letters;
        StepPrecision precision;
        float last;
    };
    // Ten hits sum to exactly 1.0f in double but drift to 1.0000001f when each step is added in
    // single precision; misses drift by the same amount below zero.
    const Case cases[] = {
        {"oooooooooo", StepPrecision::Double, 1.0f},
        {"oooooooooo", StepPrecision::Single, 1.0000001192092896f},
        {"oooooooooooo", StepPrecision::Double, 1.2000000476837158f},
        {"oooooooooooo", StepPrecision::Single, 1.2000001668930054f},
        {"xxxxxxxxxxxx", StepPrecision::Double, -1.2000000476837158f},
        {"xxxxxxxxxxxx", StepPrecision::Single, -1.2000001668930054f},
        {"oxoooxxoooooxoo", StepPrecision::Double, 0.699999988079071f},
        {"oxoooxxoooooxoo", StepPrecision::Single, 0.7000000476837158f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        const QList<float> walk = walkValues(marks(QString::fromLatin1(c.letters)), c.precision);
        // One value for each mark, plus the starting zero.
        ASSERT_EQ(walk.size(), qsizetype(strlen(c.letters)) + 1);
        EXPECT_EQ(walk.first(), 0.0f);
        EXPECT_EQ(walk.last(), c.last);
    }
    // With no marks the walk is the origin alone.
    EXPECT_EQ(walkValues(QString(), StepPrecision::Double), QList<float>{0.0f});
    const QList<float> zigzag = walkValues(marks(QStringLiteral("oxx")), StepPrecision::Double);
    // A hit goes up one step and each miss goes down one: 0, 0.1, 0, -0.1.
    EXPECT_EQ(zigzag, (QList<float>{0.0f, 0.1f, 0.0f, -0.1f}));
}

TEST(Walk, RangeWidensOnlyBeyondAWholeStep) {
    const auto half = [](const char* letters, StepPrecision precision) {
        const QList<float> walk = walkValues(marks(QString::fromLatin1(letters)), precision);
        return plotHalfHeight(walk);
    };
    // The range is never narrower than 1.1, even for an empty walk.
    EXPECT_DOUBLE_EQ(half("", StepPrecision::Double), 1.1);
    EXPECT_DOUBLE_EQ(half("oooooooooo", StepPrecision::Single), 1.1);
    // 1.1000001 in single precision is still the walk at 1.1.
    EXPECT_DOUBLE_EQ(half("ooooooooooo", StepPrecision::Single), 1.1);
    // The half height is one step beyond the furthest point: a peak of 1.2 gives 1.3, and a trough
    // of -1.5 gives 1.6.
    EXPECT_NEAR(half("oooooooooooo", StepPrecision::Double), 1.3, 1e-6);
    EXPECT_NEAR(half("xxxxxxxxxxxxxxx", StepPrecision::Double), 1.6, 1e-6); // symmetric
}

// The plot area is 200 × 220 pixels: 10 pixels per step up or down, y = 0 on row 110. The image
// is wider so that the box of the last point shows whole.
QImage plotted(const QString& walkMarks, const QColor& fill, StepPrecision precision) {
    // 221 rows, so that row 220, where -1.1 falls, is inside the image.
    QImage image(220, 221, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawWalk(painter, QRectF(0, 0, 200, 220), walkValues(walkMarks, precision), fill);
    return image;
}

TEST(Walk, DrawsLinesAndFilledBoxes) {
    // The walk 0, 0.1, 0.2, 0.1, 0.2 over four steps: x advances 200 / 4 = 50 per point, and y =
    // (1.1 - v) × 100 gives rows 110, 100, 90, 100, 90.
    const QImage image = plotted(marks(QStringLiteral("ooxo")), kLoadedFill, StepPrecision::Double);
    const std::vector<Blob> boxes = blobs(image, kLoadedFill);
    // One box for each of the five points.
    ASSERT_EQ(boxes.size(), 5u);
    // The first point is at (0, 0): its box is cut by the left edge.
    EXPECT_EQ(boxes[0].bounds, QRect(0, 109, 2, 3)) << boxes[0].pixels;
    EXPECT_EQ(image.pixel(2, 110), QColor(Qt::black).rgb()); // its outline
    // Points every 50 pixels; inside 3 × 3, in a black outline.
    const std::vector<QPoint> centres{{50, 100}, {100, 90}, {150, 100}, {200, 90}};
    std::vector<QPoint> found;
    for (size_t i = 1; i < boxes.size(); ++i) {
        // A box that is not cut off fills 3 × 3 = 9 pixels.
        EXPECT_EQ(boxes[i].pixels, 9);
        found.push_back(boxes[i].bounds.center());
    }
    EXPECT_EQ(found, centres);
    // (25, 105) is halfway along the line from (0, 110) to (50, 100); (25, 110) lies below it and
    // stays white.
    EXPECT_EQ(image.pixel(25, 105), QColor(Qt::black).rgb()); // the line between the first two
    EXPECT_EQ(image.pixel(25, 110), QColor(Qt::white).rgb());

    // The boxes take only the fill they are given, whatever the precision.
    const QImage blue =
        plotted(marks(QStringLiteral("ooxo")), kOtherFileFill, StepPrecision::Single);
    EXPECT_EQ(blobs(blue, kOtherFileFill).size(), 5u);
    EXPECT_TRUE(blobs(blue, kLoadedFill).empty());
}

TEST(Walk, NoMarksShowsTheOriginAlone) {
    const QImage image = plotted(QString(), kLoadedFill, StepPrecision::Double);
    const std::vector<Blob> boxes = blobs(image, kLoadedFill);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].bounds, QRect(0, 109, 2, 3));
    // Nothing in this image is checked; drawWalk only has to accept a walk with no points.
    QImage empty(10, 10, QImage::Format_RGB32);
    QPainter painter(&empty);
    drawWalk(painter, QRectF(0, 0, 10, 10), {}, kLoadedFill); // no points at all: still the origin
}

// Twelve hits in a row reach 1.2; the plot grows so that every box shows whole.
TEST(Walk, LongStreaksStayInsideThePlot) {
    // Twelve steps reach ±1.2, so the half height becomes 1.3: the peak falls on row round(0.1 ×
    // 220 / 2.6) = 8, its fill on rows 7 to 9, where at 1.1 it would lie above the image.
    for (const char* letters : {"oooooooooooo", "xxxxxxxxxxxx"}) {
        SCOPED_TRACE(letters);
        const QImage image =
            plotted(marks(QString::fromLatin1(letters)), kLoadedFill, StepPrecision::Double);
        const std::vector<Blob> boxes = blobs(image, kLoadedFill);
        ASSERT_EQ(boxes.size(), 13u);
        for (size_t i = 1; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].pixels, 9);
            EXPECT_GT(boxes[i].bounds.top(), 1);
            EXPECT_LT(boxes[i].bounds.bottom(), 218);
        }
    }
}

// Points fall where std::round() puts them, halves away from zero included.
TEST(Walk, PointsRoundAsTheLibraryDoes) {
    // Eight marks, nine points: x is divided by eight steps.
    const QList<float> walk = walkValues(marks(QStringLiteral("oxxoooxo")), StepPrecision::Double);
    // The areas include negative and fractional corners, a huge width, and widths under a pixel,
    // where many points share one column.
    for (const QRectF& area :
         {QRectF(0, 0, 381, 253), QRectF(-10.5, -3.25, 4, 11), QRectF(0.5, 0.5, 8, 2.2),
          QRectF(-100, -100, 1e6, 3), QRectF(-3, 0, 2.5, 1), QRectF(7, 0, 0.3, 1)}) {
        const esp::graph::WalkPoints points(area, walk);
        const double half = plotHalfHeight(walk);
        for (qsizetype k = 0; k < walk.size(); ++k) {
            qsizetype next = k + 1;
            // next is the first later point in another column, or the walk's size when none is;
            // nextColumn must agree.
            while (next < walk.size() && points.x(next) == points.x(k))
                ++next;
            EXPECT_EQ(points.nextColumn(k), next);
            EXPECT_EQ(points.x(k), int(std::round(area.left() + double(k) * area.width() / 8)));
            EXPECT_EQ(points.y(k),
                      int(std::round(area.top() + (half - walk[k]) * area.height() / (2 * half))));
        }
    }
}

// The drawing as it was first written: every segment and every box. The folded drawing must
// give exactly its pixels.
void drawEveryPoint(QPainter& painter, const QRectF& area, std::span<const float> walk,
                    const QColor& fill) {
    // n counts steps, one less than the points.
    const qsizetype n = static_cast<qsizetype>(walk.size()) - 1;
    const double half = plotHalfHeight(walk);
    // With a single point n is 0; dividing by 1 puts that point at the left edge.
    const double xScale = area.width() / (n > 0 ? n : 1);
    const double yScale = area.height() / (2 * half);
    const auto at = [&](qsizetype k) {
        return QPointF(std::round(area.left() + k * xScale),
                       std::round(area.top() + (half - walk[size_t(k)]) * yScale));
    };
    painter.save();
    // Without antialiasing each pixel is either drawn or left alone, which lets the comparison ask
    // for exact equality.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    constexpr qsizetype kBatch = 4096; // lines and boxes went to Qt in batches this long
    QList<QPointF> points;
    // Each batch runs from first to first + kBatch inclusive, so consecutive polylines share their
    // end point and the line has no gap; with n = 0 no line is drawn.
    for (qsizetype first = 0; first < n; first += kBatch) {
        points.clear();
        for (qsizetype k = first; k <= std::min(first + kBatch, n); ++k)
            points.append(at(k));
        painter.drawPolyline(points.constData(), int(points.size()));
    }
    painter.setBrush(fill);
    QList<QRectF> boxes;
    for (qsizetype first = 0; first <= n; first += kBatch) {
        boxes.clear();
        // Box batches do not overlap, so each point's box is drawn once.
        for (qsizetype k = first; k <= std::min(first + kBatch - 1, n); ++k)
            boxes.append(QRectF(at(k).x() - 2, at(k).y() - 2, 4, 4));
        painter.drawRects(boxes.constData(), int(boxes.size()));
    }
    painter.restore();
}

QString randomMarks(int count, unsigned seed) {
    // A fixed seed gives the same walk on every run; the low bit of each draw picks hit or miss.
    std::mt19937 random(seed);
    QString letters;
    for (int i = 0; i < count; ++i)
        letters += random() & 1 ? u'o' : u'x';
    return marks(letters);
}

// Pixel for pixel the same as drawing every point: the picture box at 96 dpi, and printouts
// drawn through a scaled painter at a printer's resolution.
TEST(Walk, FoldedDrawingIsPixelIdentical) {
    struct Walk {
        const char* name;
        QString marks;
    };
    QString streaks;
    // 300 runs of one to seven equal marks, alternating in direction, built directly from the two
    // mark characters; about 1200 points in 381 pixels, so several points share each column.
    for (int i = 0; i < 300; ++i)
        streaks += QString(i % 7 + 1, i % 2 ? QChar(0x25CB) : QChar(0xD7));
    const Walk walks[] = {
        {"none", QString()},
        {"one", marks(QStringLiteral("o"))},
        {"a few", marks(QStringLiteral("ooxoxxxo"))},
        {"380", randomMarks(380, 1)},
        {"1000", randomMarks(1000, 2)},
        {"5000 hits", QString(5000, QChar(0x25CB))},
        {"streaks", streaks},
        {"9000", randomMarks(9000, 3)},
        {"100000", randomMarks(100'000, 4)},
    };
    struct Device {
        const char* name;
        qreal scale;
        QPointF offset;
    };
    // A scale and an offset stand for the transform a printer's or a page's painter would apply.
    const Device devices[] = {
        {"screen", 1, {0, 0}},
        {"printer 600 dpi", 6.25, {0, 0}},
        {"printout on a page", 2.37, {31.5, 12.25}},
        {"shrunk", 0.6, {3, 3}},
    };
    const QRectF area(0, 0, 381, 253); // the picture box, inside its frame
    for (const Device& device : devices) {
        // The area plus 4 pixels, since boxes reach 2 pixels beyond its edges, scaled, and then
        // widened by the offset.
        const QSize size = (QSizeF(area.width() + 4, area.height() + 4) * device.scale +
                            QSizeF(device.offset.x(), device.offset.y()))
                               .toSize();
        for (const Walk& w : walks) {
            if (device.scale > 3 && w.marks.size() > 10'000)
                continue; // drawing every point at this size takes seconds
            SCOPED_TRACE(std::string(device.name) + ", " + w.name);
            const QList<float> walk = walkValues(w.marks, StepPrecision::Double);
            QImage expected(size, QImage::Format_RGB32);
            expected.fill(Qt::white);
            // Both images start from the same white picture.
            QImage actual = expected;
            for (QImage* image : {&expected, &actual}) {
                QPainter painter(image);
                painter.translate(device.offset);
                painter.scale(device.scale, device.scale);
                if (image == &expected)
                    drawEveryPoint(painter, area, walk, kLoadedFill);
                else
                    drawWalk(painter, area, walk, kLoadedFill);
            }
            int differing = 0;
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x)
                    differing += expected.pixel(x, y) != actual.pixel(x, y);
            }
            // Every pixel must match the drawing of every point.
            EXPECT_EQ(differing, 0);
        }
    }
}

} // namespace
