#pragma once

#include "base/job.h"
#include "catalogue/file_loader.h"
#include "catalogue/open_paths.h"

#include <functional>
#include <memory>

class QObject;

namespace velorina {

// The catalogue load of one open or drop (CFileLoader::Load) off the window's thread, so the
// window keeps painting: progress and the result are handed to the window's thread.
class RecordingScan
{
public:
    // examined: files looked at so far; total: files found (grows while folders are listed).
    using Progress = std::function<void(int examined, int total)>; // see CFileLoader::Control
    using Done = std::function<void(std::shared_ptr<LoadResult> result)>;

    // Starts the scan as a job. progress and done are called on context's thread (queued);
    // done is not called when the scan was cancelled or context is gone.
    RecordingScan(QObject* context, OpenPaths paths, Progress progress, Done done);
    // Cancels and waits for the scan's work.
    ~RecordingScan() = default;
    RecordingScan(const RecordingScan&) = delete;
    RecordingScan& operator=(const RecordingScan&) = delete;
    RecordingScan(RecordingScan&&) = delete;
    RecordingScan& operator=(RecordingScan&&) = delete;

    void Cancel() { job_.Drop(); }
    // True once done has been called, or the scan ended without a result.
    bool IsFinished() const { return !job_.Running(); }

private:
    JobRunner runner_{1};
    Job job_;
};

} // namespace velorina
