#pragma once

#include "catalogue/file_loader.h"
#include "catalogue/open_paths.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace velorina {

// The catalogue load of one open or drop (CFileLoader::Load) on a thread of its own, so the
// window keeps painting: progress and the result are handed to the window's thread.
class RecordingScan
{
public:
    // examined: files looked at so far; total: files found (grows while folders are listed).
    using Progress = std::function<void(int examined, int total)>; // see CFileLoader::Control
    using Done = std::function<void(std::shared_ptr<LoadResult> result)>;

    // Starts the scan on a thread of its own. progress and done are called on context's thread
    // (queued); done is not called when the scan was cancelled or context is gone.
    RecordingScan(QObject* context, OpenPaths paths, Progress progress, Done done);
    // Cancels and waits for the thread.
    ~RecordingScan();
    RecordingScan(const RecordingScan&) = delete;
    RecordingScan& operator=(const RecordingScan&) = delete;
    RecordingScan(RecordingScan&&) = delete;
    RecordingScan& operator=(RecordingScan&&) = delete;

    void Cancel() { shared_->cancelled.store(true); }
    // True once done has been called, or the scan ended without a result.
    bool IsFinished() const { return shared_->finished.load(); }

private:
    // Shared with the queued calls, which may run after this object is gone.
    struct Shared
    {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread thread_;
};

} // namespace velorina
