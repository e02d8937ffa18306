#pragma once

// The one owner of what is on screen.

#include "base/job.h"
#include "bus/message_bus.h"
#include "bus/playback_session.h"
#include "bus/playback_state.h"
#include "catalogue/drive_events.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTimer;

namespace velorina {

class ChannelPlayback;
class ChannelView;
struct ChannelRole;

// The playback engine: what plays, and where. It owns the session (the play list, the current
// recording, the type filter, sorts that keep the current recording), the channels' players
// (each drawing into a view the player pane gives it; the standby player of a trip among
// them), the play state they share with libvlc's event handlers, the watch for a card that
// stops answering, the event jump, and the place on screen. Panes are its views: they call its
// methods and follow its signals; none of them holds play state or posts a message.
//
// Threads. Its state changes on the bus's dispatcher, the engine's thread: the methods queue
// their work there (one hop), libvlc's event handlers post there, and OnMessage turns each
// message into the engine's state and a typed signal. The signals are emitted on that thread;
// views live on the user-interface thread, so Qt delivers them queued, in order. The
// accessors read atomics or the play list's snapshot and may be called from any thread.
//
// The numbered messages that still help a reader name the signals: VIDEO_FILES_OPENED is
// filesOpened, NEW_VIDEO_PLAY / VIDEO_PREVIOUS / VIDEO_NEXT are currentChanged,
// VIDEO_METADATA_CREATED is metadataCreated, VIDEO_FRAME_POSITION_CHANGED is positionChanged,
// CHANGE_VIDEO_FRAME_POSITION is placeRequested, VIDEO_PLAYING and VIDEO_PAUSE are
// playingChanged, VIDEO_STOP is stopped, VIDEO_END_REACHED is ended, VIDEO_FILE_NOT_FOUND is
// fileNotFound.
//
// Bus order: the engine registers right after its session, before any channel player, so a
// player handling a message sees what the engine made of it (whether the front file is there).
class PlaybackEngine final : public QObject, public IListener
{
    Q_OBJECT
public:
    explicit PlaybackEngine(MessageBus& bus, QObject* parent = nullptr);
    ~PlaybackEngine() override;
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;
    PlaybackEngine(PlaybackEngine&&) = delete;
    PlaybackEngine& operator=(PlaybackEngine&&) = delete;

    MessageBus& Bus() const { return bus_; }
    PlaybackSession& Session() { return session_; }
    const PlaybackSession& Session() const { return session_; }
    // Shared with the channel players and their event handlers; outlives them.
    PlaybackState& State() { return state_; }

    // --- the channels (UI thread) ---

    // A channel playing role into view; the leader first. currentFlip gives the leader's
    // picture transform each time its player is built (called on the engine's thread).
    ChannelPlayback& AddChannel(const ChannelRole& role, ChannelView& view,
                                std::function<int()> currentFlip = {});
    // Releases every channel's players, the last made first: before their views go.
    void RemoveChannels();
    int ChannelCount() const { return static_cast<int>(channels_.size()); }
    ChannelPlayback* Channel(int channel) const;

    // --- what plays (any thread) ---
    RecordingPtr Current() const { return bus_.CurrentRecording(); }
    int CurrentIndex() const { return bus_.CurrentIndex(); }
    std::vector<RecordingPtr> Recordings() const { return bus_.CopyRecordings(); }
    const PlayList& List() const { return bus_.Recordings(); }
    int TypeFilter() const { return bus_.TypeFilter(); }

    // --- commands (any thread; each queues its work on the engine's thread) ---

    // The opened recordings become the play list and the first one plays.
    void Open(RecordingList recordings);
    // How a change of recording came about: the list's choice, a step back, a step on.
    enum class Move
    {
        Chosen,
        Back,
        On,
    };
    // Recording index of the play list becomes current and plays from its start.
    void Play(int index, Move move = Move::Chosen);
    // Play when paused or stopped, pause when playing; nothing without a recording. The user's
    // wish is kept (PlayRequested) either way; returns it.
    bool TogglePlay();
    // The previous recording of the filter; before the first, the first one stopped. False
    // when there was none before.
    bool Previous();
    // The next recording of the filter; past the last, the first of the list.
    void Next();
    // A seek to position (0..1); whatever older seek or position report is still queued is
    // dropped.
    void Seek(float position);
    // One picture on while paused (a seek while playing); position is where that picture
    // is, for a channel that cannot step.
    void Step(float position);
    // Pauses the players (a dialog opens over them); play again is the user's.
    void Pause();
    void Stop();
    void SetRate(float rate);
    void SetBrightness(float brightness);
    void SetVolume(int volume);
    void Sort(PlaybackSession::SortKey key) { session_.Sort(key); }
    void SetFilter(int filter) { session_.SetTypeFilter(filter); }
    // The forward/rewind step in seconds (the option), from the moves queued after it on.
    void SetStepSeconds(int seconds);
    int StepSeconds() const { return stepSeconds_.load(); }
    // The change of acceleration in g that marks an event (the option).
    void SetEventThreshold(double thresholdG) { eventThresholdG_.store(thresholdG); }
    double EventThreshold() const { return eventThresholdG_.load(); }
    // Moves the play position to the next (or previous) event of the playing recording; past
    // its last (or before its first) event, to the first (or last) event of the nearest
    // recording that way in the list which has one. False when there is none that way.
    bool JumpToEvent(bool forward);

