// The rounded frame and the vertical gradient, read back pixel by pixel.
#include "ui/DrawHelpers.h"
#include "ui/ProgressPane.h"
#include "ui/core/ProgressModel.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Four distinct colours, so each pixel read back shows which layer painted it: the untouched
// canvas, the outer outline, the inner outline or the fill.
const QColor kBackground(10, 20, 30);
const QColor kOuter(200, 0, 0);
const QColor kInner(0, 200, 0);
const QColor kFill(255, 255, 255);

// The image is prefilled with kBackground, so any pixel the helper leaves alone reads back as that
// colour.
QImage Canvas(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBackground);
    return image;
}

TEST(DrawHelpersTest, RoundFrameOutlinesAndFills) {
    QImage image = Canvas(40, 20);
    {
        QPainter painter(&image);
        painter.setPen(Qt::blue);
        // QRect(5, 2, 30, 16) covers x 5..34 and y 2..17, because right() and bottom() are left +
        // width - 1 and top + height - 1; those are the outer edges checked below.
        DrawRoundFrame(painter, QRect(5, 2, 30, 16), kOuter, kInner, kFill);
        // The helper must leave the caller's pen as it found it; the blue pen set before the call
        // is still there.
        EXPECT_EQ(painter.pen().color(), QColor(Qt::blue));
    }
    EXPECT_EQ(image.pixelColor(20, 2), kOuter);  // top edge
    EXPECT_EQ(image.pixelColor(20, 17), kOuter); // bottom edge, the rectangle's last row
    EXPECT_EQ(image.pixelColor(5, 10), kOuter);
    EXPECT_EQ(image.pixelColor(34, 10), kOuter);
    // One pixel inside each outer edge is the inner colour, so the frame is two pixels thick
    // before the fill starts.
    EXPECT_EQ(image.pixelColor(20, 3), kInner);
    EXPECT_EQ(image.pixelColor(6, 10), kInner);
    EXPECT_EQ(image.pixelColor(20, 10), kFill);
    // The corner pixel of the rectangle stays untouched, which shows the corners are rounded off.
    EXPECT_EQ(image.pixelColor(5, 2), kBackground); // rounded corner
    // One pixel past the right and bottom edges stays background, so nothing is drawn outside the
    // rectangle.
    EXPECT_EQ(image.pixelColor(35, 10), kBackground);
    EXPECT_EQ(image.pixelColor(20, 18), kBackground);
}

TEST(DrawHelpersTest, TinyRectanglesDrawWithoutFailing) {
    // The sizes run from empty through one pixel and 2x2 to a one-row strip; each must draw
    // without failing and must not reach (5, 5), which lies outside all of them.
    for (const QRect& rect : {QRect(1, 1, 0, 0), QRect(1, 1, 1, 1), QRect(1, 1, 2, 2), QRect(1, 1, 3, 1)}) {
        QImage image = Canvas(6, 6);
        QPainter painter(&image);
        DrawRoundFrame(painter, rect, kOuter, kInner, kFill);
        // Painting is ended before the image is read back.
        painter.end();
        EXPECT_EQ(image.pixelColor(5, 5), kBackground);
    }
}

TEST(DrawHelpersTest, GradientRunsFromTopToBottomRow) {
    QImage image = Canvas(4, 12);
    {
        QPainter painter(&image);
        // The rectangle covers rows 1..10 only, so rows 0 and 11 must stay untouched.
        FillGradientV(painter, QColor(255, 255, 255), QColor(85, 255, 85), QRect(0, 1, 4, 10));
    }
    EXPECT_EQ(image.pixelColor(0, 0), kBackground);
    EXPECT_EQ(image.pixelColor(0, 11), kBackground);
    EXPECT_EQ(image.pixelColor(2, 1), QColor(255, 255, 255));
    // The last row must come within 2 of the end colour's red, not exactly on it.
    EXPECT_NEAR(image.pixelColor(2, 10).red(), 85, 2);
    EXPECT_EQ(image.pixelColor(2, 10).green(), 255);
    // Red may only fall from each row to the next, which is the top-to-bottom order of the
    // gradient; the row number is printed with any failure.
    for (int y = 2; y <= 10; ++y) {
        EXPECT_LE(image.pixelColor(1, y).red(), image.pixelColor(1, y - 1).red()) << y;
    }
}

TEST(DrawHelpersTest, ProgressPaneFramesItsBarInTwoColours) {
    // The pane reports 3 of 4 done, so the last quarter of the bar stays unfilled.
    CProgressPane pane([] { return ProgressFor(3, 4); });
    QPalette colours = pane.palette();
    // The Mid, Button and Base palette roles are set to the test colours, so the pixels show which
    // role drew the outer outline, the inner outline and the empty part.
    colours.setColor(QPalette::Mid, kOuter);
    colours.setColor(QPalette::Button, kInner);
    colours.setColor(QPalette::Base, kFill);
    pane.setPalette(colours);
    pane.resize(150, 22);
    const QImage image = pane.grab().toImage();
    // The frame stands 3 pixels in from the sides and 2 from the top.
    EXPECT_EQ(image.pixelColor(130, 2), kOuter);
    EXPECT_EQ(image.pixelColor(130, 3), kInner);
    EXPECT_EQ(image.pixelColor(3, 11), kOuter);
    EXPECT_EQ(image.pixelColor(4, 11), kInner);
    // x 130 lies past three quarters of the bar's width, in the part not yet done.
    EXPECT_EQ(image.pixelColor(130, 10), kFill) << "the quarter not done";
    EXPECT_EQ(image.pixelColor(10, 4).green(), 255) << "the bar starts two pixels inside";
    EXPECT_LT(image.pixelColor(10, 4).red(), 255);
}

} // namespace
