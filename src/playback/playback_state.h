#pragma once

#include <atomic>

namespace velorina {

// The playback values shared by the channel panes (dispatcher thread) and libvlc's event
// callbacks (libvlc's threads). Each is a single atomic value; none is guarded by a lock.
struct PlaybackState
{
    // Set while channel 1 rebuilds its player; cleared by the new player's opening event, so
    // the pause the rebuild causes is not reported.
    std::atomic<bool> reloading{false};
    // Brightness last applied to each channel (0.0 to 2.0, 1.0 unchanged).
    std::atomic<float> firstChannelBrightness{1.0F};
    std::atomic<float> secondChannelBrightness{1.0F};
    // True once channel 2 has loaded the second file of the current recording.
    std::atomic<bool> secondChannelReady{false};
    // Set when channel 1 has reported the end of the file it opened last, so that a position
    // report of 1.0 followed by the end event ends the recording only once.
    std::atomic<bool> endReported{false};
};

// The process's playback values.
PlaybackState& SharedPlaybackState();

} // namespace velorina