    // A recording gone from the card empties the list; with hold set, nothing more is
    // delivered until ReleaseHold (the user reads the box that says so first).
    void SetHoldOnFileNotFound(bool hold) { holdOnNotFound_.store(hold); }
    void ReleaseHold() { bus_.ReleaseDelivery(); }

    // --- where and how it plays (any thread) ---

    // Where the picture on screen stands, 0..1 of the current recording, a frame step or a
    // seek while paused included (the leader's kept place); none without a player.
    std::optional<float> Place() const;
    // The place on screen in seconds of the current recording (0 without one).
    double PlaySeconds() const;
    // The position libvlc reported last (0..1), -1 before any report of this recording.
    float ReportedPosition() const { return lastPosition_.load(); }
    // The volume last asked for (0..100), -1 before any.
    int Volume() const { return volume_.load(); }
    bool Paused() const { return paused_.load(); }
    bool VideoLoaded() const { return videoLoaded_.load(); }
    bool PlayRequested() const { return playRequested_.load(); }
    void SetPlayRequested(bool requested) { playRequested_.store(requested); }

    // Reads the current recording's files: when they fail, playback stops where it is and
    // cardUnreadable is emitted once per failure; true then. Any thread (libvlc's event
    // threads call it through the state).
    bool StopIfCardUnreadable();

    void OnMessage(unsigned code, const MessagePayload* payload) override;

signals:
    // The session has installed an opened list (VIDEO_FILES_LOADED).
    void filesLoaded();
    // The list shows every recording of a new list, the first about to play.
    void filesOpened(const std::vector<velorina::RecordingPtr>& records);
    // A recording became current and starts; found is false when its front file is gone
    // (fileNotFound follows).
    void currentChanged(const velorina::RecordingPtr& recording, int index, bool found);
    // The current index as the list should show it, after a play, stop or change.
    void currentIndexChanged(int index);
    // The current recording's metadata is read (duration, fixes, samples, rear file).
    void metadataCreated(const velorina::RecordingPtr& recording);
    // libvlc's report of the leading channel's position (0..1).
    void positionChanged(float position);
    // A seek or step was asked for, to position.
    void placeRequested(float position);
    void playingChanged(bool playing);
    void stopped();
    void ended(const velorina::RecordingPtr& recording);
    // A recording of the list is gone from the card: the list is empty now.
    void fileNotFound();
    // Playback stopped because the current recording's files can no longer be read (a card
    // that fails, a reader pulled); problem is the system's error text.
    void cardUnreadable(const QString& problem);

private:
    // Once a second, on the thread that made the engine: libvlc may keep "playing" a file
    // whose reads fail without saying so; a position that stays put while playing has the
    // card read once more, off that thread.
    void WatchForStall();
    void Log(const QString& text, const QString& function) const;

    MessageBus& bus_;
    PlaybackSession session_; // the bus's first listener
    PlaybackState state_;     // the channel players go before the engine does

    std::atomic<double> eventThresholdG_{kDefaultEventThresholdG};
    std::atomic<int> stepSeconds_{5};
    std::atomic<bool> holdOnNotFound_{false};
    std::atomic<bool> videoLoaded_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> playRequested_{true};
    std::atomic<float> lastPosition_{-1.0F};
    std::atomic<int> volume_{-1};
    // Set when playback stopped on an unreadable card, cleared when a recording plays.
    std::atomic<bool> cardFailed_{false};

    // Made and released on the UI thread, between the engine and the panes' views.
    std::vector<std::unique_ptr<ChannelPlayback>> channels_;

    // The stall watch (the making thread): the position last seen and how many checks found
    // it unchanged while playing.
    QTimer* stallTimer_ = nullptr;
    float watchedPosition_ = -1.0F;
    int stalledChecks_ = 0;
    std::atomic<bool> probing_{false};

    // An event jump into another recording: where to go once that recording has opened.
    struct PendingJump
    {
        QByteArray path; // the recording's front file, by its bytes
        float position = 0.0F;
    };
    std::mutex jumpMutex_;
    std::optional<PendingJump> pendingJump_; // guarded by jumpMutex_
    JobRunner checks_{1}; // last: waits for a running card check before anything goes
};

} // namespace velorina
