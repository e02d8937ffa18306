/*
 * Checks the skinned controls by what they actually draw: widgets are grabbed to ARGB images and
 * compared with the pictures fetched from the process-wide resource manager. Difference gives a
 * mean distance per channel, ShownIcon uses it to pick which candidate icon a button shows, and
 * HasOrange detects a coloured icon that has not been greyed. ButtonStyleTest shows a 32 x 32
 * button on a parent filled with the pane colour and drives it with mouse events; the other tests
 * build their widgets directly after App() makes sure the application exists.
 */
#include "controls/bitmap_button.h"
#include "controls/button_style.h"
#include "controls/memory_dc.h"
#include "controls/picture.h"
#include "controls/resource_manager.h"
#include "controls/skin_drawing.h"
#include "controls_test_support.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using namespace velorina;
using controls_test::App;
using controls_test::Grab;
using controls_test::IsOrange;

namespace {

// Mean difference per channel between two images of the same size.
double Difference(const QImage& a, const QImage& b)
{
    // Both are converted so that pixel() returns comparable 32-bit values whatever the source
    // format.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // Images of different sizes get the largest double, so they never beat a real candidate in
    // ShownIcon.
    if (x.size() != y.size()) {
        return std::numeric_limits<double>::max();
    }
    double sum = 0;
    for (int j = 0; j < x.height(); ++j) {
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j);
            const QRgb q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    // Four channels per pixel, so the result runs from 0 for identical images to 255.
    return sum / (x.width() * x.height() * 4.0);
}

// The icon (of the candidates) that the button shows at offset, over its parent's background
// colour; 0 when none matches.
int ShownIcon(QWidget& button, const QList<int>& candidates, QPoint offset = {0, 0})
{
    // The compared square drops the last row and column; with an offset of (1, 1) it is 30 x 30,
    // so the pixels past the button's edge that QImage::copy fills in are never compared.
    const QRect compared(0, 0, 31 - offset.x(), 31 - offset.y());
    const QImage shown = Grab(button).copy(QRect(offset, QSize(32, 32))).copy(compared);
    int best = 0;
    double bestDifference = std::numeric_limits<double>::max();
    for (const int n : candidates) {
        QImage icon(32, 32, QImage::Format_ARGB32);
        // Each candidate is drawn over the pane colour, as the button shows it, so transparent
        // corners compare equal to the parent's fill.
        icon.fill(skin::kPaneBackground);
        QPainter p(&icon);
        p.drawPixmap(0, 0, ResourceManager::Instance().GetIcon(n).pixmap(QSize(32, 32), 1.0));
        p.end();
        const double d = Difference(shown, icon.copy(compared));
        if (d < bestDifference) {
            bestDifference = d;
            best = n;
        }
    }
    // A mean below 8 per channel counts as a match; otherwise 0, which is not among the icon
    // numbers these tests use.
    return bestDifference < 8 ? best : 0;
}

bool HasOrange(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only orange pixels that are mostly opaque count, so transparent pixels that happen
            // to hold orange values are ignored.
            if (IsOrange(image.pixelColor(x, y)) && image.pixelColor(x, y).alpha() > 128) {
                return true;
            }
        }
    }
    return false;
}

// --- CButtonStyle ---

