#include "bus/message_bus.h"

#include "base/ui_thread.h"
#include "catalogue/mp4_file_loader.h"

#include <algorithm>
#include <utility>

namespace velorina {

namespace {

bool MatchesFilter(const VideoFileInfo& record, int filter)
{
    // A Parking filter also accepts the parking type.
    return record.type() == filter || (filter == TYPE_MOTION && record.type() == TYPE_PARKING);
}

// The play-list searches, on a snapshot of the types so that they are plain arithmetic.
class TypeSearch
{
public:
    TypeSearch(const RecordingList& list, int filter) : list_(list), filter_(filter) {}

    int Count() const { return static_cast<int>(list_.size()); }
    bool Matches(int i) const
    {
        return MatchesFilter(*list_[static_cast<std::size_t>(i)], filter_);
    }

    // The first match from s on; if none, s - 1 (0 when s is 0).
    int Forward(int s) const
    {
        for (int i = std::max(s, 0); i < Count(); ++i) {
            if (Matches(i)) {
                return i;
            }
        }
        return s > 0 ? s - 1 : 0;
    }

    int NextOfType(int c) const
    {
        const int i = Forward(c + 1);
        if (i != c) {
            return i;
        }
        if (filter_ == TYPE_PARKING) {
            return c; // a Parking-only search never wraps to the beginning
        }
        // Wrap to the first match before the current record. With none, stay on the current
        // record rather than go to the first one, which need not be of the filter's type.
        for (int j = 0; j < std::min(c, Count()); ++j) {
            if (Matches(j)) {
                return j;
            }
        }
        return std::max(c, 0);
    }

    int PreviousOfType(int c) const
    {
        for (int i = std::min(c - 1, Count() - 1); i >= 0; --i) {
            if (Matches(i)) {
                return i;
            }
        }
        return Forward(c);
    }

private:
    const RecordingList& list_;
    int filter_;
};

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

void IListener::update(unsigned /*code*/, const MessagePayload* /*payload*/) {}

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
                listener->update(item.code, item.payload.get());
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
    RecordingList records;
    RecordingList replaced;
    {
        const std::lock_guard lock(playListMutex_);
        records = std::move(recordings_);
        replaced = std::move(replaced_);
        recordings_.clear();
        replaced_.clear();
    }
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

// ---- the play list ------------------------------------------------------------------------

std::unique_lock<std::recursive_mutex> MessageBus::LockPlayList() const
{
    return std::unique_lock(playListMutex_);
}

void MessageBus::ReplaceRecordings(RecordingList list)
{
    RecordingList destroyed;
    {
        const std::lock_guard lock(playListMutex_);
        destroyed = std::move(replaced_);
        replaced_ = std::move(recordings_);
        recordings_ = std::move(list);
        currentIndex_ = 0;
    }
}

RecordingList MessageBus::ClearRecordings()
{
    const std::lock_guard lock(playListMutex_);
    RecordingList out = std::move(recordings_);
    recordings_.clear();
    return out;
}

std::vector<VideoFileInfo*> MessageBus::CopyRecordings() const
{
    const std::lock_guard lock(playListMutex_);
    std::vector<VideoFileInfo*> out;
    out.reserve(recordings_.size());
    for (const auto& record : recordings_) {
        out.push_back(record.get());
    }
    return out;
}

VideoFileInfo* MessageBus::CurrentRecording() const
{
    const std::lock_guard lock(playListMutex_);
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<int>(recordings_.size())) {
        return nullptr;
    }
    return recordings_[static_cast<std::size_t>(currentIndex_)].get();
}

int MessageBus::RecordingCount() const
{
    const std::lock_guard lock(playListMutex_);
    return static_cast<int>(recordings_.size());
}

int MessageBus::CurrentIndex() const
{
    const std::lock_guard lock(playListMutex_);
    return currentIndex_;
}

bool MessageBus::ChangeCurrentIndex(int index)
{
    const std::lock_guard lock(playListMutex_);
    if (index < 0 || index >= static_cast<int>(recordings_.size())) {
        return false;
    }
    currentIndex_ = index;
    return true;
}

bool MessageBus::NextIndex(int& out) const
{
    const std::lock_guard lock(playListMutex_);
    const int filter = typeFilter_.load();
    const TypeSearch search(recordings_, filter);
    const int c = currentIndex_;
    int value = -1;
    if (filter == TYPE_ALL) {
        value = c + 1;
    } else if (filter >= TYPE_EVENT && filter <= TYPE_MANUAL) {
        value = search.NextOfType(c);
    }
    if (value >= 0 && value < search.Count()) {
        out = value;
        return true;
    }
    out = 0;
    return false;
}

bool MessageBus::PreviousIndex(int& out) const
{
    const std::lock_guard lock(playListMutex_);
    const int filter = typeFilter_.load();
    const TypeSearch search(recordings_, filter);
    const int c = currentIndex_;
    if (filter == TYPE_ALL) {
        // Bounded by the list too: after ClearRecordings the index may lie beyond it.
        if (c > 0 && c - 1 < search.Count()) {
            out = c - 1;
            return true;
        }
        out = 0;
        return false;
    }
    if (filter >= TYPE_EVENT && filter <= TYPE_MANUAL) {
        const int value = search.PreviousOfType(c);
        if (value != c && value < search.Count()) {
            out = value;
            return true;
        }
    }
    out = c;
    return false;
}

template <typename Less> void MessageBus::Sort(Less less)
{
    const std::lock_guard lock(playListMutex_);
    // Stable, as the exchange sort of neighbours that only swaps strictly greater ones.
    std::stable_sort(recordings_.begin(), recordings_.end(),
                     [&](const std::unique_ptr<VideoFileInfo>& a,
                         const std::unique_ptr<VideoFileInfo>& b) { return less(*a, *b); });
}

void MessageBus::SortByDate()
{
    // Ordinal comparison, UTF-16 code unit by code unit.
    Sort(
        [](const VideoFileInfo& a, const VideoFileInfo& b) { return a.dateText() < b.dateText(); });
}

void MessageBus::SortByTime()
{
    Sort(
        [](const VideoFileInfo& a, const VideoFileInfo& b) { return a.timeText() < b.timeText(); });
}

void MessageBus::SortByType()
{
    Sort([](const VideoFileInfo& a, const VideoFileInfo& b) { return a.type() < b.type(); });
}

void MessageBus::Renumber()
{
    const std::lock_guard lock(playListMutex_);
    for (std::size_t i = 0; i < recordings_.size(); ++i) {
        recordings_[i]->listNumber = static_cast<int>(i) + 1;
    }
}

bool MessageBus::LoadCurrentMetadata()
{
    const std::lock_guard lock(playListMutex_);
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<int>(recordings_.size())) {
        return false;
    }
    MP4FileLoader loader;
    const bool loaded =
        loader.GetMetadataFromMP4File(*recordings_[static_cast<std::size_t>(currentIndex_)]);
    loader.CloseFile();
    return loaded;
}

} // namespace velorina
