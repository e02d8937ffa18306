#pragma once

#include "bus/message_bus.h"
#include "playback/channel_player.h"
#include "bus/playback_state.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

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
    // With keep, libvlc's window in the surface gets no background: where it is uncovered
    // (the surface raised) the screen keeps the picture under it until libvlc draws, instead
    // of black. Without, its black background comes back. UI thread.
    void KeepScreenOnExpose(bool keep);
    // Gives the surface's own X window the video area's background, which the X server paints
    // wherever it uncovers the window (the bands beside the picture after a resize, where a
    // closed window or tool tip was). UI thread.
    void FillBackgroundOnExpose();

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

// What the two channel panes share: the video surfaces, the channel's libvlc player, the
// registration with the message bus, the messages both handle alike and the window
// behaviour. The bus calls OnMessage on its dispatcher thread, where every libvlc call
// happens; widget changes go to the user-interface thread (see ShowVideo and ShowIdle).
//
// The channel keeps its libvlc instance while the instance arguments (flip, brightness
// filter) stay the same, and its player with it: a change of recording gives the player the
// next file, and libvlc keeps its video and audio outputs for it.
//
// While a recording plays and the next one of the list continues its trip, the pane holds a
// standby player on the next file, opened and paused at its start, drawing into a second
// surface of the same size kept mapped under the shown one. When the list moves on to
// that recording the standby takes over (its surface is raised and it plays on), so the
// change shows no black picture; otherwise it is dropped and the shown player takes the
// file. The player a standby replaced is kept, paused, as the next standby.
class ChannelVideoPane : public QWidget, public IListener
{
    Q_OBJECT
public:
    int Channel() const { return channel_; }
    // True once libvlc is loaded and the channel has its player.
    bool Initialised() const { return initialised_.load(); }
    // Why the pane has no player: one of the two texts of loading libvlc; empty otherwise.
    const QString& LoadError() const { return loadError_; }
    // The surface the channel's player draws into, on top; the other one is the standby's.
    VideoSurface* Surface() const { return surfaces_[shown_.load()]; }
    // The function table and the current player (tests and benchmarks read state through
    // them); null before initialisation.
    const VlcFunctionTable* Vlc() const { return vlc_.get(); }
    libvlc_media_player_t* Player() const { return player_.Player(); }
    // The next recording's player while there is one; dispatcher thread (tests read it there).
    libvlc_media_player_t* StandbyPlayer() const { return standby_.player.Player(); }
    float Rate() const { return rate_.load(); }
    // How many libvlc instances and players the pane has made (tests and benchmarks).
    int InstancesMade() const { return instancesMade_.load(); }
    int PlayersMade() const { return playersMade_.load(); }
    // Where the picture on screen starts (0..1 of the recording) while the player is paused
    // and stepped or sought: libvlc's own place does not move on a step and names where its
    // reading stopped after a seek. Negative otherwise. Any thread.
    float SteppedPlace() const { return steppedPlace_.load(); }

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
    // The channel's instance for this flip and brightness: the one kept while they stay the
    // same, else a new one (the players on the old one keep it until they go).
    const VlcInstance& InstanceFor(int flip, float brightness);
    // Keeps the player when it is on the channel's instance for this flip and the channel's
    // brightness; otherwise releases it and builds a new one on the shown surface.
    void RebuildPlayer(int flip);
    float Brightness() const;
    // The next recording's file on this channel when it continues the current recording's
    // trip; empty otherwise (no next one, another drive, no rear file).
    QByteArray NextInTrip() const;
    // Makes the standby player on path and the standby surface, mapped under the shown one
    // (the spare player when it is on the channel's instance, else a new one), and starts it,
    // silent and without events until it takes over; the next position report pauses it
    // (HandleStandby).
    void PrepareStandby(const QByteArray& path, int flip);
    // When the standby holds path with this flip, the channel's brightness and rate: makes it
    // the channel's player (its events attached, the volume set) and the standby surface the
    // shown one; the old player's events are detached and it is paused, kept as the spare.
    // True when it did. Otherwise drops the standby.
    bool TakeOverStandby(const QByteArray& path, int flip, int volume);
    // Pauses the standby and keeps it as the spare (releasing a player costs tens of ms; a
    // drop happens on a change).
    void DropStandby();
    // True when the player plays and has moved past its start (its input can pause).
    bool IsUnderWay(libvlc_media_player_t* player) const;
    // Releases the spare player (and the file it holds open).
    void ReleaseSpare();
    // Raises the shown surface over the standby one (queued, like the mapping before it).
    void RaiseShownSurface();
    // Raises surface over the other one (queued).
    void RaiseSurface(VideoSurface* surface);
    // On each position report of the current recording: pauses a standby started since the
    // last report, and makes one once the recording is under way (not on its start, so that
    // neither channel's start waits for it).
    void HandleStandby(float position, int flip);
    // A standby built with another brightness or rate than the channel's now is dropped, and
    // built again at the next position report.
    void DropOutdatedStandby();
    // On each position report: once the current recording's end is near (its pace measured
    // from the reports since it last started, sought or changed speed), asks the bus for
    // StartStandbyAhead at a frame before the end (kStartAhead, to this pane only). libvlc
    // reports the end only some tens of ms after the last picture, and the standby takes
    // about a frame from resuming to its next picture.
    void ScheduleStandbyStart(float position);
    // The messages of this pane's own: the timed start of the standby. Any other message that
    // starts, stops, seeks or changes the speed starts the pace measure again and drops a
    // start already asked for. True when code was the pane's own.
    bool HandleOwn(unsigned code, const MessagePayload* payload);
    // Resumes the paused standby and raises its surface while the shown player shows its last
    // pictures; the take-over on the end report then only hands it the channel's events.
    void StartStandbyAhead();
    // Pauses a standby started ahead and puts it back at its start, the shown surface on top
    // again: the current recording did not end after all (pause, seek, play toggled).
    void UndoStandbyStart();
    // After a take-over of a standby started ahead: its events, held back so that what it
    // reports follows what a player opening the file would report first.
    void AttachHeldEvents();
    // True when the channel's player is playing and has reported so.
    bool PlaysAlready() const;
    VlcFunctionExecutor Executor() const { return VlcFunctionExecutor(*vlc_); }
    // The bytes of the current recording's front or rear file name as the system gave them
    // (what the file is opened and checked by); empty without a recording.
    QByteArray CurrentNativePath(bool secondChannel, int* channelCount = nullptr) const;
    // The messages both channels handle the same way: pause, seek, speed. True when code
    // was one of them.
    bool HandleShared(unsigned code, const MessagePayload* payload);
    // A position change (17): a frame step moves a player paused while playing on by one
    // picture; anything else is a precise seek. Steps after a seek made while paused stay
    // seeks (to the next picture) until the player plays again. Paused, the pane keeps the
    // place of the picture shown.
    void ChangePosition(const MessagePayload& payload);
    // Forgets the kept place on whatever moves the player away from the picture: playing on
    // (libvlc goes on from the picture on screen), a stop, another recording. First thing on
    // every message.
    void KeepPlace(unsigned code);

