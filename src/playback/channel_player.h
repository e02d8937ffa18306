#pragma once

#include "playback/vlc_function_table.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <span>

namespace velorina {

// A libvlc player event a channel listens to and the plain function that handles it. The
// handlers run on libvlc's event threads: they only post to the message bus.
struct VlcEventBinding
{
    libvlc_event_type_t type;
    libvlc_callback_t callback;
};

// One channel's libvlc instance and media player. Owns both handles: releasing (or
// destroying) releases the player first, then the instance. Move-only.
class ChannelPlayer
{
public:
    ChannelPlayer() = default;
    ChannelPlayer(const VlcFunctionTable* vlc, libvlc_instance_t* instance,
                  libvlc_media_player_t* player);
    ~ChannelPlayer();
    ChannelPlayer(ChannelPlayer&& other) noexcept;
    ChannelPlayer& operator=(ChannelPlayer&& other) noexcept;
    ChannelPlayer(const ChannelPlayer&) = delete;
    ChannelPlayer& operator=(const ChannelPlayer&) = delete;

    libvlc_instance_t* instance() const { return instance_; }
    libvlc_media_player_t* player() const { return player_; }
    bool isEmpty() const { return player_ == nullptr && instance_ == nullptr; }

    // libvlc_media_player_release (player), then libvlc_release (instance); empty afterwards.
    void Release();

private:
    const VlcFunctionTable* vlc_ = nullptr;
    libvlc_instance_t* instance_ = nullptr;
    libvlc_media_player_t* player_ = nullptr;
};

// Builds a channel's instance and player: instance arguments for the flip (and the plug-in
// folder beside the program, when there is one), the native window, the events in the order
// given, the 16:9 aspect ratio, and libvlc's own mouse and key handling off so that clicks
// and keys reach the window's owner. Results of the libvlc calls are not checked.
ChannelPlayer CreateChannelPlayer(const VlcFunctionTable& vlc, int channel, quintptr window,
                                  int flip, std::span<const VlcEventBinding> events);

// Releases the channel's player then its instance; the events are not detached first.
void ReleaseChannelPlayer(ChannelPlayer& channel);

// Sets the file a channel plays: a new media from the UTF-8 path (channel 2 also gets the
// media option "brightness"), set on the player, then released. A path too long for libvlc
// sets nothing (the player keeps no media) and returns false.
bool OpenChannelMedia(const VlcFunctionTable& vlc, int channel, const ChannelPlayer& player,
                      const QString& path);

// Switches the picture adjustment on and sets its brightness (0.0 to 2.0, 1.0 unchanged).
void SetBrightness(const VlcFunctionTable& vlc, libvlc_media_player_t* player, float value);

// The logged libvlc calls the panes make: each writes one log line (class
// "VlcFunctionExecutor", function = the libvlc name, the description as message), then calls.
class VlcFunctionExecutor
{
public:
    explicit VlcFunctionExecutor(const VlcFunctionTable& vlc) : vlc_(vlc) {}

    int Play(libvlc_media_player_t* player) const;
    void Stop(libvlc_media_player_t* player) const;
    void SetMedia(libvlc_media_player_t* player, libvlc_media_t* media) const;
    void SetPause(libvlc_media_player_t* player) const; // always a pause request
    int IsPlaying(libvlc_media_player_t* player) const; // 1 while playing
    int SetVolume(libvlc_media_player_t* player, int volume) const;
    int SetRate(libvlc_media_player_t* player, float rate) const;
    void SetPosition(libvlc_media_player_t* player, float position) const;

    // Writes the log line of one wrapped call.
    static void LogCall(const char* description, const char* libvlcName);

private:
    const VlcFunctionTable& vlc_;
};

} // namespace velorina
