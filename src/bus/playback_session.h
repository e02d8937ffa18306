#pragma once

// The one owner of what plays.

#include "bus/message_bus.h"
#include "bus/play_list.h"

#include <atomic>

namespace velorina {

// VIDEO_FILES_LOADED's payload: the opened recordings travel with the message that installs
// them. The session, the bus's first listener, takes them out.
struct RecordingsPayload final : MessagePayload
{
    explicit RecordingsPayload(RecordingList list) : recordings(std::move(list)) {}
    mutable RecordingList recordings;
};

// The play list's one writer, owned by the playback engine: it installs an opened list, makes
// a recording current, loads its metadata, applies the type filter and sorts, and empties the
// list when a file is gone. Everything else reads the bus's snapshots (CurrentRecording,
// CopyRecordings, ...).
//
// It is the bus's first listener, so a pane handling a message sees what the message changed:
// the constructor registers it, so make it before any pane (the main window does, and so do
// tests and benchmarks that run panes without the window). Messages are handled on the
// dispatcher; Open, SetTypeFilter and Sort may be called from any thread.
class PlaybackSession final : public IListener
{
public:
    explicit PlaybackSession(MessageBus& bus);
    ~PlaybackSession() override;
    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;
    PlaybackSession(PlaybackSession&&) = delete;
    PlaybackSession& operator=(PlaybackSession&&) = delete;

    // The opened recordings become the play list and the first one plays: messages 0 (with
    // the list), 1, 10 (index 0), 11, 16.
    void Open(RecordingList recordings);
    // The recordings the previous/next buttons step through (TYPE_ALL, or one type).
    void SetTypeFilter(int filter);
    enum class SortKey
    {
        Date,
        Time,
        Type,
    };
    // Reorders the list (stable) and numbers it again; the current recording stays current.
    void Sort(SortKey key);
    // Reads the metadata of every record that has none yet (PlayList::LoadAllMetadata), on
    // the caller's thread (a pass behind playback); how many records it completed.
    std::size_t LoadAllMetadata(const std::atomic<bool>& cancelled);

    void OnMessage(unsigned code, const MessagePayload* payload) override;

private:
    MessageBus& bus_;
};

} // namespace velorina
