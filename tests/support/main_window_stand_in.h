#pragma once

// What the main window does with messages 0, 10 and 12 until it exists: install the opened
// recordings, make the chosen one current, load its metadata. Register it first on the bus.

#include "bus/message_bus.h"
#include "catalogue/file_loader.h"

#include <QStringList>

#include <mutex>
#include <utility>

namespace testing_support {

class MainWindowStandIn : public velorina::IListener
{
public:
    void SetPending(const QStringList& paths)
    {
        const std::lock_guard lock(mutex_);
        pending_.clear();
        for (const QString& p : paths) {
            pending_.push_back(velorina::CFileLoader::MakeRecord(p));
        }
    }
    // Recordings as the catalogue loaded them (a card opened as the program opens it).
    void SetPending(velorina::RecordingList recordings)
    {
        const std::lock_guard lock(mutex_);
        pending_ = std::move(recordings);
    }
    void OnMessage(unsigned code, const velorina::MessagePayload* payload) override
    {
        velorina::MessageBus& bus = velorina::MessageBus::Instance();
        if (code == velorina::VIDEO_FILES_LOADED) {
            const std::lock_guard lock(mutex_);
            bus.ReplaceRecordings(std::move(pending_));
            pending_.clear();
        } else if (code == velorina::CHANGE_VIDEO_INDEX && payload != nullptr) {
            bus.ChangeCurrentIndex(payload->index);
        } else if (code == velorina::VIDEO_METADATA_CREATE) {
            bus.LoadCurrentMetadata();
        }
    }

private:
    std::mutex mutex_;
    velorina::RecordingList pending_;
};

} // namespace testing_support
