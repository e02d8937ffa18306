#include "bus/play_list.h"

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

// The previous/next searches over the records' types, as plain arithmetic.
class TypeSearch
{
public:
    TypeSearch(const std::vector<RecordingPtr>& list, int filter) : list_(list), filter_(filter) {}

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
    const std::vector<RecordingPtr>& list_;
    int filter_;
};

} // namespace

void PlayList::Replace(RecordingList list)
{
    std::vector<RecordingPtr> records;
    records.reserve(list.size());
    for (auto& record : list) {
        records.push_back(std::move(record));
    }
    std::vector<RecordingPtr> old;
    {
        const std::lock_guard lock(mutex_);
        old.swap(records_);
        records_ = std::move(records);
        currentIndex_ = 0;
    }
    // The old records go here, outside the lock (or later, with their last holder).
}

std::vector<RecordingPtr> PlayList::Clear()
{
    const std::lock_guard lock(mutex_);
    std::vector<RecordingPtr> out;
    out.swap(records_);
    return out;
}

std::vector<RecordingPtr> PlayList::Records() const
{
    const std::lock_guard lock(mutex_);
    return records_;
}

RecordingPtr PlayList::At(int index) const
{
    const std::lock_guard lock(mutex_);
    if (index < 0 || std::cmp_greater_equal(index, records_.size())) {
        return nullptr;
    }
    return records_[static_cast<std::size_t>(index)];
}

RecordingPtr PlayList::Current() const
{
    const std::lock_guard lock(mutex_);
    return At(currentIndex_);
}

int PlayList::Count() const
{
    const std::lock_guard lock(mutex_);
    return static_cast<int>(records_.size());
}

int PlayList::CurrentIndex() const
{
    const std::lock_guard lock(mutex_);
    return currentIndex_;
}

bool PlayList::ChangeCurrentIndex(int index)
{
    const std::lock_guard lock(mutex_);
    if (index < 0 || std::cmp_greater_equal(index, records_.size())) {
        return false;
    }
    currentIndex_ = index;
    return true;
}

bool PlayList::NextIndex(int& out) const
{
    const std::lock_guard lock(mutex_);
    const int filter = typeFilter_.load();
    const TypeSearch search(records_, filter);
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

bool PlayList::PreviousIndex(int& out) const
{
    const std::lock_guard lock(mutex_);
    const int filter = typeFilter_.load();
    const TypeSearch search(records_, filter);
    const int c = currentIndex_;
    if (filter == TYPE_ALL) {
        // Bounded by the list too: after Clear the index may lie beyond it.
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

int PlayList::FindNeighbour(int from, bool forward,
                            const std::function<bool(const VideoFileInfo&)>& wanted) const
{
    std::vector<RecordingPtr> records;
    int filter = TYPE_ALL;
    {
        const std::lock_guard lock(mutex_);
        records = records_;
        filter = typeFilter_.load();
    }
    const bool filtered = filter >= TYPE_EVENT && filter <= TYPE_MANUAL;
    const int count = static_cast<int>(records.size());
    const int step = forward ? 1 : -1;
    // From outside the list (after a Clear), backwards starts at its end.
    const int first = forward ? std::max(from + 1, 0) : std::min(from - 1, count - 1);
    for (int i = first; i >= 0 && i < count; i += step) {
        const VideoFileInfo& record = *records[static_cast<std::size_t>(i)];
        if ((!filtered || MatchesFilter(record, filter)) && wanted(record)) {
            return i;
        }
    }
    return -1;
}

template <typename Less> void PlayList::Sort(Less less)
{
    const std::lock_guard lock(mutex_);
    // The current index follows the recording that plays to its new place: the stills, the
    // report, the previous/next keys and the list's highlight all read what plays through it.
    const RecordingPtr current = At(currentIndex_);
    // Stable, as the exchange sort of neighbours that only swaps strictly greater ones.
    std::stable_sort(records_.begin(), records_.end(),
                     [&](const RecordingPtr& a, const RecordingPtr& b) { return less(*a, *b); });
    if (current) {
        const auto place = std::find(records_.begin(), records_.end(), current);
        currentIndex_ = static_cast<int>(place - records_.begin());
    }
}

void PlayList::SortByDate()
{
    // Ordinal comparison, UTF-16 code unit by code unit.
    Sort(
        [](const VideoFileInfo& a, const VideoFileInfo& b) { return a.dateText() < b.dateText(); });
}

void PlayList::SortByTime()
{
    Sort(
        [](const VideoFileInfo& a, const VideoFileInfo& b) { return a.timeText() < b.timeText(); });
}

void PlayList::SortByType()
{
    Sort([](const VideoFileInfo& a, const VideoFileInfo& b) { return a.type() < b.type(); });
}

void PlayList::Renumber()
{
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        if (records_[i]->listNumber != number) {
            auto renumbered = std::make_shared<VideoFileInfo>(*records_[i]);
            renumbered->listNumber = number;
            records_[i] = std::move(renumbered);
        }
    }
}

bool PlayList::LoadCurrentMetadata()
{
    int index = 0;
    RecordingPtr current;
    {
        const std::lock_guard lock(mutex_);
        index = currentIndex_;
        current = At(index);
    }
    if (!current) {
        return false;
    }
    if (current->metadataLoaded) {
        return true;
    }
    auto loaded = std::make_shared<VideoFileInfo>(*current);
    MP4FileLoader loader;
    const bool ok = loader.GetMetadataFromMP4File(*loaded);
    loader.CloseFile();
    if (ok) {
        const std::lock_guard lock(mutex_);
        // Publish only where the record still stands: a sort or a new list may have come
        // meanwhile, and then the record read is simply not the current one any more.
        const auto place = std::find(records_.begin(), records_.end(), current);
        if (place != records_.end()) {
            *place = std::move(loaded);
        }
    }
    return ok;
}

std::size_t PlayList::LoadAllMetadata(const std::atomic<bool>& cancelled)
{
    const std::vector<RecordingPtr> records = Records();
    std::size_t completed = 0;
    MP4FileLoader loader;
    loader.KeepFolderListings(); // one listing per folder, not one per recording
    for (std::size_t i = 0; i < records.size(); ++i) {
        const RecordingPtr& record = records[i];
        if (cancelled.load()) {
            break;
        }
        if (record->metadataLoaded || record->unfinished) {
            continue;
        }
        auto loaded = std::make_shared<VideoFileInfo>(*record);
        const bool ok = loader.GetMetadataFromMP4File(*loaded);
        loader.CloseFile();
        if (!ok) {
            continue;
        }
        const std::lock_guard lock(mutex_);
        // As for the current record: only where the record read still stands. It is usually
        // where it was (a search of the whole list for each record would grow as its square).
        const auto place = i < records_.size() && records_[i] == record
                               ? records_.begin() + static_cast<std::ptrdiff_t>(i)
                               : std::find(records_.begin(), records_.end(), record);
        if (place != records_.end()) {
            *place = std::move(loaded);
            ++completed;
        }
    }
    return completed;
}

} // namespace velorina
