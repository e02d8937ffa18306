#pragma once

#include "playback/channel_player.h"

#include <span>

namespace velorina {

// The player events each channel listens to, in the order they are attached. The handlers
// run on libvlc's event threads; they read and write the shared playback values and post to
// the message bus, and never call libvlc.
//
// Channel 1 (the leader): position changed, playing, paused, end reached, opening.
// Channel 2: playing. (Its brightness is applied by its pane right before it starts the
// player, not from an opening handler, since a handler must not call libvlc.)
std::span<const VlcEventBinding> ChannelOneEvents();
std::span<const VlcEventBinding> ChannelTwoEvents();

// The handlers' work on the bus, callable without libvlc (tests).
namespace channel_events {

void OnFirstPositionChanged(float position);
void OnFirstPlaying();
void OnFirstPaused();
void OnFirstEndReached();
void OnFirstOpening();
void OnSecondPlaying();

} // namespace channel_events

} // namespace velorina
