#include "playback/channel_player.h"

#include "base/log.h"
#include "playback/vlc_arguments.h"

#include <QCoreApplication>
#include <QFile>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velorina {

namespace {

constexpr const char* kAspectRatio = "16:9";
constexpr const char* kFollowerMediaOption = "brightness";

// Whether this process has said that the sound cannot be played.
std::atomic<bool> gNoSoundSaid{false};

// libvlc's messages, in place of its own printing to standard error: its errors (all it
// printed there) go to the program's log. Its debug lines, notices and warnings are left out,
// as they were. Without a working sound device every recording fails to get an audio output,
// in several lines each: standard error hears of it once per process. (One output failing is
// no such failure: libvlc goes on to the next, so only the decoder's giving up counts.)
// Any libvlc thread; data is the instance's function table.
void OnVlcMessage(void* data, int level, const libvlc_log_t* context, const char* format,
                  va_list args)
{
    if (level < LIBVLC_ERROR || format == nullptr) {
        return;
    }
    std::array<char, 1024> text{};
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text.data(), text.size(), format, copy); // NOLINT(cert-err33-c): cut is fine
    va_end(copy);
    const char* object = nullptr;
    const char* header = nullptr;
    std::uintptr_t id = 0;
    const auto* vlc = static_cast<const VlcFunctionTable*>(data);
    if (vlc != nullptr && vlc->logGetObject != nullptr && context != nullptr) {
        vlc->logGetObject(context, &object, &header, &id);
    }
    const QByteArray kind = object != nullptr ? QByteArray(object) : QByteArray();
    LogEvent(QStringLiteral("libvlc %1 error: %2")
                 .arg(QString::fromUtf8(kind), QString::fromUtf8(text.data())),
             "libvlc", "OnVlcMessage");
    if (std::strstr(text.data(), "failed to create audio output") != nullptr &&
        !gNoSoundSaid.exchange(true)) {
        std::fputs("velorina: no sound: libvlc found no audio output that works; the recordings "
                   "play without sound\n",
                   stderr);
        std::fflush(stderr);
    }
}

// ALSA's own complaints (a card that is not there, a default device that does not open),
// which its library prints on standard error each time libvlc tries its ALSA output: without
// a sound device that is eight lines a try, many tries a second. They go to the log; standard
// error hears of the missing sound once, from OnVlcMessage. Any thread.
extern "C" void OnAlsaMessage(const char* file, int line, const char* function, int error,
                              const char* format, ...)
{
    std::array<char, 512> text{};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text.data(), text.size(), format, args); // NOLINT(cert-err33-c)
        va_end(args);
    }
    LogEvent(QStringLiteral("ALSA %1:%2 (%3) %4 (error %5)")
                 .arg(QString::fromUtf8(file != nullptr ? file : ""))
                 .arg(line)
                 .arg(QString::fromUtf8(function != nullptr ? function : ""),
                      QString::fromUtf8(text.data()))
                 .arg(error),
             "libvlc", "OnAlsaMessage");
}

// Gives ALSA's library our handler before libvlc's ALSA output first loads it. The library
// stays loaded (one copy per process, shared with libvlc's plug-in, which keeps the handler).
// Without the library nothing is done: libvlc then has no ALSA output either.
void RouteAlsaMessagesToLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr) {
            return;
        }
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto* set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"))) {
            set(&OnAlsaMessage);
        }
    });
}

} // namespace

ChannelPlayer::~ChannelPlayer()
{
    Release();
}

ChannelPlayer::ChannelPlayer(ChannelPlayer&& other) noexcept
    : vlc_(std::move(other.vlc_)), instance_(std::move(other.instance_)),
      player_(std::exchange(other.player_, nullptr)),
      attachments_(std::exchange(other.attachments_, {}))
{}

ChannelPlayer& ChannelPlayer::operator=(ChannelPlayer&& other) noexcept
{
    if (this != &other) {
        Release();
        vlc_ = std::move(other.vlc_);
        instance_ = std::move(other.instance_);
        player_ = std::exchange(other.player_, nullptr);
        attachments_ = std::exchange(other.attachments_, {});
    }
    return *this;
}

