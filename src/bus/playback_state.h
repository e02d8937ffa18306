#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace velorina {

class MessageBus;

// The most channels one player plays at once.
inline constexpr std::size_t kMaxChannels = 4;

// What a channel is among the channels of one player.
struct ChannelRole
{
    // Which file of the recording's channel list it plays (0: the front file, 1: the rear...).
    int channel = 0;
    // The leader drives the clock and carries the sound: its player's events drive the
    // program. The others follow it, silent, once the metadata names their files.
    bool leader = false;
    // Where its brightness is kept (PlaybackState::brightness).
    int brightnessSlot = 0;
};

// The playback values the channels of one player share (dispatcher thread) with
// libvlc's event handlers (libvlc's threads). Each value is a single atomic (or set once before
// the players exist); none is guarded by a lock. Owned by whoever owns the channels and outlives
// them.
struct PlaybackState
{
    // Set while the leader rebuilds its player; cleared by the new player's opening event, so
    // the pause the rebuild causes is not reported.
    std::atomic<bool> reloading{false};
    // Brightness last applied to each channel, by brightness slot (0.0 to 2.0, 1.0 unchanged).
    std::array<std::atomic<float>, kMaxChannels> brightness{1.0F, 1.0F, 1.0F, 1.0F};
    // By channel: true once a following channel has loaded its file of the current recording.
    std::array<std::atomic<bool>, kMaxChannels> channelReady{};
    // The leader's last position report as its handler posted it, and when (steady clock, ns):
    // the time the next recording is started by is taken from there, not from the delivery,
    // which a busy machine delays.
    std::atomic<float> lastPosition{-1.0F};
    std::atomic<std::int64_t> lastPositionAt{0};
    // Set when the leader has reported the end of the file it opened last, so that a position
    // report of 1.0 followed by the end event ends the recording only once.
    std::atomic<bool> endReported{false};
    // Whether the current recording's front file is there, as the player pane found it when
    // the move to it (NEW_VIDEO_PLAY, VIDEO_PREVIOUS, VIDEO_NEXT) reached it: 1 found, 0
    // missing, -1 not looked up. The leader hears the same message next and takes the answer
    // (resetting it to -1), so the file is looked up once per move; without a player pane it
    // looks for itself.
    std::atomic<int> frontFileFound{-1};
    // Set once by the owner before any player exists, called on libvlc's threads when a player
    // reports an error or the end of a file: true when the current recording's files can no
    // longer be read (a failing card, a pulled reader), in which case the owner has stopped
    // playback and told the user. Never calls libvlc.
    std::function<bool()> cardUnreadable;
};

// Tells a waiting thread that a player has paused: set from libvlc's paused event, waited
// for (bounded) by the one who asked for the pause.
class PauseSignal
{
public:
    void Reset()
    {
        const std::lock_guard lock(mutex_);
        paused_ = false;
    }
    void Notify()
    {
        const std::lock_guard lock(mutex_);
        paused_ = true;
        changed_.notify_all();
    }
    // True when the pause came within the time.
    bool WaitFor(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return paused_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
};

// What a channel's libvlc event handlers work with: handed to libvlc as their user data, so
// they reach the bus and state of their own player, not process-wide ones.
struct ChannelEventContext
{
    MessageBus& bus;
    PlaybackState& state;
    ChannelRole role;
    PauseSignal paused;

    // The channel's brightness as last applied.
    float Brightness() const
    {
        return state.brightness[static_cast<std::size_t>(role.brightnessSlot)].load();
    }
};

} // namespace velorina
