#include "playback/vlc_events.h"

#include "bus/message_bus.h"

#include <array>
#include <chrono>

namespace velorina {

namespace channel_events {

namespace {

// Posts the end of the recording once per opened file: the next recording of the current
// type filter, or back to the first and stop at the end of the list.
void EndOfRecording(ChannelEventContext& context)
{
    if (context.state.endReported.exchange(true)) {
        return;
    }
    // A card that stops answering ends a file early: stop there rather than run on through
    // recordings that cannot be read either.
    if (context.state.cardUnreadable && context.state.cardUnreadable()) {
        return;
    }
    MessageBus& bus = context.bus;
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

void OnFirstPositionChanged(ChannelEventContext& context, float position)
{
    if (position < 1.0F) {
        context.state.lastPositionAt.store(
            std::chrono::steady_clock::now().time_since_epoch().count());
        context.state.lastPosition.store(position);
        context.bus.Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(position));
    } else {
        EndOfRecording(context);
    }
}

void OnFirstPlaying(ChannelEventContext& context)
{
    context.bus.Post(VIDEO_PLAYING);
    context.bus.Post(CHANGE_VIDEO_BRIGHTNESS,
                     BrightnessPayload(context.state.firstChannelBrightness.load()));
}

void OnFirstPaused(ChannelEventContext& context)
{
    if (!context.state.reloading.load()) {
        context.bus.Post(VIDEO_PAUSE);
    }
}

void OnFirstEndReached(ChannelEventContext& context)
{
    EndOfRecording(context);
}

void OnEncounteredError(ChannelEventContext& context)
{
    if (context.state.cardUnreadable) {
        context.state.cardUnreadable();
    }
}

void OnFirstOpening(ChannelEventContext& context)
{
    context.state.reloading.store(false);
    context.state.endReported.store(false);
    context.bus.Post(VIDEO_METADATA_CREATE);
    context.bus.Post(VIDEO_METADATA_CREATED);
}

void OnFirstVideoOutput(ChannelEventContext& context, unsigned outputs)
{
    const float brightness = context.state.firstChannelBrightness.load();
    if (outputs > 0 && brightness != 1.0F) {
        context.bus.Post(CHANGE_VIDEO_BRIGHTNESS, BrightnessPayload(brightness));
    }
}

void OnSecondPlaying(ChannelEventContext& context)
{
    // Once: a second report would only post the volume again.
    context.bus.Post(VIDEO_PLAYING);
    context.bus.Post(CHANGE_SECOND_VIDEO_BRIGHTNESS,
                     BrightnessPayload(context.state.secondChannelBrightness.load()));
}

void OnSecondPaused(ChannelEventContext& context)
{
    context.paused.Notify();
}

void OnSecondVideoOutput(ChannelEventContext& context, unsigned outputs)
{
    const float brightness = context.state.secondChannelBrightness.load();
    if (outputs > 0 && brightness != 1.0F) {
        context.bus.Post(CHANGE_SECOND_VIDEO_BRIGHTNESS, BrightnessPayload(brightness));
    }
}

} // namespace channel_events

namespace {

ChannelEventContext& ContextOf(void* data)
{
    return *static_cast<ChannelEventContext*>(data);
}

void FirstPositionChanged(const libvlc_event_t* event, void* data)
{
    channel_events::OnFirstPositionChanged(ContextOf(data),
                                           event->u.media_player_position_changed.new_position);
}
void FirstPlaying(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnFirstPlaying(ContextOf(data));
}
void FirstPaused(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnFirstPaused(ContextOf(data));
}
void FirstEndReached(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnFirstEndReached(ContextOf(data));
}
void FirstOpening(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnFirstOpening(ContextOf(data));
}
void FirstVideoOutput(const libvlc_event_t* event, void* data)
{
    channel_events::OnFirstVideoOutput(ContextOf(data),
                                       static_cast<unsigned>(event->u.media_player_vout.new_count));
}
void EncounteredError(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnEncounteredError(ContextOf(data));
}
void SecondPlaying(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnSecondPlaying(ContextOf(data));
}
void SecondPaused(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnSecondPaused(ContextOf(data));
}
void SecondVideoOutput(const libvlc_event_t* event, void* data)
{
    channel_events::OnSecondVideoOutput(
        ContextOf(data), static_cast<unsigned>(event->u.media_player_vout.new_count));
}

constexpr std::array<VlcEventBinding, 7> kChannelOne{{
    {libvlc_MediaPlayerPositionChanged, FirstPositionChanged},
    {libvlc_MediaPlayerPlaying, FirstPlaying},
    {libvlc_MediaPlayerPaused, FirstPaused},
    {libvlc_MediaPlayerEndReached, FirstEndReached},
    {libvlc_MediaPlayerOpening, FirstOpening},
    {libvlc_MediaPlayerVout, FirstVideoOutput},
    {libvlc_MediaPlayerEncounteredError, EncounteredError},
}};

constexpr std::array<VlcEventBinding, 4> kChannelTwo{{
    {libvlc_MediaPlayerPlaying, SecondPlaying},
    {libvlc_MediaPlayerPaused, SecondPaused},
    {libvlc_MediaPlayerVout, SecondVideoOutput},
    {libvlc_MediaPlayerEncounteredError, EncounteredError},
}};

static_assert(libvlc_MediaPlayerOpening == 258 && libvlc_MediaPlayerPlaying == 260 &&
                  libvlc_MediaPlayerPaused == 261 && libvlc_MediaPlayerEndReached == 265 &&
                  libvlc_MediaPlayerEncounteredError == 266 &&
                  libvlc_MediaPlayerPositionChanged == 268 && libvlc_MediaPlayerVout == 274,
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
