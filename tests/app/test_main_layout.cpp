// The main window's arithmetic: where panes and buttons go, where the window opens, its hit bands.

#include "app/main_layout.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace velorina;

namespace {

// Checks the main window's geometry functions against fixed numbers: ComputeMainLayout for panes
// and buttons, FitSideWidth for the side column, FitWindowToScreen and MinimumWindowSize for
// placing the window on a screen, and HitTestMainWindow for its bands. None of them needs a
// window, so every case is plain values. The caption button and logo sizes passed in reappear in
// the expected rectangles as 22 x 16 and 118 x 26.
const QSize kCaptionButton(22, 16);
const QSize kLogo(118, 26);

struct LayoutCase
{
    int width;
    int height;
};

class MainLayoutTest : public ::testing::TestWithParam<LayoutCase>
{};

TEST_P(MainLayoutTest, PanesFollowTheFormulas)
{
    const auto [w, h] = GetParam();
    const MainLayout l = ComputeMainLayout(QRect(0, 0, w, h), false, kCaptionButton, kLogo);
    // Map height at 758 high is 758 / 3 + 50 = 302. The list starts under it at 46 + 302 = 348 and
    // is 1516 / 3 - 99 = 406 high, in integer division.
    const int a = h / 3 + 50;
    EXPECT_EQ(l.map, QRect(w - 285, 46, 280, a));
    EXPECT_EQ(l.list, QRect(w - 285, 46 + a, 280, h * 2 / 3 - 99));
    // At 1065 wide the player is 770 wide and ends at 775. The column starts 5 pixels later at 780
    // and ends 5 pixels short of the edge.
    EXPECT_EQ(l.player, QRect(5, 46, w - 295, h - 50));
    EXPECT_EQ(l.minimise, QRect(w - 75, 12, 22, 16));
    EXPECT_EQ(l.maximise, QRect(w - 50, 12, 22, 16));
    EXPECT_EQ(l.close, QRect(w - 25, 12, 22, 16));
    // The logo starts at w - 193, so its right edge, w - 193 + 118, meets the minimise button's
    // left edge at w - 75.
    EXPECT_EQ(l.logo, QRect(w - 66 - 9 - 118, 7, 118, 26));
    EXPECT_EQ(l.open, QRect(15, 9, 32, 32));
    EXPECT_EQ(l.videoMaximise, QRect(57, 9, 32, 32));
    EXPECT_EQ(l.settings, QRect(99, 9, 32, 32));
    EXPECT_EQ(l.about, QRect(141, 9, 32, 32));

    // Video maximise: the player fills the window, at any size.
    const MainLayout m = ComputeMainLayout(QRect(0, 0, w, h), true, kCaptionButton, kLogo);
    EXPECT_EQ(m.player, QRect(0, 0, w, h));
}

// 1066 x 761 rounds differently from 758: h / 3 is 253 and h * 2 / 3 is 507, against 252 and 505.
INSTANTIATE_TEST_SUITE_P(Sizes, MainLayoutTest,
                         ::testing::Values(LayoutCase{1065, 758}, LayoutCase{1280, 800},
                                           LayoutCase{1920, 1080}, LayoutCase{1066, 761}));

// A wider map and list column (the splitter dragged) takes its room from the player; the
// splitter bar stays in the 5 pixels between them.
TEST(MainLayoutSide, TheColumnTakesItsWidthFromThePlayer)
{
    // At 1600 x 900 with a 400-wide column, the column starts at 1195. The player runs from 5 to
    // 1190, and the splitter fills 1190 to 1195. The map is 900 / 3 + 50 = 350 high.
    const MainLayout l =
        ComputeMainLayout(QRect(0, 0, 1600, 900), false, kCaptionButton, kLogo, 400);
    EXPECT_EQ(l.map, QRect(1600 - 405, 46, 400, 350));
    EXPECT_EQ(l.list, QRect(1600 - 405, 46 + 350, 400, 600 - 99));
    EXPECT_EQ(l.player, QRect(5, 46, 1600 - 415, 850));
    EXPECT_EQ(l.splitter, QRect(1600 - 410, 46, 5, 850));
    const MainLayout first =
        ComputeMainLayout(QRect(0, 0, 1065, 758), false, kCaptionButton, kLogo);
    // At the first size the splitter is as high as the player, 758 - 50 = 708.
    EXPECT_EQ(first.splitter, QRect(first.player.right() + 1, 46, 5, 708));
    EXPECT_EQ(first.splitter.right() + 1, first.list.left());

    struct Case
    {
        const char* name;
        int wanted;
        int least;
        int client;
        int expected;
    };
    // The result is never below wanted, least or kSideWidth. It is capped so that the player keeps
    // kMinimumPlayerWidth after 15 pixels of gaps, and the last case shows the cap wins over the
    // list's need.
    const Case cases[] = {
        {"first start", 0, 0, 1065, kSideWidth},
        {"chosen", 400, 0, 1600, 400},
        {"the list needs more than chosen", 300, 330, 1600, 330},
        {"never below the first start's", 100, 200, 1600, kSideWidth},
        {"the player keeps its least width", 2000, 0, 1600, 1600 - 15 - kMinimumPlayerWidth},
        {"also against the list's need", 0, 400, 1065, 1065 - 15 - kMinimumPlayerWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitSideWidth(c.wanted, c.least, c.client), c.expected);
    }
}

// The remembered place on the screen's available area, the first start, and a screen smaller
// than the window's least size (a scale factor of 2 on a 1280 x 720 screen gives 640 x 360).
TEST(MainWindowPlace, FitsTheAvailableArea)
{
    const QRect desk(0, 0, 1920, 1040);
    struct Case
    {
        const char* name;
        QRect wanted;
        QRect available;
        QRect expected;
    };
    // In the off-screen case the window moves to 1920 - 1200 = 720 and 1040 - 800 = 240. The first
    // start centres 1065 x 758 at (1920 - 1065) / 2 = 427 and (1040 - 758) / 2 = 141.
    const Case cases[] = {
        {"kept as it was", {100, 50, 1200, 800}, desk, {100, 50, 1200, 800}},
        {"first start: minimum, centred", {}, desk, {427, 141, 1065, 758}},
        {"off the right and bottom: moved in", {1500, 900, 1200, 800}, desk, {720, 240, 1200, 800}},
        {"larger than the area: shrunk", {-50, -50, 4000, 3000}, desk, desk},
        {"smaller than the minimum: grown", {10, 10, 300, 200}, desk, {10, 10, 1065, 758}},
        {"second screen", {2000, 100, 1100, 800}, {1920, 0, 1280, 1024}, {2000, 100, 1100, 800}},
        {"scale factor 2 on 1280 x 720", {}, {0, 0, 640, 360}, {0, 0, 640, 360}},
        {"remembered at scale 1, shown at scale 2",
         {100, 50, 1200, 800},
         {0, 0, 640, 360},
         {0, 0, 640, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitWindowToScreen(c.wanted, c.available), c.expected);
        const QRect placed = FitWindowToScreen(c.wanted, c.available);
        EXPECT_TRUE(c.available.contains(placed));
    }
    // The least size is the constants on a large desk, but it shrinks to the whole area when the
    // area is smaller.
    EXPECT_EQ(MinimumWindowSize(desk), QSize(kMinimumWidth, kMinimumHeight));
    EXPECT_EQ(MinimumWindowSize(QRect(0, 0, 640, 360)), QSize(640, 360));
}

TEST(MainWindowHitTest, BandsSizeAndTheBodyDrags)
{
    const QSize s(1065, 758);
    // At 1065 x 758, x 1054 is still body and 1055 is the right band. y 748 is the bottom band,
    // and a point in both bands is the corner.
    EXPECT_EQ(HitTestMainWindow(s, {500, 300}), HitArea::Body);
    EXPECT_EQ(HitTestMainWindow(s, {1054, 300}), HitArea::Body);
    EXPECT_EQ(HitTestMainWindow(s, {1055, 300}), HitArea::Right);
    EXPECT_EQ(HitTestMainWindow(s, {500, 748}), HitArea::Bottom);
    EXPECT_EQ(HitTestMainWindow(s, {1060, 750}), HitArea::BottomRight);
}

} // namespace