class ButtonStyleTest : public controls_test::WidgetTest
{
protected:
    // The parent is filled with the pane colour, the same colour ShownIcon paints under each
    // candidate icon.
    void SetUp() override
    {
        parent.resize(200, 100);
        QPalette colours = parent.palette();
        colours.setColor(QPalette::Window, skin::kPaneBackground);
        parent.setPalette(colours);
        parent.setAutoFillBackground(true);
        button.setGeometry(40, 20, 32, 32);
        button.SetIcons(194, 195, 196); // the main window's open button
        parent.show();
        // Waits until the window is exposed before any grab or mouse event.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    QWidget parent;
    // Declared after parent, so it is destroyed first and leaves the parent before the parent
    // deletes its children.
    CButtonStyle button{&parent};
    const QList<int> openIcons{194, 195, 196};
};

// SetIcons takes normal, pressed and hover in that order, so the states show 194, 195 and 196; a
// release over the button emits one click and returns to hover.
TEST_F(ButtonStyleTest, ShowsHoverPressedAndNormalIconsAsTheMouseComesPressesAndLeaves)
{
    EXPECT_EQ(button.CurrentState(), CButtonStyle::Normal);
    EXPECT_EQ(ShownIcon(button, openIcons), 194);

    QTest::mouseMove(&button, QPoint(10, 10));
    EXPECT_EQ(button.CurrentState(), CButtonStyle::Hover);
    EXPECT_EQ(ShownIcon(button, openIcons), 196);

    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(button.CurrentState(), CButtonStyle::Pressed);
    // Held down, the pressed icon sits one pixel right and down.
    EXPECT_EQ(ShownIcon(button, openIcons, QPoint(1, 1)), 195);

    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_EQ(button.CurrentState(), CButtonStyle::Hover);
    EXPECT_EQ(ShownIcon(button, openIcons), 196);

    // The Leave event is sent directly to end the hover state.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.CurrentState(), CButtonStyle::Normal);
    EXPECT_EQ(ShownIcon(button, openIcons), 194);

    // Coming back shows the hover icon again.
    QTest::mouseMove(&button, QPoint(12, 12));
    EXPECT_EQ(ShownIcon(button, openIcons), 196);
}

// A double-click event sent on its own puts the button in the pressed state; the release
// afterwards lets it go.
TEST_F(ButtonStyleTest, ADoubleClickActsAsAPress)
{
    QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(10, 10),
                      button.mapToGlobal(QPointF(10, 10)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&button, &press);
    EXPECT_EQ(button.CurrentState(), CButtonStyle::Pressed);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
}

TEST_F(ButtonStyleTest, DisabledLooks)
{
    // A disabled transport button is given its grey icon for all three states: shown as drawn.
    button.SetIcons(226, 226, 226);
    button.setEnabled(false);
    // Among the four transport icons the grab matches 226 itself, so nothing was drawn over the
    // grey icon.
    EXPECT_EQ(ShownIcon(button, {224, 225, 226, 227}), 226);
    // A coloured icon on a disabled button is greyed.
    button.SetIcons(358, 358, 358);
    // Icon 358 holds orange, so when no orange is left in the grab, the button has greyed it;
    // enabling brings the orange back.
    EXPECT_TRUE(
        HasOrange(ResourceManager::Instance().GetIcon(358).pixmap(QSize(32, 32), 1.0).toImage()));
    EXPECT_FALSE(HasOrange(Grab(button)));
    button.setEnabled(true);
    EXPECT_TRUE(HasOrange(Grab(button)));
}

TEST_F(ButtonStyleTest, BackgroundIsCutFromTheParentsBitmap)
{
    // The corners of a round icon are transparent, so the background shows there.
    button.SetIcons(224, 225, 227);
    struct Case
    {
        int bitmap;
        QPoint source; // where the button's top-left pixel comes from in the bitmap
    };
    // 107: the block at (3, 8); others: the 50 x 20 block at the button's place, stretched.
    for (const Case c : {Case{107, {3, 8}}, Case{152, {40, 20}}}) {
        SCOPED_TRACE(c.bitmap);
        // A new background bitmap changes what shows through the transparent corners; the grab's
        // pixel (0, 0) must be within 4 per channel of the bitmap pixel at source, which for 152
        // is the button's own place (40, 20).
        button.SetBackground(c.bitmap);
        const QImage background = ResourceManager::Instance().GetBitmap(c.bitmap, 1.0).toImage();
        const QColor shown = Grab(button).pixelColor(0, 0);
        EXPECT_TRUE(controls_test::Near(shown, background.pixelColor(c.source), 4))
            << shown.name().toStdString() << " vs "
            << background.pixelColor(c.source).name().toStdString();
    }
}

// --- CMyBitmapButton ---

TEST(BitmapButton, ShowsTheBitmapOfItsState)
{
    // App() aborts the run if main() made no QApplication, before any widget is built.
    App();
    QWidget parent;
    CMyBitmapButton button(&parent);
    // The list pane's Event filter, checked: 140 normal, selected and focus; 142 disabled.
    ASSERT_TRUE(button.LoadBitmaps(140, 140, 140, 142));
    // SizeToContent gives the button the size of its normal bitmap, 43 x 23 for 140.
    button.SizeToContent();
    EXPECT_EQ(button.size(), QSize(43, 23));
    const auto bitmap = [](int n) {
        return ResourceManager::Instance().GetBitmap(n).toImage();
    };
    // CurrentPicture gives the bitmap for the present state without painting, so states are
    // checked without a grab.
    EXPECT_EQ(button.CurrentPicture().toImage(), bitmap(140));
    button.setEnabled(false);
    EXPECT_EQ(button.CurrentPicture().toImage(), bitmap(142));
    button.setEnabled(true);

    // The mute button: normal 183, held down 184, no focus or disabled bitmap.
    ASSERT_TRUE(button.LoadBitmaps(183, 184));
    parent.show();
    button.setFocus();
    // With no focus or disabled bitmap given, focus here and disabled below both fall back to the
    // normal bitmap 183.
    EXPECT_EQ(button.CurrentPicture().toImage(), bitmap(183));
    button.setDown(true);
    EXPECT_EQ(button.CurrentPicture().toImage(), bitmap(184));
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_EQ(button.CurrentPicture().toImage(), bitmap(183));
}

TEST(BitmapButton, LoadingFailsWithoutTheNormalOrARequestedDisabledBitmap)
{
    App();
    CMyBitmapButton button;
    // A normal number that is not held fails the load, and so does a requested disabled number
    // that is not held, even when the normal one is found.
    EXPECT_FALSE(button.LoadBitmaps(9100));
    EXPECT_FALSE(button.LoadBitmaps(128, 128, 128, 9101));
    EXPECT_TRUE(button.LoadBitmaps(128, 0, 9102, 0)); // a missing focus bitmap is no failure
    button.resize(43, 23);
    // After a load with a missing focus bitmap the button still draws at its size.
    EXPECT_FALSE(Grab(button).isNull());
}

// The caption's shade depends on the bitmap: on 140 the darkest grey in the scanned area (x 8 to
// 34, y 8 to 15) must be below 80, on 139 the lightest above 150.
TEST(BitmapButton, CaptionIsDarkOnACheckedPictureAndLightOnAPlainOne)
{
    App();
    CMyBitmapButton button;
    button.setText(QStringLiteral("Event"));
    const auto extremes = [&](int bitmap) {
        // Each call loads anew on the same button, replacing the previous bitmaps.
        button.LoadBitmaps(bitmap);
        button.SizeToContent();
        const QImage image = Grab(button);
        int darkest = 255;
        int lightest = 0;
        for (int x = 8; x < 35; ++x) {
            for (int y = 8; y < 16; ++y) {
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
                lightest = std::max(lightest, qGray(image.pixel(x, y)));
            }
        }
        return std::pair(darkest, lightest);
    };
    EXPECT_LT(extremes(140).first, 80);   // dark letters on orange
    EXPECT_GT(extremes(139).second, 150); // light letters on grey
}

// --- CPicture ---

TEST(Picture, LeavesOutItsTransparentColour)
{
    App();
    QPixmap source(4, 2);
    // Magenta fills the picture, then its left 2 x 2 is painted green, so one picture holds both
    // colours.
    source.fill(Qt::magenta);
    {
        QPainter p(&source);
        p.fillRect(0, 0, 2, 2, QColor(10, 200, 30));
    }
    CPicture picture;
    picture.SetPicture(source);
    picture.resize(4, 2);
    // Before a transparent colour is set, magenta is drawn like any other colour.
    EXPECT_EQ(Grab(picture).pixelColor(3, 0), QColor(Qt::magenta));
    picture.SetTransparentColor(Qt::magenta);
    const QImage shown = Grab(picture);
    EXPECT_NE(shown.pixelColor(3, 0), QColor(Qt::magenta)); // the window shows through
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(10, 200, 30));
}

