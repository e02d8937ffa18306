#include "playback/vlc_events.h"

#include "bus/message_bus.h"
#include "playback/playback_state.h"

#include <array>

namespace velorina {

PlaybackState& SharedPlaybackState()
{
    static PlaybackState state;
    return state;
}

namespace channel_events {

namespace {

// Posts the end of the recording once per opened file: the next recording of the current
// type filter, or back to the first and stop at the end of the list.
void EndOfRecording()
{
    if (SharedPlaybackState().endReported.exchange(true)) {
        return;
    }
    MessageBus& bus = MessageBus::Instance();
    bus.Post(VIDEO_END_REACHED);
    int next = 0;
    if (bus.NextIndex(next)) {
        bus.Post(CHANGE_VIDEO_INDEX, IndexPayload(next));
        bus.Post(VIDEO_RELOAD);
        bus.Post(VIDEO_NEXT);
    } else {
        bus.Post(CHANGE_VIDEO_INDEX, IndexPayload(0));
        bus.Post(VIDEO_RELOAD);
        bus.Post(VIDEO_STOP);
    }
}

} // namespace

void OnFirstPositionChanged(float position)
{
    if (position < 1.0F) {
        MessageBus::Instance().Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(position));
    } else {
        EndOfRecording();
    }
}

void OnFirstPlaying()
{
    MessageBus& bus = MessageBus::Instance();
    bus.Post(VIDEO_PLAYING);
    bus.Post(CHANGE_VIDEO_BRIGHTNESS,
             BrightnessPayload(SharedPlaybackState().firstChannelBrightness.load()));
}

void OnFirstPaused()
{
    if (!SharedPlaybackState().reloading.load()) {
        MessageBus::Instance().Post(VIDEO_PAUSE);
    }
}

void OnFirstEndReached()
{
    EndOfRecording();
}

void OnFirstOpening()
{
    PlaybackState& state = SharedPlaybackState();
    state.reloading.store(false);
    state.endReported.store(false);
    MessageBus& bus = MessageBus::Instance();
    bus.Post(VIDEO_METADATA_CREATE);
    bus.Post(VIDEO_METADATA_CREATED);
}

void OnSecondPlaying()
{
    MessageBus& bus = MessageBus::Instance();
    bus.Post(VIDEO_PLAYING);
    bus.Post(VIDEO_PLAYING);
    bus.Post(CHANGE_SECOND_VIDEO_BRIGHTNESS,
             BrightnessPayload(SharedPlaybackState().secondChannelBrightness.load()));
}

} // namespace channel_events

namespace {

void FirstPositionChanged(const libvlc_event_t* event, void* /*data*/)
{
    channel_events::OnFirstPositionChanged(event->u.media_player_position_changed.new_position);
}
void FirstPlaying(const libvlc_event_t* /*event*/, void* /*data*/)
{
    channel_events::OnFirstPlaying();
}
void FirstPaused(const libvlc_event_t* /*event*/, void* /*data*/)
{
    channel_events::OnFirstPaused();
}
void FirstEndReached(const libvlc_event_t* /*event*/, void* /*data*/)
{
    channel_events::OnFirstEndReached();
}
void FirstOpening(const libvlc_event_t* /*event*/, void* /*data*/)
{
    channel_events::OnFirstOpening();
}
void SecondPlaying(const libvlc_event_t* /*event*/, void* /*data*/)
{
    channel_events::OnSecondPlaying();
}

constexpr std::array<VlcEventBinding, 5> kChannelOne{{
    {libvlc_MediaPlayerPositionChanged, FirstPositionChanged},
    {libvlc_MediaPlayerPlaying, FirstPlaying},
    {libvlc_MediaPlayerPaused, FirstPaused},
    {libvlc_MediaPlayerEndReached, FirstEndReached},
    {libvlc_MediaPlayerOpening, FirstOpening},
}};

constexpr std::array<VlcEventBinding, 1> kChannelTwo{{
    {libvlc_MediaPlayerPlaying, SecondPlaying},
}};

static_assert(libvlc_MediaPlayerOpening == 258 && libvlc_MediaPlayerPlaying == 260 &&
                  libvlc_MediaPlayerPaused == 261 && libvlc_MediaPlayerEndReached == 265 &&
                  libvlc_MediaPlayerPositionChanged == 268,
              "the libvlc 1.1 to 3.0 event numbers");

} // namespace

std::span<const VlcEventBinding> ChannelOneEvents()
{
    return kChannelOne;
}

std::span<const VlcEventBinding> ChannelTwoEvents()
{
    return kChannelTwo;
}

} // namespace velorina
