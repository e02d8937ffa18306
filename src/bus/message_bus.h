#pragma once

#include "bus/play_list.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velorina {

// The numbered messages of the bus: the playback engine's queue. Codes 7 and 22 are unused
// (7 was never posted; 22, a snapshot, is the window's command and reads the engine's place).
enum MessageCode : unsigned
{
    VIDEO_FILES_LOADED = 0,
    VIDEO_FILES_OPENED = 1,
    VIDEO_PLAY = 2,
    VIDEO_PAUSE = 3,
    VIDEO_STOP = 4,
    VIDEO_END_REACHED = 5,
    VIDEO_PLAYING = 6,
    VIDEO_PREVIOUS = 8,
    VIDEO_NEXT = 9,
    CHANGE_VIDEO_INDEX = 10,
    VIDEO_RELOAD = 11,
    VIDEO_METADATA_CREATE = 12,
    VIDEO_METADATA_CREATED = 13,
    VIDEO_FRAME_POSITION_CHANGED = 14,
    VIDEO_FRAME_POSITION_SLIDER_INTERVAL_VALUE_CHANGED = 15,
    NEW_VIDEO_PLAY = 16,
    CHANGE_VIDEO_FRAME_POSITION = 17,
    CHANGE_VIDEO_SPEED = 18,
    CHANGE_VIDEO_BRIGHTNESS = 19,
    CHANGE_CHANNEL_BRIGHTNESS = 20, // one channel's: index names it
    CHANGE_VIDEO_VOLUME = 21,
    VIDEO_FILE_NOT_FOUND = 23, // posted without a payload
};

// The name of a message code ("VIDEO_PLAY"), or "" for a code outside the catalogue.
const char* MessageName(unsigned code);

// The record carried with a message. A poster sets the fields its message uses; a listener
// reads only those. Numbers start at 0 so that no field is ever read uninitialised.
struct MessagePayload
{
    MessagePayload() = default;
    MessagePayload(const MessagePayload&) = default;
    MessagePayload& operator=(const MessagePayload&) = default;
    MessagePayload(MessagePayload&&) = default;
    MessagePayload& operator=(MessagePayload&&) = default;
    virtual ~MessagePayload() = default;

    float position = 0.0F;   // 14, 17: fraction 0..1 of the recording
    bool frameStep = false;  // 17: one picture on from the shown one (paused), position beside
    int index = 0;           // 10: 0-based index into the play list; 20: the channel (0 front)
    float rate = 0.0F;       // 18: playback rate, 1.0 normal
    float brightness = 0.0F; // 19, 20
    int volume = 0;          // 21: 0..100
    int interval = 0;        // 15: forward/rewind step in seconds
};

// Payloads of the plain messages, carried by value (no allocation per message: the position
// travels ten times a second and more).
MessagePayload PositionPayload(float position);
// A position change that is one picture forward while paused: a channel whose player is
// paused steps to its next picture instead of seeking to position.
MessagePayload FrameStepPayload(float position);
MessagePayload IndexPayload(int index);
MessagePayload RatePayload(float rate);
MessagePayload BrightnessPayload(float brightness);
// One channel's brightness (0: the front channel, 1: the rear one, ...).
MessagePayload ChannelBrightnessPayload(int channel, float brightness);
MessagePayload VolumePayload(int volume);
MessagePayload IntervalPayload(int seconds);

// Receives the bus's messages, on the dispatcher thread. The payload belongs to the bus and
// is null only for VIDEO_FILE_NOT_FOUND; do not keep the pointer. Must not throw.
// (Not `update`: in a QWidget that name would hide QWidget::update.)
class IListener
{
public:
    virtual ~IListener() = default;
    virtual void OnMessage(unsigned code, const MessagePayload* payload);

protected:
    IListener() = default;
    IListener(const IListener&) = default;
    IListener& operator=(const IListener&) = default;
    IListener(IListener&&) = default;
    IListener& operator=(IListener&&) = default;
};

// The message bus: the queue, the dispatcher and the listeners. It also keeps the play list
// every pane reads (Recordings() and the snapshots below); only the PlaybackSession changes it.
//
// One dispatcher thread takes the queued messages off the queue (a burst under one lock) and
// delivers them one at a time, calling every listener in registration order; the next message
// is delivered only when all listeners have seen one.
//
// Which lock guards what (all recursive):
//   listener lock - the listeners and the delivery in progress; held for a whole delivery.
//   queue lock    - the queue and the running flag; never held while calling out.
//   play-list lock (PlayList::Lock) - the records and the current index.
// Order: the listener lock before the other two, never the other way round. Handlers may
// take the queue and play-list locks. The shared values below are atomics.
class MessageBus
{
public:
    // The process's bus, created on first use (which starts its dispatcher). After Shutdown
    // it stays a valid object that drops every post.
    static MessageBus& Instance();

    // A bus of its own with a running dispatcher (tests).
    MessageBus();
    // Shutdown. From a handler the dispatcher cannot be waited for: it is let go, finishes the
    // delivery in progress on state it shares with this object, and ends by itself.
    ~MessageBus();
    MessageBus(const MessageBus&) = delete;
    MessageBus& operator=(const MessageBus&) = delete;
    MessageBus(MessageBus&&) = delete;
    MessageBus& operator=(MessageBus&&) = delete;

    // --- listeners and messages ---

