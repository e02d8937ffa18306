/*
 * Runs CFileLoader::Load for one set of opened paths as the single job of the scan's own
 * one-thread runner. The job's progress reporting and cancel flag are passed to the loader as its
 * control.
 */
#include "catalogue/recording_scan.h"

#include <utility>

namespace velorina {

RecordingScan::RecordingScan(QObject* context, OpenPaths paths, Progress progress, Done done)
{
    job_ = runner_.Start(
        context,
        [paths = std::move(paths)](const JobControl& control) {
            Progress report = [&control](int examined, int total) {
                control.Progress(examined, total);
            };
            return std::make_shared<LoadResult>(CFileLoader::Load(
                paths, {.progress = std::move(report), .cancelled = &control.CancelFlag()}));
        },
        std::move(done), std::move(progress));
}

} // namespace velorina
