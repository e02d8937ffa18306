#pragma once

#include "bus/message_bus.h"
#include "playback/channel_player.h"
#include "bus/playback_state.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <span>

namespace velorina {

class ChannelView;
class VideoSurface;

// One channel of the player: its libvlc players, drawing into the surfaces of its view. Its
// role says which file of the recording it plays and whether it leads. The leader plays the
// front file with sound; its player's events drive the program (messages 3, 5, 6, 9, 10, 11,
// 12, 13, 14 and 19 come from there). A follower plays its file (the rear one...) silently,
// following the leader: it starts once the leader has opened the recording and the metadata
// names its file.
//
// The bus calls OnMessage on its dispatcher thread, where every libvlc call happens; each
// message it handles has a plain operation below, called there too. Widget changes go to the
// user-interface thread through the view (queued).
//
// The channel keeps its libvlc instance while the instance arguments (flip, brightness
// filter) stay the same, and its player with it: a change of recording gives the player the
// next file, and libvlc keeps its video and audio outputs for it.
//
// While a recording plays and the next one of the list continues its trip, the channel holds
// a standby player on the next file, opened and paused at its start, drawing into the view's
// second surface, kept mapped under the shown one. When the list moves on to that recording
// the standby takes over (its surface is raised and it plays on), so the change shows no black
// picture; otherwise it is dropped and the shown player takes the file. The player a standby
// replaced is kept, paused, as the next standby.
//
// Registers with the bus when made (after the view exists) and unregisters first thing when
// destroyed (a delivery in progress finishes first), then releases its players: it must go
// before its view, so that libvlc lets go of the windows before they are destroyed.
class ChannelPlayback final : public IListener
{
public:
    // currentFlip gives the picture transform (the leader's option CH1_FLIP) each time the
    // player is built; it is called on the dispatcher thread. Without it the picture is not
    // turned (the rear picture is shown as recorded: the stored CH2_FLIP, a mirror by default,
    // is not applied).
    ChannelPlayback(ChannelRole role, MessageBus& bus, PlaybackState& state, ChannelView& view,
                    std::function<int()> currentFlip = {});
    ~ChannelPlayback() override;
    ChannelPlayback(const ChannelPlayback&) = delete;
    ChannelPlayback& operator=(const ChannelPlayback&) = delete;

    void OnMessage(unsigned code, const MessagePayload* payload) override;

    // --- the operations of the messages (dispatcher thread) ---
    // Plays, or pauses when playing (VIDEO_PLAY). A follower plays only once its file is
    // loaded; its pause waits (bounded) for the player's paused event, asking again while it
    // still plays (a pause request made while the player starts can be lost).
    void PlayPause();
    // Pauses when playing (VIDEO_PAUSE).
    void Pause();
    // Stops and lets go of the standby and the spare (VIDEO_STOP); the leader's view shows its
    // idle picture.
    void Stop();
    // The current recording cannot be found (VIDEO_FILE_NOT_FOUND).
    void FileNotFound();
    // Plays the current recording (NEW_VIDEO_PLAY, VIDEO_PREVIOUS, VIDEO_NEXT): the leader
    // its front file; a follower waits for the metadata (MetadataRead).
    void OpenCurrent();
    // The leader's move to the current recording (VIDEO_RELOAD): the standby takes over when
    // it holds the file, else the player is rebuilt on it (not started).
    void Reload();
    // The current recording's metadata is read (VIDEO_METADATA_CREATED): a follower opens and
    // plays its file, or stops when the recording has no such channel.
    void MetadataRead();
    // A position report of the leader (VIDEO_FRAME_POSITION_CHANGED).
    void PositionReported(float position);
    // A position change (CHANGE_VIDEO_FRAME_POSITION): a frame step moves a player paused
    // while playing on by one picture; anything else is a precise seek. Steps after a seek
    // made while paused stay seeks (to the next picture) until the player plays again.
    // Paused, the channel keeps the place of the picture shown.
    void Seek(const MessagePayload& payload);
    void SetRate(float rate);
    void SetBrightness(float brightness);
    // The leader's sound; a follower stays silent.
    void SetVolume(int volume);

