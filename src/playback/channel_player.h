#pragma once

#include "playback/vlc_function_table.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <span>
#include <vector>

namespace velorina {

// A libvlc player event a channel listens to and the plain function that handles it. The
// handlers run on libvlc's event threads with the channel's context as their user data; they
// only post to the message bus.
struct VlcEventBinding
{
    libvlc_event_type_t type;
    libvlc_callback_t callback;
};

// Releases a media through the table it was made with.
struct VlcMediaRelease
{
    VlcFunctions vlc;
    void operator()(libvlc_media_t* media) const
    {
        if (media != nullptr) {
            vlc->mediaRelease(media);
        }
    }
};
using VlcMedia = std::unique_ptr<libvlc_media_t, VlcMediaRelease>;

// A channel's libvlc instance, shared by the players made on it (the one shown, the next
// recording's, one kept for reuse) and released through its table with the last of them.
// libvlc keeps its plug-in bank loaded while any instance lives, but each new instance still
// reads its arguments and builds its objects again; a channel keeps its instance for as long
// as the arguments stay the same.
using VlcInstance = std::shared_ptr<libvlc_instance_t>;

// Makes an instance with these arguments, released through vlc's table. Null when libvlc
// refuses. Any thread.
VlcInstance NewVlcInstance(const VlcFunctions& vlc, const QStringList& arguments);

// Makes a channel's instance from ChannelInstanceArguments (the flip, the brightness filter,
// the plug-in folder beside the program when there is one). Null when libvlc refuses.
VlcInstance NewChannelInstance(const VlcFunctions& vlc, int flip, float brightness);

// One channel's libvlc instance, media player and event attachments. Owns all of them and
// the function table they call through, so it can never outlive the library. Releasing (or
// destroying) detaches the events first (a handler in progress finishes before the detach
// returns), then releases the player, then the instance. Move-only.
class ChannelPlayer
{
public:
    ChannelPlayer() = default;
    ~ChannelPlayer();
    ChannelPlayer(ChannelPlayer&& other) noexcept;
    ChannelPlayer& operator=(ChannelPlayer&& other) noexcept;
    ChannelPlayer(const ChannelPlayer&) = delete;
    ChannelPlayer& operator=(const ChannelPlayer&) = delete;

    // Builds a player on a channel's instance (kept by the player): the native window, the
    // events in the order given with context as their user data, the 16:9 aspect ratio, and
    // libvlc's own mouse and key handling off so that clicks and keys reach the window's
    // owner. The context must outlive the player. Results of the libvlc calls are not checked.
    static ChannelPlayer Create(VlcFunctions vlc, VlcInstance instance, quintptr window,
                                std::span<const VlcEventBinding> events, void* context);
    // The same on an instance of its own, made for the flip and brightness.
    static ChannelPlayer Create(VlcFunctions vlc, quintptr window, int flip, float brightness,
                                std::span<const VlcEventBinding> events, void* context);

    // Attaches the events in the order given with context as their user data. A player made
    // with no events (the next recording's, made ready beforehand) gets its channel's events
    // when it takes over; until then nothing it does reaches the bus.
    void AttachEvents(std::span<const VlcEventBinding> events, void* context);
    // Detaches the events (a handler in progress finishes first); the player stays.
    void DetachEvents();

    libvlc_instance_t* Instance() const { return instance_.get(); }
    libvlc_media_player_t* Player() const { return player_; }
    bool IsEmpty() const { return player_ == nullptr && instance_ == nullptr; }
    // True when the player exists and was made on instance (it can take a media of it).
    bool IsOn(const VlcInstance& instance) const
    {
        return player_ != nullptr && instance != nullptr && instance_ == instance;
    }

    // Detaches the events, releases the player, then its hold on the instance; empty
    // afterwards.
    void Release();

private:
    struct Attachment
    {
        libvlc_event_manager_t* manager;
        libvlc_event_type_t type;
        libvlc_callback_t callback;
        void* context;
    };

    VlcFunctions vlc_;
    VlcInstance instance_;
    libvlc_media_player_t* player_ = nullptr;
    std::vector<Attachment> attachments_;
};

// Sets the file a channel plays: a new media from the file's location (see FileLocation),
// made from the name's bytes as the system gave them, never from a readable form (a channel
// that does not lead also gets the media option "brightness"), set on the player, then
// released. A path libvlc cannot be given (empty, too long) sets nothing (the player keeps no
// media) and returns false.
bool OpenChannelMedia(const VlcFunctions& vlc, bool leader, const ChannelPlayer& player,
                      const QByteArray& nativePath);

// The picture adjustment: brightness 0.0 to 2.0. At 1.0 the picture is left as it is and
// libvlc's adjust filter is switched off when filterOn says it is on (it costs CPU and
// changes nothing); any other value switches it on and sets it. filterOn follows. The filter
// can only be switched on on an existing video output, so the channels apply the value
// again when the output appears, and build it into a new player's instance.
void SetBrightness(const VlcFunctionTable& vlc, libvlc_media_player_t* player, float value,
                   bool& filterOn);

// The logged libvlc calls the panes make: each writes one log line (class
// "VlcFunctionExecutor", function = the libvlc name, the description as message), then calls.
// Calls on a missing player are skipped.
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
    // Shows a paused player's next picture; false (nothing done) when the library has no
    // frame step.
    bool NextFrame(libvlc_media_player_t* player) const;
    // libvlc_NothingSpecial without a player.
    libvlc_state_t State(libvlc_media_player_t* player) const;

    // Writes the log line of one wrapped call.
    static void LogCall(const char* description, const char* libvlcName);

private:
    const VlcFunctionTable& vlc_;
};

} // namespace velorina
