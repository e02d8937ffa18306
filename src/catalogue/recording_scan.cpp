#include "catalogue/recording_scan.h"

#include "base/ui_thread.h"

#include <QObject>

#include <utility>

namespace velorina {

RecordingScan::RecordingScan(QObject* context, OpenPaths paths, Progress progress, Done done)
{
    const QPointer<QObject> target(context);
    thread_ = std::thread([shared = shared_, target, paths = std::move(paths),
                           progress = std::move(progress), done = std::move(done)] {
        Progress toUi;
        if (progress) {
            toUi = [target, progress](int examined, int total) {
                if (!target.isNull()) {
                    PostToUiThread(target,
                                   [progress, examined, total] { progress(examined, total); });
                }
            };
        }
        auto result = std::make_shared<LoadResult>(
            CFileLoader::Load(paths, {.progress = toUi, .cancelled = &shared->cancelled}));
        if (shared->cancelled.load() || target.isNull()) {
            shared->finished.store(true);
            return;
        }
        PostToUiThread(target, [shared, done, result] {
            shared->finished.store(true);
            if (!shared->cancelled.load()) {
                done(result);
            }
        });
    });
}

RecordingScan::~RecordingScan()
{
    shared_->cancelled.store(true);
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace velorina
