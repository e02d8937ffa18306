#include "bus/playback_session.h"

#include "catalogue/recording.h"

namespace velorina {

PlaybackSession::PlaybackSession(MessageBus& bus) : bus_(bus)
{
    bus_.AddListener(this);
}

PlaybackSession::~PlaybackSession()
{
    bus_.RemoveListener(this);
}

void PlaybackSession::Open(RecordingList recordings)
{
    bus_.Post(VIDEO_FILES_LOADED, std::make_unique<RecordingsPayload>(std::move(recordings)));
    bus_.Post(VIDEO_FILES_OPENED);
    bus_.Post(CHANGE_VIDEO_INDEX, IndexPayload(0));
    bus_.Post(VIDEO_RELOAD);
    bus_.Post(NEW_VIDEO_PLAY);
}

void PlaybackSession::SetTypeFilter(int filter)
{
    bus_.WritablePlayList().SetTypeFilter(filter);
}

void PlaybackSession::Sort(SortKey key)
{
    PlayList& list = bus_.WritablePlayList();
    const auto lock = list.Lock(); // one step: no one sees the order without its numbers
    switch (key) {
    case SortKey::Date:
        list.SortByDate();
        break;
    case SortKey::Time:
        list.SortByTime();
        break;
    case SortKey::Type:
        list.SortByType();
        break;
    }
    list.Renumber();
}

std::size_t PlaybackSession::LoadAllMetadata(const std::atomic<bool>& cancelled)
{
    return bus_.WritablePlayList().LoadAllMetadata(cancelled);
}

void PlaybackSession::OnMessage(unsigned code, const MessagePayload* payload)
{
    PlayList& list = bus_.WritablePlayList();
    switch (code) {
    case VIDEO_FILES_LOADED:
        if (const auto* opened = dynamic_cast<const RecordingsPayload*>(payload)) {
            list.Replace(std::move(opened->recordings));
        }
        break;
    case VIDEO_FILES_OPENED:
        list.SetTypeFilter(TYPE_ALL); // a new list shows every recording
        break;
    case CHANGE_VIDEO_INDEX:
        if (payload != nullptr) {
            list.ChangeCurrentIndex(payload->index);
        }
        break;
    case VIDEO_METADATA_CREATE:
        list.LoadCurrentMetadata();
        break;
    case VIDEO_FILE_NOT_FOUND:
        // A recording of the list is gone from the card: the list empties, and every pane
        // after this one clears what the last recording showed.
        (void)list.Clear();
        break;
    default:
        break;
    }
}

} // namespace velorina
