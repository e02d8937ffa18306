/*
 * Exercises two skinned slider controls through real Qt input: a CBitmapSlider set up as the
 * player pane's volume control or with a thumb and margins, and a CMySliderControl set up as the
 * position bar. Each test sends QTest mouse, key or wheel events to a shown widget, then checks
 * the resulting position, the signals emitted and, through Grab and IsOrange, the colours actually
 * painted. The bitmap slider emits moving while its position changes and moved when the
 * interaction ends. The bar emits moved for each change and released at the end. Both fixtures
 * call App() first so the application exists before any widget is set up or shown.
 */
#include "controls/bitmap_slider.h"
#include "controls/control_ids.h"
#include "controls/enhanced_slider.h"
#include "controls/resource_manager.h"
#include "controls_test_support.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace velorina;
using controls_test::App;
using controls_test::Grab;
using controls_test::IsOrange;

namespace {

// Builds a point whose x runs along the slider and whose y crosses it; the default y of 10 lies
// inside the 21-pixel height of the volume channel.
QPoint At(int along, int across = 10)
{
    return QPoint(along, across);
}

// The volume control as the player pane sets it up: channel 186 with active channel 185, both
// transparent, over the pane's background 107; range 0..100, position 30.
class VolumeSliderTest : public controls_test::WidgetTest
{
protected:
    void SetUp() override
    {
        App();
        SetControlId(&slider, ids::player_pane::kVolume);
        // Loads the channel bitmaps with transparency; the 70 x 21 size checked below comes from
        // this call, not from a resize.
        ASSERT_TRUE(slider.SetBitmapChannel(186, 185, true));
        slider.SetParentBackground(107);
        slider.SetRange(0, 100);
        slider.SetPos(30);
        slider.show();
    }

    CBitmapSlider slider;
    QSignalSpy moving{&slider, &CBitmapSlider::moving};
    QSignalSpy moved{&slider, &CBitmapSlider::moved};
};

TEST_F(VolumeSliderTest, TakesTheSizeOfItsChannel)
{
    EXPECT_EQ(slider.size(), QSize(70, 21));
}

TEST_F(VolumeSliderTest, AClickFarFromTheThumbJumpsThereThenReportsTheRelease)
{
    // pixel x of a 70-pixel channel without thumb or margins: trunc(x / 70 * 100)
    struct Case
    {
        int x;
        int pos;
    };
    // Worked values: x 35 gives 35 / 70 * 100 = 50, x 7 gives 10, and x 69 gives 98.57, which
    // truncates to 98.
    for (const Case c : {Case{0, 0}, Case{35, 50}, Case{7, 10}, Case{69, 98}, Case{56, 80}}) {
        SCOPED_TRACE(c.x);
        // The starting position always differs from the expected one, so the press changes the
        // position and emits moving exactly once.
        slider.SetPos(c.x == 56 ? 30 : 90); // somewhere else
        moving.clear();
        moved.clear();
        QTest::mousePress(&slider, Qt::LeftButton, {}, At(c.x));
        EXPECT_EQ(slider.GetPos(), c.pos);
        ASSERT_EQ(moving.size(), 1);
        EXPECT_EQ(moving[0][0].toInt(), c.pos);
        EXPECT_TRUE(moved.isEmpty());
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, At(c.x));
        ASSERT_EQ(moved.size(), 1);
        EXPECT_EQ(moved[0][0].toInt(), c.pos);
    }
}

TEST_F(VolumeSliderTest, DraggingPastEitherEndStopsAtTheEnd)
{
    QTest::mousePress(&slider, Qt::LeftButton, {}, At(21));
    // Pixel 200 lies well past the 70-pixel channel, so the position clamps to 100; likewise -50
    // clamps to 0.
    QTest::mouseMove(&slider, At(200));
    EXPECT_EQ(slider.GetPos(), 100);
    QTest::mouseMove(&slider, At(-50));
    EXPECT_EQ(slider.GetPos(), 0);
    // The position already sits at 0, so any further move left changes nothing, and no moving
    // signal may be added.
    QTest::mouseMove(&slider, At(-80)); // no change, no report
    const auto reports = moving.size();
    QTest::mouseMove(&slider, At(-90));
    EXPECT_EQ(moving.size(), reports);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, At(-90));
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0][0].toInt(), 0);
}

TEST_F(VolumeSliderTest, AClickOnTheCurrentPlaceChangesNothingButTheReleaseIsReported)
{
    // Pos2Pixel(30) maps 30 of 100 onto the 70-pixel channel, giving pixel 21, where the thumb
    // already is.
    QTest::mousePress(&slider, Qt::LeftButton, {}, At(slider.Pos2Pixel(30)));
    EXPECT_EQ(slider.GetPos(), 30);
    EXPECT_TRUE(moving.isEmpty());
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, At(slider.Pos2Pixel(30)));
    EXPECT_EQ(moved.size(), 1);
}

