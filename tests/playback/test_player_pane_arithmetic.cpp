// The player control pane's numbers: speed table, steps, brightness and time labels.

#include "playback/channel_view.h"
#include "playback/player_arithmetic.h"

#include <QRect>

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

using namespace velorina;

TEST(PlayerArithmetic, SpeedTableAndItsLabel)
{
    struct Case
    {
        int position;
        float rate;
        const char* label;
    };
    for (const Case& c :
         {Case{1, 0.10F, "0.10 x"}, Case{2, 0.25F, "0.25 x"}, Case{3, 0.50F, "0.50 x"},
          Case{4, 1.00F, "1.00 x"}, Case{5, 1.25F, "1.25 x"}, Case{6, 1.50F, "1.50 x"},
          Case{7, 2.00F, "2.00 x"}}) {
        EXPECT_FLOAT_EQ(SpeedForSliderPosition(c.position), c.rate) << c.position;
        EXPECT_EQ(RateLabel(SpeedForSliderPosition(c.position)), QString::fromLatin1(c.label));
    }
    EXPECT_FLOAT_EQ(SpeedForSliderPosition(9), 2.0F);
}

TEST(PlayerArithmetic, BrightnessOfTheSlider)
{
    EXPECT_FLOAT_EQ(BrightnessForSliderPosition(0), 0.0F);
    EXPECT_FLOAT_EQ(BrightnessForSliderPosition(50), 1.0F);
    EXPECT_FLOAT_EQ(BrightnessForSliderPosition(100), 2.0F);
}

TEST(PlayerArithmetic, RewindAndForwardSteps)
{
    // Playing: (10000 / duration) * step seconds, integer division first.
    StepInput playing{5000, 60, 600, 5, false};
    EXPECT_FLOAT_EQ(*ForwardPosition(playing), (5000 + 166 * 5) / 10000.0F);
    EXPECT_FLOAT_EQ(*RewindPosition(playing), (5000 - 166 * 5) / 10000.0F);
    // Limited at both ends.
    playing.sliderPosition = 9850;
    EXPECT_FLOAT_EQ(*ForwardPosition(playing), 1.0F);
    playing.sliderPosition = 100;
    EXPECT_FLOAT_EQ(*RewindPosition(playing), 0.0F);
    // Inert in the last 1 % of the bar.
    playing.sliderPosition = 9900;
    EXPECT_FALSE(ForwardPosition(playing));
    playing.sliderPosition = 9950;
    EXPECT_FALSE(RewindPosition(playing));
    // No duration: nothing; a negative one still lets forward step.
    EXPECT_FALSE(ForwardPosition({5000, 0, 600, 5, false}));
    EXPECT_FALSE(RewindPosition({5000, -3, 600, 5, true}));

    // Paused: one chunk's share.
    StepInput paused{5000, 60, 600, 5, true};
    EXPECT_FLOAT_EQ(*ForwardPosition(paused), (5000 + 16) / 10000.0F);
    paused.videoChunkCount = 0;
    EXPECT_FALSE(ForwardPosition(paused));
    // No video track (-1 chunks): the unsigned division makes the step 0, the same position.
    paused.videoChunkCount = -1;
    EXPECT_FLOAT_EQ(*ForwardPosition(paused), 0.5F);
    EXPECT_FLOAT_EQ(*RewindPosition(paused), 0.5F);
}

TEST(PlayerArithmetic, SpanLabelsShowHoursOnlyForLongRecordings)
{
    EXPECT_EQ(SpanLabel(0, 60), "00:00");
    EXPECT_EQ(SpanLabel(59 * 60 + 59, 3599), "59:59");
    EXPECT_EQ(SpanLabel(4500, 4500), "1:15:00");
    EXPECT_EQ(SpanLabel(SecondsAtPosition(4500, 0.5F), 4500), "0:37:30");
    EXPECT_EQ(SpanLabel(SecondsAtPosition(60, 1.0F), 60), "01:00");
}

TEST(PlayerArithmetic, TimeOfDayAtAPosition)
{
    const AutomationDate at = AutomationDate::FromParts(2014, 3, 21, 23, 59, 50);
    EXPECT_EQ(TimeOfDayLabel(at, 5), "23:59:55");
    EXPECT_EQ(TimeOfDayLabel(at, 15), "00:00:05");
    EXPECT_EQ(TimeOfDayLabel(AutomationDate{}, 5), "-01:-01:-01");
    EXPECT_EQ(SliderValueForPosition(0.12345F), 1234);
}

// The camera's clock knows no daylight saving: a recording made in the hour a clock change
// skips reads its own time, whatever the zone the viewer runs in.
TEST(PlayerArithmetic, TimeOfDayInTheSkippedHour)
{
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const AutomationDate at = AutomationDate::FromParts(2014, 3, 30, 2, 30, 0);
    EXPECT_EQ(TimeOfDayLabel(at, 10), "02:30:10");
    if (previous.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", previous);
    }
    tzset();
}

// The picture a place names: the one that starts at or before it, also when the place is a
// picture's start rounded down in float; the last one at the end.
TEST(PlayerArithmetic, PictureOfAPlace)
{
    struct Case
    {
        float position;
        int pictures;
        int picture;
    };
    for (const Case& c : {Case{0.115F, 400, 46}, Case{0.1149F, 400, 45}, Case{0.7F, 1200, 840},
                          Case{1.0F, 400, 399}, Case{0.5F, 0, 0}}) {
        EXPECT_EQ(PictureOfPlace(c.position, c.pictures), c.picture)
            << c.position << " of " << c.pictures;
    }
    EXPECT_FLOAT_EQ(PicturePlace(46, 400), 0.115F);
}

TEST(PlayerArithmetic, ChannelPlacesOfEachLayout)
{
    const QRect area(0, 0, 1000, 400);
    struct Case
    {
        ChannelLayout layout;
        int count;
        std::vector<QRect> places;
    };
    const Case cases[] = {
        {ChannelLayout::Single, 2, {area, area}},
        {ChannelLayout::Grid, 1, {area}},
        {ChannelLayout::Grid, 2, {QRect(0, 0, 500, 400), QRect(500, 0, 500, 400)}},
        {ChannelLayout::Grid,
         3,
         {QRect(0, 0, 500, 200), QRect(500, 0, 500, 200), QRect(0, 200, 500, 200)}},
        {ChannelLayout::PictureInPicture, 2, {area, QRect(742, 292, 250, 100)}},
        {ChannelLayout::Grid, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelRects(c.layout, c.count, area), c.places)
            << static_cast<int>(c.layout) << " with " << c.count;
    }
}