    void mousePressEvent(QMouseEvent* e) override;

    MessageBus& bus_;
    PlaybackState& state_;
    ChannelEventContext eventContext_; // the libvlc handlers' user data; outlives player_
    VlcFunctions vlc_;
    // Dispatcher thread: the channel's instance and the flip and brightness it was made for.
    VlcInstance instance_;
    int instanceFlip_ = 0;
    float instanceBrightness_ = 1.0F;
    std::atomic<int> instancesMade_{0};
    std::atomic<int> playersMade_{0};
    ChannelPlayer player_;
    // The two surfaces (child widgets, owned by Qt) never change; which one is shown does
    // (set on the dispatcher, read anywhere).
    std::array<VideoSurface*, 2> surfaces_{};
    std::atomic<int> shown_{0};
    VideoSurface* ShownSurface() const { return surfaces_[shown_.load()]; }
    VideoSurface* StandbySurface() const { return surfaces_[1 - shown_.load()]; }
    // Dispatcher thread: the next recording's player and what it was built for.
    struct Standby
    {
        ChannelPlayer player;
        QByteArray path;
        int flip = 0;
        float brightness = 1.0F;
        float rate = 1.0F;
        bool paused = false;
        bool started = false; // resumed ahead of the end report (StartStandbyAhead)
    };
    Standby standby_;
    // Dispatcher thread: a paused player without events on the standby surface (the one a
    // standby replaced, or a dropped standby), given the next standby's file.
    ChannelPlayer spare_;
    bool tookOver_ = false; // dispatcher thread: the player came from the standby
    // Dispatcher thread: it came from a standby started ahead; its events wait.
    bool eventsHeld_ = false;
    // Dispatcher thread: the pace of the current recording, from the first position report
    // since it last started, sought or changed speed (position below 0: none yet), and the
    // number of the last timed start asked for (a message with another number is stale).
    std::chrono::steady_clock::time_point paceFrom_;
    float paceFromPosition_ = -1.0F;
    int startTicket_ = 0;
    // Dispatcher thread: a change of recording let go of an input; the memory it freed is
    // given back to the system at the next position report.
    bool trimDue_ = false;
    // Dispatcher thread: the shown surface was raised without a background.
    bool restoreBackground_ = false;
    std::atomic<bool> standbyWanted_{false};
    std::atomic<float> rate_{1.0F};
    bool adjustFilterOn_ = false; // dispatcher thread: libvlc's adjust filter is on
    // Dispatcher thread: the picture a paused player shows after steps or a seek (-1: not
    // known; libvlc's own place holds), and whether it was sought while paused since it last
    // played.
    int steppedPicture_ = -1;
    bool seekedWhilePaused_ = false;
    std::atomic<float> steppedPlace_{-1.0F}; // where steppedPicture_ starts, for any thread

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
    // Where the picture on screen stands, 0..1 of the recording: the kept place while paused
    // and stepped or sought, else the player's own. Nothing without a player. Any thread.
    std::optional<float> PlacePosition() const;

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