void ChannelPlayer::AttachEvents(std::span<const VlcEventBinding> events, void* context)
{
    if (!vlc_ || player_ == nullptr) {
        return;
    }
    VlcFunctionExecutor::LogCall("Event Manager", "libvlc_media_player_event_manager");
    libvlc_event_manager_t* manager = vlc_->mediaPlayerEventManager(player_);
    for (const VlcEventBinding& e : events) {
        VlcFunctionExecutor::LogCall("Event Attach", "libvlc_event_attach");
        if (vlc_->eventAttach(manager, e.type, e.callback, context) == 0) {
            attachments_.push_back({manager, e.type, e.callback, context});
        }
    }
}

void ChannelPlayer::DetachEvents()
{
    if (!vlc_) {
        return;
    }
    for (const Attachment& a : attachments_) {
        vlc_->eventDetach(a.manager, a.type, a.callback, a.context);
    }
    attachments_.clear();
}

void ChannelPlayer::Release()
{
    if (!vlc_) {
        return;
    }
    DetachEvents();
    if (player_ != nullptr) {
        vlc_->mediaPlayerRelease(std::exchange(player_, nullptr));
    }
    instance_.reset();
    vlc_.reset();
}

VlcInstance NewVlcInstance(const VlcFunctions& vlc, const QStringList& arguments)
{
    RouteAlsaMessagesToLog();
    std::vector<QByteArray> bytes;
    bytes.reserve(static_cast<std::size_t>(arguments.size()));
    std::vector<const char*> argv;
    for (const QString& a : arguments) {
        bytes.push_back(a.toLocal8Bit());
        argv.push_back(bytes.back().constData());
    }
    libvlc_instance_t* const instance =
        vlc->newInstance(static_cast<int>(argv.size()), argv.data());
    if (instance == nullptr) {
        return {};
    }
    if (vlc->logSet != nullptr) {
        // The table outlives the instance (the deleter below holds it), so the handler may
        // read it for as long as libvlc calls it.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): the handler only reads it
        void* const table = const_cast<VlcFunctionTable*>(vlc.get());
        vlc->logSet(instance, &OnVlcMessage, table);
    }
    // The deleter holds the table, so the library outlives the instance.
    return VlcInstance(instance, [vlc](libvlc_instance_t* i) { vlc->release(i); });
}

VlcInstance NewChannelInstance(const VlcFunctions& vlc, int flip, float brightness)
{
    const QString folder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return NewVlcInstance(vlc, ChannelInstanceArguments(flip, folder, brightness));
}

ChannelPlayer ChannelPlayer::Create(VlcFunctions vlc, quintptr window, int flip, float brightness,
                                    std::span<const VlcEventBinding> events, void* context)
{
    VlcInstance instance = NewChannelInstance(vlc, flip, brightness);
    return Create(std::move(vlc), std::move(instance), window, events, context);
}

ChannelPlayer ChannelPlayer::Create(VlcFunctions vlc, VlcInstance instance, quintptr window,
                                    std::span<const VlcEventBinding> events, void* context)
{
    ChannelPlayer result;
    result.vlc_ = std::move(vlc);
    const VlcFunctionTable& t = *result.vlc_;
    result.player_ = instance ? t.mediaPlayerNew(instance.get()) : nullptr;
    result.instance_ = std::move(instance);
    libvlc_media_player_t* const player = result.player_;
    if (player == nullptr) {
        VlcFunctionExecutor::LogCall("libvlc instance or player not created", "libvlc_new");
        return result;
    }

    VlcFunctionExecutor::LogCall("Media Player Set Hwnd", "libvlc_media_player_set_xwindow");
    t.mediaPlayerSetXwindow(player, static_cast<std::uint32_t>(window));
    if (t.videoSetMouseInput != nullptr) {
        t.videoSetMouseInput(player, 0);
    }
    if (t.videoSetKeyInput != nullptr) {
        t.videoSetKeyInput(player, 0);
    }
    result.AttachEvents(events, context);
    VlcFunctionExecutor::LogCall("Set Aspect Ratio", "libvlc_video_set_aspect_ratio");
    t.videoSetAspectRatio(player, kAspectRatio);
    return result;
}

