#include "bus/message_bus.h"
#include "catalogue/file_loader.h"
#include "playback/playback_state.h"
#include "playback/vlc_events.h"
#include "playback_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace velorina;
using namespace playback_testing;

namespace {

// Channel event handlers posting to the process's bus, with a play list of `count` records.
class ChannelEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.AddListener(&recorder);
        SharedPlaybackState().reloading.store(false);
        SharedPlaybackState().endReported.store(false);
    }
    void TearDown() override { bus.RemoveListener(&recorder); }

    void SetPlayList(int count, int current)
    {
        RecordingList list;
        for (int i = 0; i < count; ++i) {
            list.push_back(CFileLoader::MakeRecord(
                QStringLiteral("/none/2014-03-21-18-05-0%1normal_F_01.mp4").arg(i)));
        }
        bus.ReplaceRecordings(std::move(list));
        bus.ChangeCurrentIndex(current);
    }

    // Everything the handlers posted since mark, once the bus has delivered it.
    std::vector<Delivered> Drain(std::size_t mark)
    {
        const std::size_t probe = recorder.Mark();
        bus.Post(kProbe);
        for (int i = 0; i < 2000 && recorder.Mark() <= probe; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::vector<Delivered> out;
        for (const Delivered& d : recorder.Since(mark)) {
            if (d.code != kProbe) {
                out.push_back(d);
            }
        }
        return out;
    }
    static std::vector<unsigned> Codes(const std::vector<Delivered>& d)
    {
        std::vector<unsigned> codes;
        for (const Delivered& x : d) {
            codes.push_back(x.code);
        }
        return codes;
    }

    MessageBus& bus = MessageBus::Instance();
    BusRecorder recorder;
};

} // namespace

TEST_F(ChannelEvents, EndOfRecordingGoesToTheNextOrStopsOnce)
{
    struct Case
    {
        int count;
        int current;
        float position; // reported before the end event; 1.0 ends the recording by itself
        std::vector<unsigned> codes;
        int index;
    };
    const Case cases[] = {
        {3, 0, 0.5F, {14, 5, 10, 11, 9}, 1},
        {3, 2, 0.5F, {14, 5, 10, 11, 4}, 0},
        {3, 1, 1.0F, {5, 10, 11, 9}, 2}, // the end event after it adds nothing
        {1, 0, 1.0F, {5, 10, 11, 4}, 0},
    };
    for (const Case& c : cases) {
        SetPlayList(c.count, c.current);
        channel_events::OnFirstOpening();
        Drain(recorder.Mark());
        const std::size_t mark = recorder.Mark();
        channel_events::OnFirstPositionChanged(c.position);
        channel_events::OnFirstEndReached();
        const std::vector<Delivered> got = Drain(mark);
        ASSERT_EQ(Codes(got), c.codes) << "current " << c.current;
        EXPECT_EQ(got[got.size() - 3].index, c.index);
        if (c.position < 1.0F) {
            EXPECT_FLOAT_EQ(got[0].position, c.position);
        }
    }
}

TEST_F(ChannelEvents, OpeningPlayingAndPausing)
{
    PlaybackState& state = SharedPlaybackState();
    state.firstChannelBrightness.store(1.4F);
    state.secondChannelBrightness.store(0.6F);
    state.reloading.store(true);
    const std::size_t mark = recorder.Mark();
    channel_events::OnFirstPaused(); // the pause of a rebuild is not reported
    channel_events::OnFirstOpening();
    EXPECT_FALSE(state.reloading.load());
    channel_events::OnFirstPaused();
    channel_events::OnFirstPlaying();
    channel_events::OnSecondPlaying();
    const std::vector<Delivered> got = Drain(mark);
    EXPECT_EQ(Codes(got), std::vector<unsigned>({12, 13, 3, 6, 19, 6, 6, 20}));
    ASSERT_EQ(got.size(), 8U);
    EXPECT_FLOAT_EQ(got[4].brightness, 1.4F);
    EXPECT_FLOAT_EQ(got[7].brightness, 0.6F);
}