TEST_F(VolumeSliderTest, KeysReportWithoutMovingAndTheWheelDoesNothing)
{
    // Key_A is included to show that any key, not only a navigation key, produces one moved report
    // without changing the position.
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Up, Qt::Key_End, Qt::Key_A}) {
        QTest::keyClick(&slider, key);
    }
    EXPECT_EQ(slider.GetPos(), 30);
    EXPECT_EQ(moved.size(), 4);
    EXPECT_TRUE(moving.isEmpty());
    // An angle delta of 120 is one standard notch of vertical wheel movement.
    QWheelEvent wheel(QPointF(30, 10), slider.mapToGlobal(QPointF(30, 10)), {}, {0, 120},
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &wheel);
    EXPECT_EQ(slider.GetPos(), 30);
}

TEST_F(VolumeSliderTest, ADisabledSliderIgnoresTheMouse)
{
    // When disabled, a full click must produce neither a position change nor either signal.
    slider.Enable(false);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, At(60));
    EXPECT_EQ(slider.GetPos(), 30);
    EXPECT_TRUE(moving.isEmpty());
    EXPECT_TRUE(moved.isEmpty());
}

TEST_F(VolumeSliderTest, ThePartLeftOfThePositionIsDrawnActive)
{
    // Position 50 of 100 across 70 pixels puts the boundary at pixel 35.
    slider.SetPos(50); // pixel 35
    const QImage image = Grab(slider);
    // The tallest bars of each half (bars every 5 pixels from x = 2, 3 wide; bottom at y 17).
    EXPECT_TRUE(IsOrange(image.pixelColor(28, 16)));
    EXPECT_FALSE(IsOrange(image.pixelColor(48, 16)));
    EXPECT_FALSE(IsOrange(image.pixelColor(63, 16)));
}

// A slider with a thumb and margins, to check the grab offset and the formulas' ends.
TEST(BitmapSliderThumb, GrabbingTheThumbOffCentreKeepsItUnderTheMouse)
{
    App();
    CBitmapSlider slider;
    slider.resize(101, 21);
    // The thumb is 11 pixels wide, so half of it is 5 pixels when the travel is worked out.
    ASSERT_TRUE(slider.SetBitmapThumb(171, 172, true)); // 11 x 19
    slider.SetMargin(5, 1, 5, 1);
    slider.SetRange(0, 80); // 80 pixels of travel, one position each
    slider.SetPos(0);
    slider.show();
    // Pixels of the thumb centre run from margin + half thumb to width - margin - half thumb.
    EXPECT_EQ(slider.Pos2Pixel(0), 10);
    // Worked values: the margin of 5 plus half the thumb gives 10, and 101 - 5 - 5 - 1 (integer
    // centre) gives 90, so 80 pixels of travel map onto 80 positions.
    EXPECT_EQ(slider.Pos2Pixel(80), 90);
    EXPECT_EQ(slider.Pixel2Pos(10), 0);
    EXPECT_EQ(slider.Pixel2Pos(90), 80);

    slider.SetPos(40); // centre at 50
    // The thumb spans 45..55 around its centre at 50, so a press at 53 grabs it instead of
    // jumping; the 3-pixel offset is then kept while dragging.
    QTest::mousePress(&slider, Qt::LeftButton, {}, At(53));
    EXPECT_EQ(slider.GetPos(), 40); // grabbed 3 pixels right of the centre: nothing moves
    QTest::mouseMove(&slider, At(63));
    // A move to 63 minus the kept offset of 3 puts the centre at 60, which is position 50.
    EXPECT_EQ(slider.Pos2Pixel(slider.GetPos()), 60);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, At(63));

    // A click beside the thumb centres it on the mouse.
    QTest::mousePress(&slider, Qt::LeftButton, {}, At(20));
    EXPECT_EQ(slider.Pos2Pixel(slider.GetPos()), 20);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, At(20));
}

// --- CMySliderControl ---

class PositionBarTest : public controls_test::WidgetTest
{
protected:
    void SetUp() override
    {
        App();
        SetControlId(&bar, ids::player_pane::kPositionSlider);
        // With a width of 216, the bar's channel runs from pixel 8 to 208, so 10000 positions are
        // spread over 200 pixels.
        bar.resize(216, 25); // channel from 8 to 208: 200 pixels
        bar.SetRange(0, 10000);
        bar.setPageStep(100);
        bar.show();
    }

    // What the bar reported, in order: ('m', position) moved, ('r', position) released.
    QList<std::pair<char, int>> Reports() const { return reports_; }
    void Forget() { reports_.clear(); }

