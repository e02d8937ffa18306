/*
 * Implements the bus: a dispatcher thread, the message queues, the listener list and the helpers
 * that build plain payloads. The dispatcher shares one State with the bus through a shared_ptr. It
 * first drains a private batch and, once that is empty, swaps in the whole queue, moving due
 * PostTo entries into it. It delivers each message under the listener lock, pausing for holds and
 * leaving the loop on stop. Shutdown runs in order: stop and join, flush the queues, then clear
 * the listeners and the play list, but only when the join happened.
 */
#include "bus/message_bus.h"

#include <QtGlobal>

#include <algorithm>
#include <optional>
#include <utility>

namespace velorina {

// Indexes the table by code. Entries 7 and 22 are empty, so those codes get "" like any
// out-of-range code: 9 gives "VIDEO_NEXT", 40 gives "".
const char* MessageName(unsigned code)
{
    static constexpr const char* kNames[] = {
        "VIDEO_FILES_LOADED",
        "VIDEO_FILES_OPENED",
        "VIDEO_PLAY",
        "VIDEO_PAUSE",
        "VIDEO_STOP",
        "VIDEO_END_REACHED",
        "VIDEO_PLAYING",
        "",
        "VIDEO_PREVIOUS",
        "VIDEO_NEXT",
        "CHANGE_VIDEO_INDEX",
        "VIDEO_RELOAD",
        "VIDEO_METADATA_CREATE",
        "VIDEO_METADATA_CREATED",
        "VIDEO_FRAME_POSITION_CHANGED",
        "VIDEO_FRAME_POSITION_SLIDER_INTERVAL_VALUE_CHANGED",
        "NEW_VIDEO_PLAY",
        "CHANGE_VIDEO_FRAME_POSITION",
        "CHANGE_VIDEO_SPEED",
        "CHANGE_VIDEO_BRIGHTNESS",
        "CHANGE_CHANNEL_BRIGHTNESS",
        "CHANGE_VIDEO_VOLUME",
        "", // 22: a snapshot is the window's command, not a message
        "VIDEO_FILE_NOT_FOUND",
    };
    // The table has 24 entries, so codes 0..23 index it.
    return code < std::size(kNames) ? kNames[code] : "";
}

MessagePayload PositionPayload(float position)
{
    MessagePayload p;
    p.position = position;
    return p;
}

MessagePayload FrameStepPayload(float position)
{
    // Built on PositionPayload so the position travels alongside the frameStep flag.
    MessagePayload p = PositionPayload(position);
    p.frameStep = true;
    return p;
}

MessagePayload IndexPayload(int index)
{
    MessagePayload p;
    p.index = index;
    return p;
}

MessagePayload RatePayload(float rate)
{
    MessagePayload p;
    p.rate = rate;
    return p;
}

MessagePayload BrightnessPayload(float brightness)
{
    MessagePayload p;
    p.brightness = brightness;
    return p;
}

MessagePayload ChannelBrightnessPayload(int channel, float brightness)
{
    MessagePayload p = BrightnessPayload(brightness);
    // The channel rides in index, and the brightness shares the field used by message 19.
    p.index = channel;
    return p;
}

MessagePayload VolumePayload(int volume)
{
    MessagePayload p;
    p.volume = volume;
    return p;
}

MessagePayload IntervalPayload(int seconds)
{
    MessagePayload p;
    p.interval = seconds;
    return p;
}

void IListener::OnMessage(unsigned /*code*/, const MessagePayload* /*payload*/) {}

// ---- life cycle ---------------------------------------------------------------------------

MessageBus& MessageBus::Instance()
{
    // Function-local static: constructed on the first call (initialisation is thread-safe), which
    // starts the dispatcher; destroyed at program exit, which runs Shutdown.
    static MessageBus bus;
    return bus;
}

// The lambda holds its own copy of the shared_ptr, so the thread co-owns the state. This relies on
// state_ being declared before dispatcher_, so it is initialised first.
MessageBus::MessageBus() : dispatcher_([state = state_] { Dispatch(state); }) {}

MessageBus::~MessageBus()
{
    // Shutdown joins the thread unless it runs on the dispatcher itself. In that case the thread
    // is still joinable here and must be detached, since destroying a joinable std::thread
    // terminates the program.
    Shutdown();
    const std::lock_guard lock(joinMutex_);
    if (dispatcher_.joinable()) {
        // Destroyed from inside a delivery: the dispatcher holds the state and stops after
        // the delivery in progress.
        qCritical("MessageBus destroyed from inside a delivery; the dispatcher ends by itself");
        dispatcher_.detach();
    }
}

bool MessageBus::OnDispatcherThread() const
{
    // Until Dispatch stores its id, dispatcherId holds a default id, which matches no thread, so
    // this returns false.
    return std::this_thread::get_id() == state_->dispatcherId.load();
}

void MessageBus::Dispatch(const std::shared_ptr<State>& shared)
{
    State& state = *shared;
    state.dispatcherId.store(std::this_thread::get_id());
    for (;;) {
        // The batch is read under batchMutex alone, so posters taking the queue lock are not
        // blocked while messages are delivered.
        std::optional<QueueItem> next = TakeFromBatch(state);
        if (!next) {
            // The batch is used up: take everything queued at once, one queue lock per burst.
            std::unique_lock lock(state.queueMutex);
            for (;;) {
                if (!state.running.load()) {
                    break;
                }
                // Messages for one listener join the queue once due, in due order.
                const auto now = std::chrono::steady_clock::now();
                // The multimap is ordered by due time, and equal times keep their posting order,
                // so timed messages join the queue in that order.
                while (!state.timed.empty() && state.timed.begin()->first <= now) {
                    state.queue.push_back(std::move(state.timed.begin()->second));
                    state.timed.erase(state.timed.begin());
                }
                if (!state.queue.empty()) {
                    break;
                }
                if (state.timed.empty()) {
                    // With nothing timed, it sleeps until notified; otherwise it sleeps until the
                    // earliest due time. The loop re-checks after any wake-up.
                    state.queueChanged.wait(lock);
                } else {
                    state.queueChanged.wait_until(lock, state.timed.begin()->first);
                }
            }
            if (!state.running.load()) {
                break;
            }
            const std::lock_guard batchLock(state.batchMutex);
            // The batch is empty here, since TakeFromBatch found nothing. Locks are taken queue
            // then batch, the same order as FlushQueue.
            state.batch.swap(state.queue);
            continue;
        }
        if (!state.running.load()) {
            break;
        }
        {
            // The listener lock is recursive and held across the delivery, so handlers can add or
            // remove listeners on this thread.
            std::unique_lock lock(state.listenerMutex);
            if (next->to != nullptr) {
                // For one listener: delivered only while it is registered.
                if (std::find(state.listeners.begin(), state.listeners.end(), next->to) !=
                    state.listeners.end()) {
                    next->to->OnMessage(next->code, next->Payload());
                }
                continue;
            }
            state.deliveryNext = 0;
            // The end is fixed when delivery starts, so listeners appended by a handler miss this
            // message and get the next one.
            state.deliveryEnd = state.listeners.size();
            while (state.deliveryNext < state.deliveryEnd) {
                IListener* listener = state.listeners[state.deliveryNext++];
                listener->OnMessage(next->code, next->Payload());
                // A hold is checked after each listener returns, so the listener that asked for it
                // has finished its call.
                if (state.held.load()) {
                    // Listener changes meanwhile keep deliveryNext and deliveryEnd right.
                    lock.unlock();
                    const bool goOn = WaitWhileHeld(state);
                    lock.lock();
                    // False means delivery was stopped during the hold; the rest of this message
                    // is not delivered.
                    if (!goOn) {
                        break;
                    }
                }
                if (!state.running.load()) {
                    break;
                }
            }
            // Zeroing them means removals between deliveries leave no stale indices for
            // ChangeListeners to adjust.
            state.deliveryNext = state.deliveryEnd = 0;
        }
        // The payload is destroyed here, with no lock held.
    }
    state.dispatcherDone.store(true);
}

std::optional<MessageBus::QueueItem> MessageBus::TakeFromBatch(State& state)
{
    const std::lock_guard lock(state.batchMutex);
    if (state.batch.empty()) {
        return std::nullopt;
    }
    std::optional<QueueItem> item(std::move(state.batch.front()));
    state.batch.pop_front();
    return item;
}

bool MessageBus::WaitWhileHeld(State& state)
{
    std::unique_lock lock(state.holdMutex);
    // Wakes on release or on stop, whichever comes first.
    state.holdChanged.wait(lock, [&state] { return !state.held.load() || !state.running.load(); });
    return state.running.load();
}

void MessageBus::HoldDelivery()
{
    const std::lock_guard lock(state_->holdMutex);
    state_->held.store(true);
}

void MessageBus::ReleaseDelivery()
{
    State& state = *state_;
    {
        const std::lock_guard lock(state.holdMutex);
        // held is cleared under holdMutex before notifying, so the waiter cannot test the
        // predicate and then sleep past the wake-up.
        state.held.store(false);
    }
    state.holdChanged.notify_all();
}

bool MessageBus::StopDelivery()
{
    State& state = *state_;
    {
        const std::lock_guard lock(state.queueMutex);
        // Stored under the queue lock for the same reason, so the dispatcher's wait on
        // queueChanged sees it.
        state.running.store(false);
    }
    state.queueChanged.notify_all();
    {
        const std::lock_guard lock(state.holdMutex); // no lost wake-up for a hold
    }
    state.holdChanged.notify_all();
    // Joining from the dispatcher would wait for itself (std::thread::join reports a deadlock
    // error), so it returns without joining.
    if (OnDispatcherThread()) {
        return false;
    }
    // joinMutex_ keeps two threads stopping at once from both calling join.
    const std::lock_guard lock(joinMutex_);
    if (dispatcher_.joinable()) {
        dispatcher_.join();
    }
    return true;
}

void MessageBus::Shutdown()
{
    const bool stopped = StopDelivery();
    // Runs even without a join, so queued messages are dropped in every case.
    FlushQueue();
    if (!stopped) {
        return; // a delivery is in progress; its listeners and records go with the state
    }
    State& state = *state_;
    {
        const std::lock_guard lock(state.listenerMutex);
        // Reached only after the join, when no delivery can still be iterating the list.
        state.listeners.clear();
        state.deliveryNext = state.deliveryEnd = 0;
    }
    // Holders of a record keep theirs; the list lets go of its own.
    (void)state.playList.Clear();
}

// ---- listeners and messages ---------------------------------------------------------------

void MessageBus::ChangeListeners(IListener* listener, bool add)
{
    // A handler changing listeners holds this (recursive) lock already; any other thread waits
    // at most for the delivery in progress, since no handler waits for another thread.
    State& state = *state_;
    const std::lock_guard lock(state.listenerMutex);
    if (add) {
        state.listeners.push_back(listener);
        return;
    }
    {
        // Its own messages not delivered yet go with it (another listener could be made at
        // the same address).
        std::vector<QueueItem> dropped;
        // dropped is declared before this guard, so the guard is destroyed first and the payloads
        // die outside the queue lock.
        const std::lock_guard queueLock(state.queueMutex);
        // Only timed entries are dropped here; entries already in the queue or batch are skipped
        // at delivery instead.
        for (auto i = state.timed.begin(); i != state.timed.end();) {
            if (i->second.to == listener) {
                dropped.push_back(std::move(i->second));
                i = state.timed.erase(i);
            } else {
                ++i;
            }
        }
    }
    // Scanning backwards lets erase run without shifting indices not yet visited, and removes
    // every duplicate entry.
    for (std::size_t i = state.listeners.size(); i-- > 0;) {
        if (state.listeners[i] != listener) {
            continue;
        }
        state.listeners.erase(state.listeners.begin() + static_cast<std::ptrdiff_t>(i));
        // A handler removing a listener: keep the delivery in progress on the same listeners.
        if (i < state.deliveryEnd) {
            --state.deliveryEnd;
        }
        if (i < state.deliveryNext) {
            --state.deliveryNext;
        }
    }
}

void MessageBus::AddListener(IListener* listener)
{
    // A null listener is ignored.
    if (listener != nullptr) {
        ChangeListeners(listener, true);
    }
}

void MessageBus::RemoveListener(IListener* listener)
{
    if (listener != nullptr) {
        ChangeListeners(listener, false);
    }
}

void MessageBus::Enqueue(QueueItem item)
{
    State& state = *state_;
    {
        const std::lock_guard lock(state.queueMutex);
        if (!state.running.load()) {
            return; // the payload is destroyed on return, outside the lock
        }
        state.queue.push_back(std::move(item));
    }
    // Notifies after releasing the lock, so the woken dispatcher does not block on it at once.
    state.queueChanged.notify_one();
}

void MessageBus::Post(unsigned code, std::unique_ptr<MessagePayload> payload)
{
    QueueItem item;
    item.code = code;
    // Marking none makes Payload() return null; otherwise object, when set, is returned in place
    // of value.
    item.none = payload == nullptr;
    item.object = std::move(payload);
    Enqueue(std::move(item));
}

void MessageBus::Post(unsigned code, const MessagePayload& payload)
{
    QueueItem item;
    item.code = code;
    item.value = payload;
    Enqueue(std::move(item));
}

void MessageBus::Post(unsigned code)
{
    // Only VIDEO_FILE_NOT_FOUND is posted without a payload; every other code gets a zeroed value.
    if (code == VIDEO_FILE_NOT_FOUND) {
        Post(code, nullptr);
    } else {
        Post(code, MessagePayload{});
    }
}

void MessageBus::PostTo(IListener* listener, unsigned code, const MessagePayload& payload,
                        std::chrono::steady_clock::time_point due)
{
    if (listener == nullptr) {
        return;
    }
    QueueItem item;
    item.code = code;
    item.value = payload;
    item.to = listener;
    State& state = *state_;
    {
        const std::lock_guard lock(state.queueMutex);
        if (!state.running.load()) {
            return;
        }
        state.timed.emplace(due, std::move(item));
    }
    // Wakes the dispatcher so it recomputes its deadline when this entry is due earlier than the
    // ones it was waiting for.
    state.queueChanged.notify_one();
}

void MessageBus::FlushQueue()
{
    // These are declared before the locks, so the dropped entries are destroyed after the locks
    // are released.
    std::deque<QueueItem> dropped;
    std::deque<QueueItem> droppedBatch;
    std::multimap<std::chrono::steady_clock::time_point, QueueItem> droppedTimed;
    {
        const std::lock_guard lock(state_->queueMutex);
        const std::lock_guard batchLock(state_->batchMutex);
        dropped.swap(state_->queue);
        droppedBatch.swap(state_->batch);
        droppedTimed.swap(state_->timed);
    }
    // Payloads are destroyed here, outside the lock.
}

} // namespace velorina
