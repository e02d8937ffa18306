#pragma once

#include "bus/message_bus.h"
#include "playback/channel_player.h"
#include "playback/playback_state.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>

namespace velorina {

// The native window a channel's libvlc player draws into. Its window id is kept for the
// dispatcher thread, which rebuilds players but must not ask Qt for it.
class VideoSurface : public QWidget
{
    Q_OBJECT
public:
    explicit VideoSurface(QWidget* parent);
    // The X11 window id; any thread.
    quintptr NativeId() const { return nativeId_.load(); }

    QPaintEngine* paintEngine() const override;

protected:
    bool event(QEvent* e) override;

private:
    std::atomic<quintptr> nativeId_{0};
};

// The picture a channel shows while it shows no video: a bitmap stretched over the widget,
// or the dark background while there is none.
class IdlePicture : public QWidget
{
    Q_OBJECT
public:
    explicit IdlePicture(QWidget* parent);
    void SetPicture(const QPixmap& picture);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap picture_;
};

// What the two channel panes share: the video surface, the channel's libvlc player, the
// registration with the message bus, the messages both handle alike and the window
// behaviour. The bus calls OnMessage on its dispatcher thread, where every libvlc call
// happens; widget changes go to the user-interface thread (see ShowVideo and ShowIdle).
class ChannelVideoPane : public QWidget, public IListener
{
    Q_OBJECT
public:
    int Channel() const { return channel_; }
    // True once libvlc is loaded and the channel has its player.
    bool Initialised() const { return initialised_.load(); }
    // Why the pane has no player: one of the two texts of loading libvlc; empty otherwise.
    const QString& LoadError() const { return loadError_; }
    VideoSurface* Surface() const { return videoSurface_; }
    // The function table and the current player (tests and benchmarks read state through
    // them); null before initialisation.
    const VlcFunctionTable* Vlc() const { return vlc_.get(); }
    libvlc_media_player_t* Player() const { return player_.Player(); }
    float Rate() const { return rate_.load(); }

protected:
    ChannelVideoPane(int channel, MessageBus& bus, PlaybackState& state, QWidget* parent);
    ~ChannelVideoPane() override;

    // Registers with the bus. Called last by the most-derived constructor.
    void Register();
    // Unregisters from the bus (a delivery to this pane in progress finishes first) and
    // releases the player. Called first by the most-derived destructor, so that no message
    // reaches a half-destroyed pane and libvlc lets go of the window before it is destroyed.
    void Unregister();

    // Loads libvlc when the process has not yet, then builds the player. UI thread.
    bool Initialise(int flip);
    // Releases the player, then builds a new one on the video surface.
    void RebuildPlayer(int flip);
    VlcFunctionExecutor Executor() const { return VlcFunctionExecutor(*vlc_); }
    // The bytes of the current recording's front or rear file name as the system gave them
    // (what the file is opened and checked by); empty without a recording.
    QByteArray CurrentNativePath(bool secondChannel, int* channelCount = nullptr) const;
    // The messages both channels handle the same way: pause, seek, speed. True when code
    // was one of them.
    bool HandleShared(unsigned code, const MessagePayload* payload);

    void mousePressEvent(QMouseEvent* e) override;

    MessageBus& bus_;
    PlaybackState& state_;
    ChannelEventContext eventContext_; // the libvlc handlers' user data; outlives player_
    VlcFunctions vlc_;
    ChannelPlayer player_;
    VideoSurface* videoSurface_ = nullptr; // child widget, owned by Qt
    std::atomic<float> rate_{1.0F};
    bool adjustFilterOn_ = false; // dispatcher thread: libvlc's adjust filter is on

private:
    const int channel_;
    QString loadError_;
    std::atomic<bool> initialised_{false};
    bool registered_ = false;
};

// Channel 1, the leader: plays the front file with sound; its player's events drive the
// program: it is where messages 3, 5, 6, 9, 10, 11, 12, 13, 14 and 19 come from.
class CFirstChannelVideoPane final : public ChannelVideoPane
{
    Q_OBJECT
public:
    // currentFlip gives the picture transform (option CH1_FLIP) each time the player is
    // built; it is called on the dispatcher thread. Without it the picture is not turned.
    CFirstChannelVideoPane(MessageBus& bus, PlaybackState& state, QWidget* parent = nullptr,
                           std::function<int()> currentFlip = {});
    ~CFirstChannelVideoPane() override;

    void OnMessage(unsigned code, const MessagePayload* payload) override;

    // Rebuilds the player on the current recording's front file (not started).
    void ReloadPlayer();
    // Plays, or pauses when playing.
    void PlayVideo();

    // Replaces the idle picture (bitmap 310 of the resource library, drawn while no video is
    // shown; the dark background when the library has none).
    void SetIdlePicture(const QPixmap& picture);
    bool IsShowingVideo() const { return showingVideo_.load(); }
    int Volume() const { return volume_.load(); }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    int CurrentFlip() const;
    // Shows the video surface (queued). libvlc draws into a window of its own inside the
    // surface, which shows as soon as the surface is mapped.
    void ShowVideo();
    // Shows the idle picture. Queued: nothing waits for it.
    void ShowIdle();

    std::function<int()> currentFlip_;
    IdlePicture* idlePicture_ = nullptr; // child widget, owned by Qt
    std::atomic<int> volume_{30};
    std::atomic<bool> showingVideo_{false};
};

// Channel 2: plays the rear file silently, following channel 1; it starts once channel 1 has
// opened the recording and its metadata names the rear file.
class CSecondChannelVideoPane final : public ChannelVideoPane
{
    Q_OBJECT
public:
    CSecondChannelVideoPane(MessageBus& bus, PlaybackState& state, QWidget* parent = nullptr);
    ~CSecondChannelVideoPane() override;

    void OnMessage(unsigned code, const MessagePayload* payload) override;

    // Rebuilds the player on the current recording's rear file: silent, at the pane's rate,
    // with channel 2's brightness (not started).
    void SetCurrentVideoMedia();
    // Plays when not playing; otherwise asks for a pause and waits (bounded) for the
    // player's paused event, asking again while it still plays (a pause request made while
    // the player starts can be lost).
    void TogglePlayPause();

protected:
    void resizeEvent(QResizeEvent* e) override;
};

} // namespace velorina
