#include "bus/message_bus.h"

#include "base/ui_thread.h"

#include <algorithm>
#include <utility>

namespace velorina {

namespace {

std::unique_ptr<MessagePayload> MakePayload()
{
    return std::make_unique<MessagePayload>();
}

} // namespace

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
        "CHANGE_SECOND_VIDEO_BRIGHTNESS",
        "CHANGE_VIDEO_VOLUME",
        "CAPTURE_VIDEO_SNAPSHOT",
        "VIDEO_FILE_NOT_FOUND",
    };
    return code < std::size(kNames) ? kNames[code] : "";
}

std::unique_ptr<MessagePayload> PositionPayload(float position)
{
    auto p = MakePayload();
    p->position = position;
    return p;
}

std::unique_ptr<MessagePayload> IndexPayload(int index)
{
    auto p = MakePayload();
    p->index = index;
    return p;
}

std::unique_ptr<MessagePayload> RatePayload(float rate)
{
    auto p = MakePayload();
    p->rate = rate;
    return p;
}

std::unique_ptr<MessagePayload> BrightnessPayload(float brightness)
{
    auto p = MakePayload();
    p->brightness = brightness;
    return p;
}

std::unique_ptr<MessagePayload> VolumePayload(int volume)
{
    auto p = MakePayload();
    p->volume = volume;
    return p;
}

std::unique_ptr<MessagePayload> IntervalPayload(int seconds)
{
    auto p = MakePayload();
    p->interval = seconds;
    return p;
}

void IListener::OnMessage(unsigned /*code*/, const MessagePayload* /*payload*/) {}

// ---- life cycle ---------------------------------------------------------------------------

MessageBus& MessageBus::Instance()
{
    static MessageBus bus;
    return bus;
}

MessageBus::MessageBus() : dispatcher_([this] { Dispatch(); })
{
    // Creates the waiters of WaitServingUiCalls now, so that they outlive the process's bus.
    WakeUiCallWaiters();
}

MessageBus::~MessageBus()
{
    Shutdown();
}

bool MessageBus::OnDispatcherThread() const
{
    return std::this_thread::get_id() == dispatcherId_.load();
}

void MessageBus::Dispatch()
{
    dispatcherId_.store(std::this_thread::get_id());
    for (;;) {
        QueueItem item;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, [this] { return !running_.load() || !queue_.empty(); });
            if (!running_.load()) {
                break;
            }
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        {
            const std::lock_guard lock(listenerMutex_);
            deliveryNext_ = 0;
            deliveryEnd_ = listeners_.size();
            while (deliveryNext_ < deliveryEnd_) {
                IListener* listener = listeners_[deliveryNext_++];
                listener->OnMessage(item.code, item.payload.get());
                if (!running_.load()) {
                    break;
                }
            }
            deliveryNext_ = deliveryEnd_ = 0;
        }
        // The payload is destroyed here, with no lock held.
    }
    dispatcherDone_.store(true);
    WakeUiCallWaiters();
}

bool MessageBus::StopDelivery()
{
    {
        const std::lock_guard lock(queueMutex_);
        running_.store(false);
    }
    queueChanged_.notify_all();
    if (OnDispatcherThread() || IsServingUiCall()) {
        return false;
    }
    WaitServingUiCalls([this] { return dispatcherDone_.load(); });
    const std::lock_guard lock(joinMutex_);
    if (dispatcher_.joinable()) {
        dispatcher_.join();
    }
    return true;
}

void MessageBus::Shutdown()
{
    const bool stopped = StopDelivery();
    FlushQueue();
    {
        const std::lock_guard lock(listenerMutex_);
        listeners_.clear();
        deliveryNext_ = deliveryEnd_ = 0;
    }
    if (!stopped) {
        return; // a delivery may still use the records; they go with the bus
    }
    // Holders of a record keep theirs; the list lets go of its own.
    (void)playList_.Clear();
}

// ---- listeners and messages ---------------------------------------------------------------

void MessageBus::AddListener(IListener* listener)
{
    if (listener == nullptr) {
        return;
    }
    const std::lock_guard lock(listenerMutex_);
    listeners_.push_back(listener);
}

void MessageBus::RemoveListener(IListener* listener)
{
    const std::lock_guard lock(listenerMutex_);
    for (std::size_t i = listeners_.size(); i-- > 0;) {
        if (listeners_[i] != listener) {
            continue;
        }
        listeners_.erase(listeners_.begin() + static_cast<std::ptrdiff_t>(i));
        // A handler removing a listener: keep the delivery in progress on the same listeners.
        if (i < deliveryEnd_) {
            --deliveryEnd_;
        }
        if (i < deliveryNext_) {
            --deliveryNext_;
        }
    }
}

void MessageBus::Post(unsigned code, std::unique_ptr<MessagePayload> payload)
{
    {
        const std::lock_guard lock(queueMutex_);
        if (!running_.load()) {
            return; // the payload is destroyed on return, outside the lock
        }
        queue_.push_back(QueueItem{code, std::move(payload)});
    }
    queueChanged_.notify_one();
}

void MessageBus::Post(unsigned code)
{
    Post(code, code == VIDEO_FILE_NOT_FOUND ? nullptr : MakePayload());
}

void MessageBus::FlushQueue()
{
    std::deque<QueueItem> dropped;
    {
        const std::lock_guard lock(queueMutex_);
        dropped.swap(queue_);
    }
    // Payloads are destroyed here, outside the lock.
}

} // namespace velorina
