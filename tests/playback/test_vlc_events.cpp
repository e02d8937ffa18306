/*
 * Tests the channel event handlers by calling them directly, as libvlc's threads would, with
 * contexts that post to a bus of the fixture's own and a recorder that listens on it. Each test
 * takes a recorder mark, fires handlers, then drains: a probe is posted and waited for, and the
 * messages delivered since the mark are compared as code names. The leader context (channel 0)
 * moves the play list and reports playing and pausing, and the rear context (channel 1) is the
 * follower. Both share one PlaybackState, which holds each channel's brightness and the reloading
 * flag that the test sets and the handlers read.
 */
#include "bus/message_bus.h"
#include "bus/playback_session.h"
#include "bus/playback_state.h"
#include "catalogue/file_loader.h"
#include "playback/vlc_events.h"
#include "playback_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace velorina;
using namespace playback_testing;

namespace {

// Channel event handlers posting to a bus of the test's own through their context, with a
// play list of `count` records.
class ChannelEvents : public ::testing::Test
{
protected:
    void SetUp() override { bus.AddListener(&recorder); }
    void TearDown() override { bus.Shutdown(); }

    // Posts the loaded list and the chosen index, then drains so the session has taken both before
    // any handler runs; the names differ only in their last digit, i.
    void SetPlayList(int count, int current)
    {
        RecordingList list;
        for (int i = 0; i < count; ++i) {
            list.push_back(CFileLoader::MakeRecord(
                QStringLiteral("/none/2014-03-21-18-05-0%1normal_F_01.mp4").arg(i)));
        }
        const std::size_t mark = recorder.Mark();
        bus.Post(VIDEO_FILES_LOADED, std::make_unique<RecordingsPayload>(std::move(list)));
        bus.Post(CHANGE_VIDEO_INDEX, IndexPayload(current));
        Drain(mark);
    }

