#pragma once

#include "bus/playback_state.h"
#include "playback/channel_player.h"

#include <span>

namespace velorina {

// The player events each channel listens to, in the order they are attached. The handlers
// run on libvlc's event threads with the channel's ChannelEventContext as user data; they
// read and write the shared playback values and post to the message bus, and never call
// libvlc (a libvlc call from its own event thread can deadlock).
//
// The leader: position changed, playing, paused, end reached, opening, video output, error.
// A follower (the rear channel...): playing, paused, video output, error. An error, and the
// end of a file, first ask whether the card can still be read (PlaybackState::cardUnreadable).
// (A follower's brightness is applied by its channel right before it starts the player, not
// from an opening handler.) When a video output appears the channel's brightness is posted
// again: libvlc can only switch its adjust filter on once the output exists, and a rebuilt
// player's playing event may come before it. The leader posts it for every channel
// (CHANGE_VIDEO_BRIGHTNESS), a follower for itself (CHANGE_CHANNEL_BRIGHTNESS, its channel).
std::span<const VlcEventBinding> LeaderEvents();
std::span<const VlcEventBinding> FollowerEvents();

// The handlers' work on the bus, callable without libvlc (tests).
namespace channel_events {

void OnLeaderPositionChanged(ChannelEventContext& context, float position);
void OnLeaderPlaying(ChannelEventContext& context);
void OnLeaderPaused(ChannelEventContext& context);
void OnLeaderEndReached(ChannelEventContext& context);
void OnLeaderOpening(ChannelEventContext& context);
void OnEncounteredError(ChannelEventContext& context);
void OnLeaderVideoOutput(ChannelEventContext& context, unsigned outputs);
void OnFollowerPlaying(ChannelEventContext& context);
void OnFollowerPaused(ChannelEventContext& context);
void OnFollowerVideoOutput(ChannelEventContext& context, unsigned outputs);

} // namespace channel_events

} // namespace velorina
