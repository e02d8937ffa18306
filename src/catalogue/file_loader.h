#pragma once

#include "base/native_path.h"
#include "catalogue/open_paths.h"
#include "catalogue/recording.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velorina {

using RecordingList = std::vector<std::unique_ptr<VideoFileInfo>>;

// String-table rows of the one message that opening may show.
enum LoadMessage : int
{
    MSG_NOT_MP4_TYPE = 287,    // no candidate ended in "mp4"
    MSG_NO_READ_MP4 = 298,     // some candidate did not end in "mp4"
    MSG_VIDEO_NOT_FOUND = 300, // no "mp4" candidate was a front-channel movie
};

struct LoadResult
{
    RecordingList recordings;      // sorted oldest first and numbered from 1
    std::optional<int> messageRow; // the message to show, if any (a LoadMessage)
};

// What a long load tells and hears while it runs. progress(examined, total): files looked
// at so far and files found (total grows while folders are listed), called on the
// loading thread every few dozen files. cancelled: when it turns true the load stops at
// the next file and gives an empty result.
struct LoadControl
{
    std::function<void(int examined, int total)> progress;
    const std::atomic<bool>* cancelled = nullptr;
};

// Turns opened folders and files into the list of recordings. Knows the camera's file names;
// reads no metadata (see MP4FileLoader for that).
class CFileLoader
{
public:
    // The catalogue's one entry point. Explicit files first, in the given order, then each
    // folder's "mp4" files. Rear-channel and invalid files are left out, and so is anything
    // that is not a regular file (a FIFO named like a recording is skipped and logged, never
    // opened for reading). A front or rear file holding media data without a whole movie
    // header is listed as an unfinished recording (VideoFileInfo::unfinished). Runs on the
    // caller's thread (the window runs it on a RecordingScan thread).
    static LoadResult Load(const OpenPaths& paths, const LoadControl& control = {});
    // The same for paths given as text (typed, or from Qt's file dialog).
    static LoadResult LoadFiles(const QStringList& folders, const QStringList& files);

    // Every file in folder and below whose name ends in "mp4", depth first in the order the
    // file system lists them. A sub-folder whose name contains a "." is not entered.
    static QStringList ScanFolder(const QString& folder);
    // The same as the names' bytes, which open also names the locale cannot decode.
    static QList<QByteArray> ScanFolderNative(const QByteArray& folder);

    // A new record for the file at path, dated by its name (or, failing that, by the file's
    // last change) and classified by its name; metadata fields are empty.
    static std::unique_ptr<VideoFileInfo> MakeRecord(const QString& path);
    static std::unique_ptr<VideoFileInfo> MakeRecord(const QByteArray& nativePath);

    // True when nativePath (the name's bytes, links followed) is a regular file. The bytes
    // are checked as they stand: a readable form of a name that is not valid UTF-8 names
    // another file.
    static bool IsExistingFile(const QByteArray& nativePath);

    // The text shown for a RecordingType in the current language.
    static QString TypeText(int type);
    // The type column's text of a record: its type, marked when it is unfinished.
    static QString RowTypeText(const VideoFileInfo& record);
    // Why a record is unfinished, in English for logs and the command line ("no movie header;
    // media data cut at byte N"); empty for a finished one.
    static QString UnfinishedReason(const VideoFileInfo& record);

    // The date and time written in a camera file name, or an invalid date.
    static AutomationDate ParseNameDate(QStringView fileName);
    // The type word of a file name.
    static RecordingType ClassifyName(QStringView fileName);
    // Oldest first, stable; records without a valid date stay where they are.
    static void SortByRecordedAt(RecordingList& list);
};

// The name new code uses (the camera software's own name is kept for the existing code).
using Catalogue = CFileLoader;

} // namespace velorina
