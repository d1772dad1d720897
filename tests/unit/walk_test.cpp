#include "graph/walk.h"
#include "support/blobs.h"
#include "support/marks.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRect>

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
    struct Case {
        const char* letters;
        StepPrecision precision;
        float last;
    };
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
        ASSERT_EQ(walk.size(), qsizetype(strlen(c.letters)) + 1);
        EXPECT_EQ(walk.first(), 0.0f);
        EXPECT_EQ(walk.last(), c.last);
    }
    EXPECT_EQ(walkValues(QString(), StepPrecision::Double), QList<float>{0.0f});
    const QList<float> zigzag = walkValues(marks(QStringLiteral("oxx")), StepPrecision::Double);
    EXPECT_EQ(zigzag, (QList<float>{0.0f, 0.1f, 0.0f, -0.1f}));
}

TEST(Walk, RangeWidensOnlyBeyondAWholeStep) {
    const auto half = [](const char* letters, StepPrecision precision) {
        const QList<float> walk = walkValues(marks(QString::fromLatin1(letters)), precision);
        return plotHalfHeight(walk);
    };
    EXPECT_DOUBLE_EQ(half("", StepPrecision::Double), 1.1);
    EXPECT_DOUBLE_EQ(half("oooooooooo", StepPrecision::Single), 1.1);
    // 1.1000001 in single precision is still the walk at 1.1.
    EXPECT_DOUBLE_EQ(half("ooooooooooo", StepPrecision::Single), 1.1);
    EXPECT_NEAR(half("oooooooooooo", StepPrecision::Double), 1.3, 1e-6);
    EXPECT_NEAR(half("xxxxxxxxxxxxxxx", StepPrecision::Double), 1.6, 1e-6); // symmetric
}

// The plot area is 200 × 220 pixels: 10 pixels per step up or down, y = 0 on row 110. The image
// is wider so that the box of the last point shows whole.
QImage plotted(const QString& walkMarks, const QColor& fill, StepPrecision precision) {
    QImage image(220, 221, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawWalk(painter, QRectF(0, 0, 200, 220), walkValues(walkMarks, precision), fill);
    return image;
}

TEST(Walk, DrawsLinesAndFilledBoxes) {
    const QImage image = plotted(marks(QStringLiteral("ooxo")), kLoadedFill, StepPrecision::Double);
    const std::vector<Blob> boxes = blobs(image, kLoadedFill);
    ASSERT_EQ(boxes.size(), 5u);
    // The first point is at (0, 0): its box is cut by the left edge.
    EXPECT_EQ(boxes[0].bounds, QRect(0, 109, 2, 3)) << boxes[0].pixels;
    EXPECT_EQ(image.pixel(2, 110), QColor(Qt::black).rgb()); // its outline
    // Points every 50 pixels; inside 3 × 3, in a black outline.
    const std::vector<QPoint> centres{{50, 100}, {100, 90}, {150, 100}, {200, 90}};
    std::vector<QPoint> found;
    for (size_t i = 1; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].pixels, 9);
        found.push_back(boxes[i].bounds.center());
    }
    EXPECT_EQ(found, centres);
    EXPECT_EQ(image.pixel(25, 105), QColor(Qt::black).rgb()); // the line between the first two
    EXPECT_EQ(image.pixel(25, 110), QColor(Qt::white).rgb());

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
    QImage empty(10, 10, QImage::Format_RGB32);
    QPainter painter(&empty);
    drawWalk(painter, QRectF(0, 0, 10, 10), {}, kLoadedFill); // no points at all: still the origin
}

// Twelve hits in a row reach 1.2; the plot grows so that every box shows whole.
TEST(Walk, LongStreaksStayInsideThePlot) {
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

} // namespace
