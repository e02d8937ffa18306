#pragma once

#include "playback/channel_player.h"
#include "bus/playback_state.h"

#include <span>

namespace velorina {

// The player events each channel listens to, in the order they are attached. The handlers
// run on libvlc's event threads with the channel's ChannelEventContext as user data; they
// read and write the shared playback values and post to the message bus, and never call
// libvlc (a libvlc call from its own event thread can deadlock).
//
// Channel 1 (the leader): position changed, playing, paused, end reached, opening, video
// output, error. Channel 2: playing, paused, video output, error. An error, and the end of a
// file, first ask whether the card can still be read (PlaybackState::cardUnreadable). (Channel 2's
// brightness is applied by its pane right before it starts the player, not from an opening
// handler.) When a video output appears the channel's brightness is posted again: libvlc can only
// switch its adjust filter on once the output exists, and a rebuilt player's playing event may come
// before it.
std::span<const VlcEventBinding> ChannelOneEvents();
std::span<const VlcEventBinding> ChannelTwoEvents();

// The handlers' work on the bus, callable without libvlc (tests).
namespace channel_events {

void OnFirstPositionChanged(ChannelEventContext& context, float position);
void OnFirstPlaying(ChannelEventContext& context);
void OnFirstPaused(ChannelEventContext& context);
void OnFirstEndReached(ChannelEventContext& context);
void OnFirstOpening(ChannelEventContext& context);
void OnEncounteredError(ChannelEventContext& context);
void OnFirstVideoOutput(ChannelEventContext& context, unsigned outputs);
void OnSecondPlaying(ChannelEventContext& context);
void OnSecondPaused(ChannelEventContext& context);
void OnSecondVideoOutput(ChannelEventContext& context, unsigned outputs);

} // namespace channel_events

} // namespace velorina