bool OpenChannelMedia(const VlcFunctions& vlc, bool leader, const ChannelPlayer& player,
                      const QByteArray& nativePath)
{
    const std::optional<QByteArray> location = FileLocation(nativePath);
    if (!location || player.Instance() == nullptr) {
        LogEvent(QStringLiteral("no media for ") + QFile::decodeName(nativePath),
                 "VlcFunctionExecutor", "OpenChannelMedia");
        return false;
    }
    const VlcMedia media(vlc->mediaNewLocation(player.Instance(), location->constData()),
                         VlcMediaRelease{vlc});
    if (!media) {
        return false;
    }
    if (!leader) {
        vlc->mediaAddOption(media.get(), kFollowerMediaOption);
    }
    VlcFunctionExecutor(*vlc).SetMedia(player.Player(), media.get());
    return true; // the player holds its own reference; ours goes here
}

void SetBrightness(const VlcFunctionTable& vlc, libvlc_media_player_t* player, float value,
                   bool& filterOn)
{
    if (player == nullptr) {
        return;
    }
    if (value == 1.0F) {
        if (filterOn) {
            vlc.videoSetAdjustInt(player, libvlc_adjust_Enable, 0);
            filterOn = false;
        }
        vlc.videoSetAdjustFloat(player, libvlc_adjust_Brightness, 1.0F);
        return;
    }
    vlc.videoSetAdjustInt(player, libvlc_adjust_Enable, 1);
    vlc.videoSetAdjustFloat(player, libvlc_adjust_Brightness, value);
    filterOn = true;
}

void VlcFunctionExecutor::LogCall(const char* description, const char* libvlcName)
{
    LogEvent(QString::fromLatin1(description), "VlcFunctionExecutor", libvlcName);
}

int VlcFunctionExecutor::Play(libvlc_media_player_t* player) const
{
    LogCall("Media Player Play", "libvlc_media_player_play");
    return player ? vlc_.mediaPlayerPlay(player) : -1;
}

void VlcFunctionExecutor::Stop(libvlc_media_player_t* player) const
{
    LogCall("Media Player Stop", "libvlc_media_player_stop");
    if (player) {
        vlc_.mediaPlayerStop(player);
    }
}

void VlcFunctionExecutor::SetMedia(libvlc_media_player_t* player, libvlc_media_t* media) const
{
    LogCall("Media Player Set Media", "libvlc_media_player_set_media");
    if (player) {
        vlc_.mediaPlayerSetMedia(player, media);
    }
}

void VlcFunctionExecutor::SetPause(libvlc_media_player_t* player) const
{
    LogCall("Media Player Set Pause", "libvlc_media_player_set_pause");
    if (player) {
        vlc_.mediaPlayerSetPause(player, 1);
    }
}

int VlcFunctionExecutor::IsPlaying(libvlc_media_player_t* player) const
{
    LogCall("Media Player is Playing", "libvlc_media_player_is_playing");
    return player ? vlc_.mediaPlayerIsPlaying(player) : 0;
}

int VlcFunctionExecutor::SetVolume(libvlc_media_player_t* player, int volume) const
{
    LogCall("Audio Set Volume", "libvlc_audio_set_volume");
    return player ? vlc_.audioSetVolume(player, volume) : -1;
}

int VlcFunctionExecutor::SetRate(libvlc_media_player_t* player, float rate) const
{
    LogCall("Media Player Set Rate", "libvlc_media_player_set_rate");
    return player ? vlc_.mediaPlayerSetRate(player, rate) : -1;
}

void VlcFunctionExecutor::SetPosition(libvlc_media_player_t* player, float position) const
{
    LogCall("Media Player Set Position", "libvlc_media_player_set_position");
    if (player) {
        vlc_.mediaPlayerSetPosition(player, position);
    }
}

bool VlcFunctionExecutor::NextFrame(libvlc_media_player_t* player) const
{
    LogCall("Media Player Next Frame", "libvlc_media_player_next_frame");
    if (!player || vlc_.mediaPlayerNextFrame == nullptr) {
        return false;
    }
    vlc_.mediaPlayerNextFrame(player);
    return true;
}

libvlc_state_t VlcFunctionExecutor::State(libvlc_media_player_t* player) const
{
    LogCall("Media Player Get State", "libvlc_media_player_get_state");
    return player ? vlc_.mediaPlayerGetState(player) : libvlc_NothingSpecial;
}

} // namespace velorina
