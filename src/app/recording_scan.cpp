#include "app/recording_scan.h"

#include "base/ui_thread.h"

#include <QObject>

#include <algorithm>
#include <utility>

namespace velorina {

namespace {

// Files per LoadFiles call: small enough to tell progress often, large enough to cost nothing.
constexpr qsizetype kBatch = 64;

} // namespace

LoadResult RecordingScan::Run(const OpenPaths& paths, const std::atomic<bool>& cancelled,
                              const Progress& progress)
{
    // The candidates in the order LoadFiles takes them: the files, then each folder's files.
    NativePaths candidates = paths.files;
    for (const NativePath& folder : paths.folders) {
        if (cancelled.load()) {
            return {};
        }
        for (QByteArray& file : CFileLoader::ScanFolderNative(folder.Bytes())) {
            candidates.push_back(NativePath(std::move(file)));
        }
        if (progress) {
            progress(0, static_cast<int>(candidates.size()));
        }
    }

    // LoadFiles looks at each file on its own, so batches give the same records; the one
    // message and the order are then worked out for the whole as LoadFiles does.
    LoadResult result;
    bool mp4Seen = false;
    bool otherSeen = false;
    CFileLoader loader;
    for (qsizetype at = 0; at < candidates.size(); at += kBatch) {
        if (cancelled.load()) {
            return {};
        }
        const NativePaths batch = candidates.mid(at, kBatch);
        LoadResult part = loader.LoadFiles(NativePaths{}, batch);
        const std::optional<int> row = part.messageRow;
        if (row == MSG_NOT_MP4_TYPE) {
            otherSeen = true; // a batch without any "mp4" file
        } else {
            mp4Seen = true;
            otherSeen = otherSeen || row == MSG_NO_READ_MP4;
        }
        for (auto& record : part.recordings) {
            result.recordings.push_back(std::move(record));
        }
        if (progress) {
            progress(static_cast<int>(std::min(at + kBatch, candidates.size())),
                     static_cast<int>(candidates.size()));
        }
    }

    if (!mp4Seen) {
        result.messageRow = MSG_NOT_MP4_TYPE;
    } else if (otherSeen) {
        result.messageRow = MSG_NO_READ_MP4;
    } else if (result.recordings.empty()) {
        result.messageRow = MSG_VIDEO_NOT_FOUND;
    }
    // Each batch came sorted; a stable sort of the whole keeps the order one call gives.
    CFileLoader::SortByRecordedAt(result.recordings);
    for (std::size_t i = 0; i < result.recordings.size(); ++i) {
        result.recordings[i]->listNumber = static_cast<int>(i) + 1;
    }
    return result;
}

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
        auto result = std::make_shared<LoadResult>(Run(paths, shared->cancelled, toUi));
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
