/*
 * Turns libvlc media-player events of a channel's two players into updates of shared state and
 * posts on the MessageBus. Plain callbacks cast libvlc's void* user data back to a
 * ChannelEventContext and pass on to handlers in channel_events; LeaderEvents and FollowerEvents
 * hand out the event-number-to-callback tables to register. The leader reports position, play,
 * pause, opening, output and end; the follower reports only play, pause, output and errors.
 * endReported makes the end of a file count once and is reset when the leader opens the next file;
 * reloading holds back pause reports until then.
 */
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
    // exchange returns the previous value, so of a position reaching 1.0 and an end-reached event
    // for the same file, only the first posts.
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
    // NextIndex fills next and reports whether there is one; otherwise the index goes back to 0
    // and playback stops.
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

void OnLeaderPositionChanged(ChannelEventContext& context, float position)
{
    // Positions below 1.0 are progress: the steady-clock tick count and the position are stored
    // atomically for readers elsewhere; 1.0 or more counts as the end.
    if (position < 1.0F) {
        context.state.lastPositionAt.store(
            std::chrono::steady_clock::now().time_since_epoch().count());
        context.state.lastPosition.store(position);
        context.bus.Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(position));
    } else {
        EndOfRecording(context);
    }
}

void OnLeaderPlaying(ChannelEventContext& context)
{
    context.bus.Post(VIDEO_PLAYING);
    // Reposts the context's brightness each time playing starts.
    context.bus.Post(CHANGE_VIDEO_BRIGHTNESS, BrightnessPayload(context.Brightness()));
}

void OnLeaderPaused(ChannelEventContext& context)
{
    // While a reload is under way the pause is not reported.
    if (!context.state.reloading.load()) {
        context.bus.Post(VIDEO_PAUSE);
    }
}

void OnLeaderEndReached(ChannelEventContext& context)
{
    EndOfRecording(context);
}

void OnEncounteredError(ChannelEventContext& context)
{
    // Only the call's effect matters here; its result is ignored.
    if (context.state.cardUnreadable) {
        context.state.cardUnreadable();
    }
}

void OnLeaderOpening(ChannelEventContext& context)
{
    // A new file starts: reload finished and its end not yet reported.
    context.state.reloading.store(false);
    context.state.endReported.store(false);
    context.bus.Post(VIDEO_METADATA_CREATE);
    context.bus.Post(VIDEO_METADATA_CREATED);
}

void OnLeaderVideoOutput(ChannelEventContext& context, unsigned outputs)
{
    const float brightness = context.Brightness();
    // No output yet, or a neutral 1.0 brightness, posts nothing.
    if (outputs > 0 && brightness != 1.0F) {
        context.bus.Post(CHANGE_VIDEO_BRIGHTNESS, BrightnessPayload(brightness));
    }
}

void OnFollowerPlaying(ChannelEventContext& context)
{
    // Once: a second report would only post the volume again.
    context.bus.Post(VIDEO_PLAYING);
    context.bus.Post(CHANGE_CHANNEL_BRIGHTNESS,
                     ChannelBrightnessPayload(context.role.channel, context.Brightness()));
}

void OnFollowerPaused(ChannelEventContext& context)
{
    // The follower's pause only wakes whatever waits on paused; nothing goes to the bus.
    context.paused.Notify();
}

void OnFollowerVideoOutput(ChannelEventContext& context, unsigned outputs)
{
    const float brightness = context.Brightness();
    if (outputs > 0 && brightness != 1.0F) {
        context.bus.Post(CHANGE_CHANNEL_BRIGHTNESS,
                         ChannelBrightnessPayload(context.role.channel, brightness));
    }
}

} // namespace channel_events

namespace {

// data must be the context pointer given when the callbacks were registered, and the context must
// outlive the registration.
ChannelEventContext& ContextOf(void* data)
{
    return *static_cast<ChannelEventContext*>(data);
}

void LeaderPositionChanged(const libvlc_event_t* event, void* data)
{
    channel_events::OnLeaderPositionChanged(ContextOf(data),
                                            event->u.media_player_position_changed.new_position);
}
void LeaderPlaying(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnLeaderPlaying(ContextOf(data));
}
void LeaderPaused(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnLeaderPaused(ContextOf(data));
}
void LeaderEndReached(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnLeaderEndReached(ContextOf(data));
}
void LeaderOpening(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnLeaderOpening(ContextOf(data));
}
void LeaderVideoOutput(const libvlc_event_t* event, void* data)
{
    channel_events::OnLeaderVideoOutput(
        ContextOf(data), static_cast<unsigned>(event->u.media_player_vout.new_count));
}
void EncounteredError(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnEncounteredError(ContextOf(data));
}
void FollowerPlaying(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnFollowerPlaying(ContextOf(data));
}
void FollowerPaused(const libvlc_event_t* /*event*/, void* data)
{
    channel_events::OnFollowerPaused(ContextOf(data));
}
void FollowerVideoOutput(const libvlc_event_t* event, void* data)
{
    channel_events::OnFollowerVideoOutput(
        ContextOf(data), static_cast<unsigned>(event->u.media_player_vout.new_count));
}

constexpr std::array<VlcEventBinding, 7> kLeader{{
    {libvlc_MediaPlayerPositionChanged, LeaderPositionChanged},
    {libvlc_MediaPlayerPlaying, LeaderPlaying},
    {libvlc_MediaPlayerPaused, LeaderPaused},
    {libvlc_MediaPlayerEndReached, LeaderEndReached},
    {libvlc_MediaPlayerOpening, LeaderOpening},
    {libvlc_MediaPlayerVout, LeaderVideoOutput},
    {libvlc_MediaPlayerEncounteredError, EncounteredError},
}};

constexpr std::array<VlcEventBinding, 4> kFollower{{
    {libvlc_MediaPlayerPlaying, FollowerPlaying},
    {libvlc_MediaPlayerPaused, FollowerPaused},
    {libvlc_MediaPlayerVout, FollowerVideoOutput},
    {libvlc_MediaPlayerEncounteredError, EncounteredError},
}};

// Stops the build if the libvlc header numbers these events differently from those the tables were
// written against.
static_assert(libvlc_MediaPlayerOpening == 258 && libvlc_MediaPlayerPlaying == 260 &&
                  libvlc_MediaPlayerPaused == 261 && libvlc_MediaPlayerEndReached == 265 &&
                  libvlc_MediaPlayerEncounteredError == 266 &&
                  libvlc_MediaPlayerPositionChanged == 268 && libvlc_MediaPlayerVout == 274,
              "the libvlc 1.1 to 3.0 event numbers");

} // namespace

// A span over a static table, valid for the whole program.
std::span<const VlcEventBinding> LeaderEvents()
{
    return kLeader;
}

std::span<const VlcEventBinding> FollowerEvents()
{
    return kFollower;
}

} // namespace velorina