    // --- what the window, the tests and the benchmarks read ---
    const ChannelRole& Role() const { return role_; }
    ChannelView& View() const { return view_; }
    // True once libvlc is loaded and the channel has its player.
    bool Initialised() const { return initialised_.load(); }
    // Why the channel has no player: one of the two texts of loading libvlc; empty otherwise.
    const QString& LoadError() const { return loadError_; }
    // The function table and the current player (tests and benchmarks read state through
    // them); null before initialisation.
    const VlcFunctionTable* Vlc() const { return vlc_.get(); }
    libvlc_media_player_t* Player() const { return player_.Player(); }
    // The next recording's player while there is one; dispatcher thread (tests read it there).
    libvlc_media_player_t* StandbyPlayer() const { return standby_.player.Player(); }
    float Rate() const { return rate_.load(); }
    int Volume() const { return volume_.load(); }
    // How many libvlc instances and players the channel has made (tests and benchmarks).
    int InstancesMade() const { return instancesMade_.load(); }
    int PlayersMade() const { return playersMade_.load(); }
    // Where the picture on screen starts (0..1 of the recording) while the player is paused
    // and stepped or sought: libvlc's own place does not move on a step and names where its
    // reading stopped after a seek. Negative otherwise. Any thread.
    float SteppedPlace() const { return steppedPlace_.load(); }
    // Where the picture on screen stands, 0..1 of the recording: the kept place while paused
    // and stepped or sought, else the player's own. Nothing without a player. Any thread.
    std::optional<float> PlacePosition() const;

private:
    int CurrentFlip() const;
    // The volume a player of this channel takes: the leader's, 0 for a follower.
    int OwnVolume() const { return role_.leader ? volume_.load() : 0; }
    std::span<const VlcEventBinding> Events() const;
    // Loads libvlc when the process has not yet, then builds the player. UI thread.
    bool Initialise();
    // The channel's instance for this flip and brightness: the one kept while they stay the
    // same, else a new one (the players on the old one keep it until they go).
    const VlcInstance& InstanceFor(int flip, float brightness);
    // Keeps the player when it is on the channel's instance for this flip and the channel's
    // brightness; otherwise releases it and builds a new one on the shown surface.
    void RebuildPlayer(int flip);
    // Rebuilds the player on the current recording's file of this channel (not started): at
    // the channel's volume and rate, a follower with its brightness.
    void LoadCurrent();
    float Brightness() const;
    // The follower's wait for its player's pause (PlayPause).
    void PauseAndWait();
    // The next recording's file on this channel when it continues the current recording's
    // trip; empty otherwise (no next one, another drive, no such channel).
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
    void RaiseSurface(int surface);
    // Shows the video surface, or the idle picture (queued: nothing waits for it).
    void ShowVideo();
    void ShowIdle();
    // On each position report of the current recording: pauses a standby started since the
    // last report, and makes one once the recording is under way (not on its start, so that
    // neither channel's start waits for it).
    void HandleStandby(float position, int flip);
    // A standby built with another brightness or rate than the channel's now is dropped, and
    // built again at the next position report.
    void DropOutdatedStandby();
    // On each position report: once the current recording's end is near (its pace measured
    // from the reports since it last started, sought or changed speed), asks the bus for
    // StartStandbyAhead at a frame before the end (kStartAhead, to this channel only). libvlc
    // reports the end only some tens of ms after the last picture, and the standby takes
    // about a frame from resuming to its next picture.
    void ScheduleStandbyStart(float position);
    // The messages of this channel's own: the timed start of the standby. Any other message
    // that starts, stops, seeks or changes the speed starts the pace measure again and drops a
    // start already asked for. True when code was the channel's own.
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
    // Tells what a player opening the file would tell: its playing, now that a standby started
    // ahead plays already (unless its playing report is still to come: then it comes to the
    // events).
    void TellPlayingOfHeldStandby();
    // True when the channel's player is playing and has reported so.
    bool PlaysAlready() const;
    VlcFunctionExecutor Executor() const { return VlcFunctionExecutor(*vlc_); }
    // The bytes of the current recording's file of this channel as the system gave them (what
    // the file is opened and checked by); empty without a recording or such a channel.
    QByteArray CurrentNativePath() const;
    // Forgets the kept place on whatever moves the player away from the picture: playing on
    // (libvlc goes on from the picture on screen), a stop, another recording. First thing on
    // every message.
    void KeepPlace(unsigned code);
    // A follower's log line of a message it handles.
    void LogMessage(unsigned code) const;

    const ChannelRole role_;
    MessageBus& bus_;
    PlaybackState& state_;
    ChannelView& view_;
    std::function<int()> currentFlip_;
    ChannelEventContext eventContext_; // the libvlc handlers' user data; outlives player_
    VlcFunctions vlc_;
    QString loadError_;
    std::atomic<bool> initialised_{false};
    // Dispatcher thread: the channel's instance and the flip and brightness it was made for.
    VlcInstance instance_;
    int instanceFlip_ = 0;
    float instanceBrightness_ = 1.0F;
    std::atomic<int> instancesMade_{0};
    std::atomic<int> playersMade_{0};
    ChannelPlayer player_;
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
    std::atomic<int> volume_{30};
    bool adjustFilterOn_ = false; // dispatcher thread: libvlc's adjust filter is on
    // Dispatcher thread: the picture a paused player shows after steps or a seek (-1: not
    // known; libvlc's own place holds), and whether it was sought while paused since it last
    // played.
    int steppedPicture_ = -1;
    bool seekedWhilePaused_ = false;
    std::atomic<float> steppedPlace_{-1.0F}; // where steppedPicture_ starts, for any thread
    bool registered_ = false;
};

} // namespace velorina