    // Adds a listener; it gets messages from the next delivery on. Any thread, also a
    // handler; elsewhere it waits at most for the delivery in progress.
    void AddListener(IListener* listener);
    // Removes every entry of listener. Once it returns the listener is not called again.
    // Any thread, as AddListener.
    void RemoveListener(IListener* listener);
    // Queues a message; after shutdown the message is dropped and the payload destroyed.
    // Any thread, also from inside a handler.
    // A payload of a derived type (a list of recordings) travels on the heap.
    void Post(unsigned code, std::unique_ptr<MessagePayload> payload);
    // A plain payload travels inside the queue entry, by value.
    void Post(unsigned code, const MessagePayload& payload);
    // Queues a message with an empty payload (none for VIDEO_FILE_NOT_FOUND).
    void Post(unsigned code);
    // Queues a message for one listener alone, delivered once due (never before) and in turn
    // with the messages queued by then; no other listener sees it. Dropped when the listener
    // is removed first, and by FlushQueue. For a pane's own timed work on the dispatcher.
    void PostTo(IListener* listener, unsigned code, const MessagePayload& payload,
                std::chrono::steady_clock::time_point due);
    // Drops every queued message; one being delivered still reaches the remaining listeners.
    void FlushQueue();

    // For a handler (dispatcher thread) that hands the user a question on the UI thread and
    // must hear nothing more until it is answered: once the handler returns, no listener hears
    // anything (the rest of this message included) until ReleaseDelivery. The dispatcher
    // waits without the listener lock, so the UI thread stays free to add or remove
    // listeners meanwhile. StopDelivery ends a hold.
    void HoldDelivery();
    // Ends a hold; any thread. Without a hold it does nothing.
    void ReleaseDelivery();

    // Stops delivery: nothing is delivered after the message in progress (a hold ends). On a
    // thread other than the dispatcher it waits for that message to finish and returns true;
    // from a handler it returns false without waiting (it would wait for itself).
    bool StopDelivery();
    // StopDelivery, then drops the queue, the listeners and the play list. Called once the
    // panes are gone.
    void Shutdown();
    bool IsRunning() const { return state_->running.load(); }

    // --- the play list: read here, changed only by the PlaybackSession ---

    const PlayList& Recordings() const { return state_->playList; }
    std::vector<RecordingPtr> CopyRecordings() const { return state_->playList.Records(); }
    RecordingPtr CurrentRecording() const { return state_->playList.Current(); }
    int RecordingCount() const { return state_->playList.Count(); }
    int CurrentIndex() const { return state_->playList.CurrentIndex(); }
    bool PreviousIndex(int& out) const { return state_->playList.PreviousIndex(out); }
    bool NextIndex(int& out) const { return state_->playList.NextIndex(out); }
    int TypeFilter() const { return state_->playList.TypeFilter(); }
    std::unique_lock<std::recursive_mutex> LockPlayList() const { return state_->playList.Lock(); }

private:
    // The play list lives with the dispatcher's state (a bus let go of from inside a delivery
    // keeps it valid until that delivery ends); its one writer is the session.
    friend class PlaybackSession;
    PlayList& WritablePlayList() { return state_->playList; }

    struct QueueItem
    {
        unsigned code = 0;
        MessagePayload value;                   // a plain payload
        std::unique_ptr<MessagePayload> object; // a derived one, when set
        bool none = false;                      // no payload at all (VIDEO_FILE_NOT_FOUND)
        IListener* to = nullptr;                // the one listener it is for (PostTo)

        const MessagePayload* Payload() const
        {
            return object ? object.get() : none ? nullptr : &value;
        }
    };

    // Everything the dispatcher touches. Shared with the dispatcher thread, so that a bus let
    // go of from inside a delivery leaves that delivery valid state to finish on.
    struct State
    {
        std::atomic<bool> running{true};
        std::atomic<bool> dispatcherDone{false};
        std::atomic<std::thread::id> dispatcherId;

        std::recursive_mutex queueMutex;
        std::condition_variable_any queueChanged;
        std::deque<QueueItem> queue;
        // Messages for one listener not due yet (PostTo), by due time; moved to the queue by
        // the dispatcher once due.
        std::multimap<std::chrono::steady_clock::time_point, QueueItem> timed;
        // What the dispatcher took off the queue and has yet to deliver, in order; FlushQueue
        // drops it with the queue. Its lock is taken after the queue lock, never before.
        std::mutex batchMutex;
        std::deque<QueueItem> batch;

        std::recursive_mutex listenerMutex;
        std::vector<IListener*> listeners;
        // The delivery in progress: the next listener to call and the end of the listeners
        // that were registered when it began (kept right when handlers remove listeners).
        std::size_t deliveryNext = 0;
        std::size_t deliveryEnd = 0;

        // A hold (HoldDelivery): the dispatcher waits after the listener that asked for it.
        std::mutex holdMutex;
        std::condition_variable holdChanged;
        std::atomic<bool> held{false};

        PlayList playList;
    };

    static void Dispatch(const std::shared_ptr<State>& shared);
    static std::optional<QueueItem> TakeFromBatch(State& state);
    // Queues an entry unless delivery has stopped.
    void Enqueue(QueueItem item);
    // Waits while a hold lasts and delivery runs; true when delivery goes on.
    static bool WaitWhileHeld(State& state);
    bool OnDispatcherThread() const;
    void ChangeListeners(IListener* listener, bool add);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::mutex joinMutex_;
    std::thread dispatcher_; // last: starts once the state exists
};

} // namespace velorina