    CMySliderControl bar;

private:
    QList<std::pair<char, int>> reports_;
    // Members are built in declaration order: bar and reports_ already exist when these
    // connections are made, so every signal from SetUp onwards is logged.
    QMetaObject::Connection movedLog_ =
        QObject::connect(&bar, &CEnhancedSliderCtrl::moved, [this](int p) {
            reports_.append({'m', p});
        });
    QMetaObject::Connection releasedLog_ =
        QObject::connect(&bar, &CEnhancedSliderCtrl::released, [this](int p) {
            reports_.append({'r', p});
        });
};

TEST_F(PositionBarTest, AClickSetsTheNearestPositionAndReportsTrackThenEnd)
{
    struct Case
    {
        int x;
        int pos;
    };
    // min + 0.5 + f * (max - min), f = (x - 8) / 200, truncated; outside the channel: the ends
    for (const Case c : {Case{108, 5000}, Case{8, 0}, Case{208, 10000}, Case{9, 50},
                         Case{107, 4950}, Case{0, 0}, Case{215, 10000}}) {
        SCOPED_TRACE(c.x);
        // No case expects 2500, so each case starts from 2500 and its press always changes the
        // position.
        bar.SetPos(c.pos == 2500 ? 0 : 2500);
        Forget();
        QTest::mousePress(&bar, Qt::LeftButton, {}, At(c.x, 12));
        EXPECT_EQ(bar.GetPos(), c.pos);
        EXPECT_EQ(Reports(), (QList<std::pair<char, int>>{{'m', c.pos}}));
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, At(c.x, 12));
        EXPECT_EQ(Reports(), (QList<std::pair<char, int>>{{'m', c.pos}, {'r', c.pos}}));
    }
}

TEST_F(PositionBarTest, AClickOnTheCurrentPositionReportsNothing)
{
    bar.SetPos(5000);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, At(108, 12));
    EXPECT_EQ(bar.GetPos(), 5000);
    EXPECT_TRUE(Reports().isEmpty());
}

TEST_F(PositionBarTest, DraggingTracksEachChangeAndEndsOnce)
{
    QTest::mousePress(&bar, Qt::LeftButton, {}, At(58, 12));    // 2500
    QTest::mouseMove(&bar, At(158, 12));                        // 7500
    // Moving across the bar keeps the same x and therefore the same position, so nothing is
    // reported.
    QTest::mouseMove(&bar, At(158, 20));                        // same place: nothing
    QTest::mouseMove(&bar, At(500, 12));                        // past the end: 10000
    // The release position equals the last reported one, so only the released report follows.
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, At(500, 12)); // unchanged: only the end
    const QList<std::pair<char, int>> expected = {
        {'m', 2500}, {'m', 7500}, {'m', 10000}, {'r', 10000}};
    EXPECT_EQ(Reports(), expected);
}

TEST_F(PositionBarTest, KeysAndTheWheelDoNotMoveIt)
{
    bar.SetPos(5000);
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_PageUp, Qt::Key_Home}) {
        QTest::keyClick(&bar, key);
    }
    QWheelEvent wheel(QPointF(100, 12), bar.mapToGlobal(QPointF(100, 12)), {}, {0, -120},
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bar, &wheel);
    // The bar accepts the wheel event even though it does not move, so the event is consumed
    // there.
    EXPECT_TRUE(wheel.isAccepted()); // swallowed
    EXPECT_EQ(bar.GetPos(), 5000);
    EXPECT_TRUE(Reports().isEmpty());
}

TEST_F(PositionBarTest, DrawsElapsedUpToTheThumbAndThePressedThumbWhileHeld)
{
    // Position 5000 is halfway along the channel from 8 to 208, which is pixel 108.
    bar.SetPos(5000); // thumb centred at 108
    const QRect thumb = bar.ThumbRect();
    EXPECT_EQ(thumb.center().x(), 108);
    QImage image = Grab(bar);
    EXPECT_TRUE(IsOrange(image.pixelColor(40, 13)));            // elapsed
    EXPECT_FALSE(IsOrange(image.pixelColor(180, 13)));          // still to come
    const QPoint onThumb(thumb.left() + 2, thumb.center().y()); // beside the grip lines
    EXPECT_FALSE(IsOrange(image.pixelColor(onThumb)));

    // Pressing on the thumb itself does not move it, so only the thumb's pressed drawing changes.
    QTest::mousePress(&bar, Qt::LeftButton, {}, At(108, 12));
    image = Grab(bar);
    EXPECT_TRUE(IsOrange(image.pixelColor(onThumb))); // pressed thumb
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, At(108, 12));
    image = Grab(bar);
    EXPECT_FALSE(IsOrange(image.pixelColor(onThumb)));
}

} // namespace