TEST(Picture, ShowsABitmapOfTheLibraryAtItsOwnSize)
{
    App();
    CPicture legend;
    // SetBitmap sets the size hint to the bitmap's size, 280 x 21 for 278; a number that is not
    // held returns false and leaves the picture null.
    ASSERT_TRUE(legend.SetBitmap(278));
    EXPECT_EQ(legend.sizeHint(), QSize(280, 21));
    EXPECT_FALSE(legend.SetBitmap(9200));
    EXPECT_TRUE(legend.Picture().isNull());
}

// --- CMemoryDC ---

TEST(MemoryDC, DrawsOffScreenAndCopiesToTheTargetWhenDone)
{
    App();
    QImage target(40, 30, QImage::Format_ARGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    {
        // Drawing goes to an off-screen buffer for this rectangle, in the target's coordinates,
        // and reaches the target only when the object is destroyed, here at the end of the scope,
        // before painter.end().
        CMemoryDC memory(painter, QRect(10, 5, 20, 20));
        memory->fillRect(QRect(10, 5, 20, 20), Qt::blue); // the target's coordinates
        memory->fillRect(QRect(0, 0, 40, 30), Qt::red);   // clipped to the rectangle
        EXPECT_EQ(target.pixelColor(15, 10), QColor(Qt::white)) << "not copied yet";
    }
    painter.end();
    // The red fill covers exactly the rectangle from (10, 5) to (29, 24): columns 9 and 30 stay
    // white.
    EXPECT_EQ(target.pixelColor(15, 10), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(29, 24), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(9, 10), QColor(Qt::white));
    EXPECT_EQ(target.pixelColor(30, 10), QColor(Qt::white));

    QImage second(10, 10, QImage::Format_ARGB32);
    second.fill(Qt::white);
    QPainter p2(&second);
    {
        // CMemDCC also draws off-screen and is clipped to its 5 x 5 rectangle, so (7, 7) stays
        // white after the 10 x 10 green fill.
        CMemDCC memory(p2, QRect(0, 0, 5, 5));
        EXPECT_TRUE(memory.IsOffScreen());
        memory->fillRect(QRect(0, 0, 10, 10), Qt::green);
    }
    p2.end();
    EXPECT_EQ(second.pixelColor(2, 2), QColor(Qt::green));
    EXPECT_EQ(second.pixelColor(7, 7), QColor(Qt::white));
}

} // namespace