    // Everything the handlers posted since mark, once the bus has delivered it.
    std::vector<Delivered> Drain(std::size_t mark)
    {
        // The recorder's count before the probe; the loop waits up to 2000 × 5 ms = 10 s for the
        // count to pass it.
        const std::size_t probe = recorder.Mark();
        bus.Post(kProbe);
        for (int i = 0; i < 2000 && recorder.Mark() <= probe; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (recorder.Mark() <= probe) {
            ADD_FAILURE() << "the bus did not deliver the probe within 10 s";
        }
        // Every probe, including those of earlier drains, is dropped, so callers see only what the
        // handlers and the session posted.
        std::vector<Delivered> out;
        for (const Delivered& d : recorder.Since(mark)) {
            if (d.code != kProbe) {
                out.push_back(d);
            }
        }
        return out;
    }
    // Turns codes into names so that a failed comparison prints readable messages.
    static std::vector<std::string> Codes(const std::vector<Delivered>& d)
    {
        std::vector<unsigned> codes;
        for (const Delivered& x : d) {
            codes.push_back(x.code);
        }
        return Names(codes);
    }

    MessageBus bus;
    PlaybackSession session{bus};
    BusRecorder recorder;
    PlaybackState state;
    // The leader uses brightness slot 0 and the rear follower uses slot 1, so each reads its own
    // entry of state.brightness.
    ChannelEventContext context{
        bus, state, {.channel = 0, .leader = true, .brightnessSlot = 0}, {}};
    ChannelEventContext rear{bus, state, {.channel = 1, .leader = false, .brightnessSlot = 1}, {}};
};

} // namespace

TEST_F(ChannelEvents, EndOfRecordingGoesToTheNextOrStopsOnce)
{
    struct Case
    {
        int count;
        int current;
        // 1.0 is treated as the end by itself, so the later end event must not post a second move.
        float position; // reported before the end event; 1.0 ends the recording by itself
        std::vector<unsigned> codes;
        int index;
    };
    const Case cases[] = {
        {3,
         0,
         0.5F,
         {VIDEO_FRAME_POSITION_CHANGED, VIDEO_END_REACHED, CHANGE_VIDEO_INDEX, VIDEO_RELOAD,
          VIDEO_NEXT},
         1},
        {3,
         2,
         0.5F,
         {VIDEO_FRAME_POSITION_CHANGED, VIDEO_END_REACHED, CHANGE_VIDEO_INDEX, VIDEO_RELOAD,
          VIDEO_STOP},
         0},
        // the end event after it adds nothing
        {3, 1, 1.0F, {VIDEO_END_REACHED, CHANGE_VIDEO_INDEX, VIDEO_RELOAD, VIDEO_NEXT}, 2},
        {1, 0, 1.0F, {VIDEO_END_REACHED, CHANGE_VIDEO_INDEX, VIDEO_RELOAD, VIDEO_STOP}, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh list and an opened leader; the opening's messages are
        // drained and discarded.
        SetPlayList(c.count, c.current);
        channel_events::OnLeaderOpening(context);
        Drain(recorder.Mark());
        const std::size_t mark = recorder.Mark();
        channel_events::OnLeaderPositionChanged(context, c.position);
        channel_events::OnLeaderEndReached(context);
        const std::vector<Delivered> got = Drain(mark);
        ASSERT_EQ(Codes(got), Names(c.codes)) << "current " << c.current;
        // The third from last is CHANGE_VIDEO_INDEX: the next index, or 0 when the last recording
        // ended, as in count 3, current 2, which stops.
        EXPECT_EQ(got[got.size() - 3].index, c.index);
        // At 1.0 no position message is expected, so got[0] is the end message.
        if (c.position < 1.0F) {
            EXPECT_FLOAT_EQ(got[0].position, c.position);
        }
    }
}

TEST_F(ChannelEvents, OpeningPlayingAndPausing)
{
    state.brightness[0].store(1.4F);
    state.brightness[1].store(0.6F);
    // Set as a rebuild would set it, so the first pause is swallowed and the opening clears the
    // flag.
    state.reloading.store(true);
    const std::size_t mark = recorder.Mark();
    channel_events::OnLeaderPaused(context); // the pause of a rebuild is not reported
    channel_events::OnLeaderOpening(context);
    EXPECT_FALSE(state.reloading.load());
    channel_events::OnLeaderPaused(context);
    channel_events::OnLeaderPlaying(context);
    channel_events::OnFollowerPlaying(rear);
    const std::vector<Delivered> got = Drain(mark);
    EXPECT_EQ(Codes(got),
              Names({VIDEO_METADATA_CREATE, VIDEO_METADATA_CREATED, VIDEO_PAUSE, VIDEO_PLAYING,
                     CHANGE_VIDEO_BRIGHTNESS, VIDEO_PLAYING, CHANGE_CHANNEL_BRIGHTNESS}));
    ASSERT_EQ(got.size(), 7U);
    // The leader's CHANGE_VIDEO_BRIGHTNESS carries slot 0 and the follower's
    // CHANGE_CHANNEL_BRIGHTNESS carries slot 1 with index 1.
    EXPECT_FLOAT_EQ(got[4].brightness, 1.4F);
    EXPECT_FLOAT_EQ(got[6].brightness, 0.6F);
    EXPECT_EQ(got[6].index, 1); // the rear channel's
}

// A new video output gets the channel's brightness again, unless it is 1.0 (the adjust
// filter stays off); an output going away posts nothing.
TEST_F(ChannelEvents, VideoOutputReappliesABrightnessOtherThanOne)
{
    // The leader at 1.0 posts nothing on a new output, the follower at 0.7 posts once, and output
    // count 0 posts nothing.
    state.brightness[0].store(1.0F);
    state.brightness[1].store(0.7F);
    std::size_t mark = recorder.Mark();
    channel_events::OnLeaderVideoOutput(context, 1);
    channel_events::OnFollowerVideoOutput(rear, 1);
    channel_events::OnFollowerVideoOutput(rear, 0);
    std::vector<Delivered> got = Drain(mark);
    ASSERT_EQ(Codes(got), Names({CHANGE_CHANNEL_BRIGHTNESS}));
    EXPECT_FLOAT_EQ(got[0].brightness, 0.7F);
    EXPECT_EQ(got[0].index, 1);

    state.brightness[0].store(1.5F);
    mark = recorder.Mark();
    channel_events::OnLeaderVideoOutput(context, 1);
    got = Drain(mark);
    ASSERT_EQ(Codes(got), Names({CHANGE_VIDEO_BRIGHTNESS}));
    EXPECT_FLOAT_EQ(got[0].brightness, 1.5F);
}

TEST_F(ChannelEvents, FollowerPauseWakesItsWaiter)
{
    rear.paused.Reset();
    // After Reset the waiter is unsignalled, so a 1 ms wait fails before the handler runs.
    EXPECT_FALSE(rear.paused.WaitFor(std::chrono::milliseconds(1)));
    // The handler runs on another thread, as libvlc calls it, and the waiter is woken across
    // threads.
    std::thread libvlcThread([&] { channel_events::OnFollowerPaused(rear); });
    EXPECT_TRUE(rear.paused.WaitFor(std::chrono::seconds(10)));
    libvlcThread.join();
}
