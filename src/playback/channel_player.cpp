#include "playback/channel_player.h"

#include "base/log.h"
#include "playback/vlc_arguments.h"

#include <QCoreApplication>

#include <utility>
#include <vector>

namespace velorina {

namespace {

constexpr const char* kAspectRatio = "16:9";
constexpr const char* kChannelTwoMediaOption = "brightness";

} // namespace

ChannelPlayer::ChannelPlayer(const VlcFunctionTable* vlc, libvlc_instance_t* instance,
                             libvlc_media_player_t* player)
    : vlc_(vlc), instance_(instance), player_(player)
{}

ChannelPlayer::~ChannelPlayer()
{
    Release();
}

ChannelPlayer::ChannelPlayer(ChannelPlayer&& other) noexcept
    : vlc_(other.vlc_), instance_(std::exchange(other.instance_, nullptr)),
      player_(std::exchange(other.player_, nullptr))
{}

ChannelPlayer& ChannelPlayer::operator=(ChannelPlayer&& other) noexcept
{
    if (this != &other) {
        Release();
        vlc_ = other.vlc_;
        instance_ = std::exchange(other.instance_, nullptr);
        player_ = std::exchange(other.player_, nullptr);
    }
    return *this;
}

void ChannelPlayer::Release()
{
    if (vlc_ == nullptr) {
        return;
    }
    if (player_ != nullptr) {
        vlc_->mediaPlayerRelease(std::exchange(player_, nullptr));
    }
    if (instance_ != nullptr) {
        vlc_->release(std::exchange(instance_, nullptr));
    }
}

ChannelPlayer CreateChannelPlayer(const VlcFunctionTable& vlc, int channel, quintptr window,
                                  int flip, std::span<const VlcEventBinding> events)
{
    Q_UNUSED(channel);
    const QString folder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const QStringList arguments = ChannelInstanceArguments(flip, folder);
    std::vector<QByteArray> bytes;
    bytes.reserve(static_cast<std::size_t>(arguments.size()));
    std::vector<const char*> argv;
    for (const QString& a : arguments) {
        bytes.push_back(a.toLocal8Bit());
        argv.push_back(bytes.back().constData());
    }

    libvlc_instance_t* instance = vlc.newInstance(static_cast<int>(argv.size()), argv.data());
    libvlc_media_player_t* player = instance ? vlc.mediaPlayerNew(instance) : nullptr;
    ChannelPlayer result(&vlc, instance, player);
    if (player == nullptr) {
        Logger::Instance().Log(QStringLiteral("libvlc instance or player not created"),
                               QStringLiteral("VlcFunctionExecutor"),
                               QStringLiteral("CreateChannelPlayer"), LOG_TYPE_DEFAULT,
                               LOG_LEVEL_EVENT);
        return result;
    }

    VlcFunctionExecutor::LogCall("Media Player Set Hwnd", "libvlc_media_player_set_xwindow");
    vlc.mediaPlayerSetXwindow(player, static_cast<std::uint32_t>(window));
    if (vlc.videoSetMouseInput != nullptr) {
        vlc.videoSetMouseInput(player, 0);
    }
    if (vlc.videoSetKeyInput != nullptr) {
        vlc.videoSetKeyInput(player, 0);
    }
    VlcFunctionExecutor::LogCall("Event Manager", "libvlc_media_player_event_manager");
    libvlc_event_manager_t* manager = vlc.mediaPlayerEventManager(player);
    for (const VlcEventBinding& e : events) {
        VlcFunctionExecutor::LogCall("Event Attach", "libvlc_event_attach");
        vlc.eventAttach(manager, e.type, e.callback, nullptr);
    }
    VlcFunctionExecutor::LogCall("Set Aspect Ratio", "libvlc_video_set_aspect_ratio");
    vlc.videoSetAspectRatio(player, kAspectRatio);
    return result;
}

void ReleaseChannelPlayer(ChannelPlayer& channel)
{
    channel.Release();
}

bool OpenChannelMedia(const VlcFunctionTable& vlc, int channel, const ChannelPlayer& player,
                      const QString& path)
{
    const std::optional<QByteArray> utf8 = ToUtf8Path(path);
    if (!utf8 || player.instance() == nullptr) {
        Logger::Instance().Log(
            QStringLiteral("no media for ") + path, QStringLiteral("VlcFunctionExecutor"),
            QStringLiteral("OpenChannelMedia"), LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
        return false;
    }
    libvlc_media_t* media = vlc.mediaNewPath(player.instance(), utf8->constData());
    if (media == nullptr) {
        return false;
    }
    if (channel == 2) {
        vlc.mediaAddOption(media, kChannelTwoMediaOption);
    }
    VlcFunctionExecutor(vlc).SetMedia(player.player(), media);
    vlc.mediaRelease(media);
    return true;
}

void SetBrightness(const VlcFunctionTable& vlc, libvlc_media_player_t* player, float value)
{
    if (player == nullptr) {
        return;
    }
    vlc.videoSetAdjustInt(player, libvlc_adjust_Enable, 1);
    vlc.videoSetAdjustFloat(player, libvlc_adjust_Brightness, value);
}

void VlcFunctionExecutor::LogCall(const char* description, const char* libvlcName)
{
    Logger::Instance().Log(QString::fromLatin1(description), QStringLiteral("VlcFunctionExecutor"),
                           QString::fromLatin1(libvlcName), LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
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

} // namespace velorina
