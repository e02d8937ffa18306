#pragma once

#include "catalogue/file_loader.h"
#include "catalogue/recording.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velorina {

// A recording as the play list hands it out: shared and never changed once published. A
// holder keeps a consistent record for as long as it likes, whatever the list does meanwhile;
// the play list changes a record by publishing a changed copy in its place.
using RecordingPtr = std::shared_ptr<const VideoFileInfo>;

// The records every pane plays and lists, the current index and the type filter of the
// previous/next buttons.
//
// Locking: one recursive lock (Lock()) guards the records and the current index; every member
// takes it for its own duration, so single calls need no lock of the caller's. Take Lock()
// only to make several calls one step (read the index and the record it designates). The type
// filter is an atomic. No pointer or reference into the list leaves the lock: records leave it
// as RecordingPtr, which stays valid after the list has moved on.
class PlayList
{
public:
    PlayList() = default;

    // Installs a new list and sets the current index to 0.
    void Replace(RecordingList list);
    // Empties the list and hands its records to the caller; the index is left as is.
    [[nodiscard]] std::vector<RecordingPtr> Clear();
    // The records, in play-list order.
    std::vector<RecordingPtr> Records() const;
    // The record at the current index, or null when the index is outside the list.
    RecordingPtr Current() const;
    // The record at index, or null outside the list.
    RecordingPtr At(int index) const;
    int Count() const;
    int CurrentIndex() const;
    // Sets the current index when it designates a record; false (and the index unchanged)
    // otherwise.
    bool ChangeCurrentIndex(int index);
    // The recording the previous/next buttons go to under the current type filter.
    bool PreviousIndex(int& out) const;
    bool NextIndex(int& out) const;
    // The nearest record after (or before) index from that the type filter admits and wanted
    // accepts, without wrapping round the list; -1 when there is none. wanted runs outside
    // the lock, on records as they were at the call.
    int FindNeighbour(int from, bool forward,
                      const std::function<bool(const VideoFileInfo&)>& wanted) const;
    // Reorders the records (stable, ascending); the current index moves with the current
    // record, so the same recording stays current. An index outside the list stays as it is.
    void SortByDate();
    void SortByTime();
    void SortByType();
    // Gives every record the list number of its place + 1.
    void Renumber();
    // Reads the current record's metadata from its file and publishes the completed record in
    // its place; false without reading when the index is outside the list. The file is read
    // without the lock held, so the user-interface thread never waits for the card.
    bool LoadCurrentMetadata();
    // Reads the metadata of every record that has none yet (unfinished ones aside), in list
    // order, publishing each completed record in its place as LoadCurrentMetadata does; stops
    // between records once cancelled is set. How many records were completed.
    std::size_t LoadAllMetadata(const std::atomic<bool>& cancelled);

    int TypeFilter() const { return typeFilter_.load(); }
    void SetTypeFilter(int filter) { typeFilter_.store(filter); }

    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(mutex_); }

private:
    template <typename Less> void Sort(Less less);

    mutable std::recursive_mutex mutex_;
    std::vector<RecordingPtr> records_; // guarded by mutex_
    int currentIndex_ = 0;              // guarded by mutex_
    std::atomic<int> typeFilter_{0};
};

} // namespace velorina
