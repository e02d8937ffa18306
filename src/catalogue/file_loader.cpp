/*
 * Builds the catalogue's list of recordings. Load gathers the explicit file paths first, then the
 * "mp4" names found by a depth-first folder walk, and checks each candidate with MP4FileParser. It
 * keeps finished front-channel movies and any cut movie whose name marks it as front or rear. Each
 * kept file becomes a VideoFileInfo through MakeRecord, dated by ParseNameDate or else by the
 * file's modification time, and typed by ClassifyName. The list is then sorted by
 * SortByRecordedAt, numbered from 1, and given one message row chosen from the kinds of candidates
 * seen.
 */
#include "catalogue/file_loader.h"

#include "base/log.h"
#include "base/string_rows.h"
#include "base/string_table.h"
#include "catalogue/dir_listing.h"
#include "catalogue/mp4_file_parser.h"
#include "catalogue/name_rules.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace velorina {

namespace {

// Identifies a folder by device and inode, so a folder reached again through a link or another
// path is recognised; operator< compares device first, then inode, as std::set needs.
struct DirId
{
    dev_t device;
    ino_t inode;
    bool operator<(const DirId& o) const
    {
        return device != o.device ? device < o.device : inode < o.inode;
    }
};

// Depth first; remembers the folders it has been in, so a link back up ends there.
void ScanInto(const QByteArray& folder, QList<QByteArray>& out, std::set<DirId>& visited)
{
    // A folder that cannot be stat'ed, or whose identity is already in visited, is not listed,
    // which ends loops through links that point back up the tree.
    struct stat self
    {};
    if (::stat(folder.constData(), &self) != 0 ||
        !visited.insert({self.st_dev, self.st_ino}).second) {
        return;
    }
    ForEachDirEntry(folder, [&](const DirEntry& entry) {
        // A folder with a dot anywhere in its name is not entered; any other entry is kept only
        // when its name's last three bytes are "mp4".
        if (entry.isFolder && !entry.nativeName.contains('.')) {
            ScanInto(names::JoinPath(folder, entry.nativeName), out, visited);
        } else if (entry.nativeName.endsWith("mp4")) {
            // Also a folder named like "x.mp4": it fails the movie test later.
            out.append(names::JoinPath(folder, entry.nativeName));
        }
    });
}

AutomationDate FileTime(const QByteArray& nativePath)
{
    struct stat st
    {};
    if (::stat(nativePath.constData(), &st) != 0) {
        // A file that cannot be stat'ed gives a default-constructed date.
        return {};
    }
    // Only whole seconds of the modification time are used; the sub-second part is dropped.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
    return AutomationDate::FromDateTime(modified.toLocalTime());
}

void LogSkipped(const QString& path, const QString& why)
{
    LogEvent(why + QStringLiteral(": ") + path, "CFileLoader", "LoadFiles");
}

} // namespace

QList<QByteArray> CFileLoader::ScanFolderNative(const QByteArray& folder)
{
    QList<QByteArray> out;
    std::set<DirId> visited;
    QByteArray root = folder;
    // Trailing separators are trimmed but a lone "/" stays: "/data//" becomes "/data", while "/"
    // is left as the root.
    while (root.size() > 1 && (root.endsWith('/') || root.endsWith('\\'))) {
        root.chop(1);
    }
    // An empty path or one with an embedded NUL byte gives no files, since stat reads the path as
    // a C string that ends at the first NUL.
    if (root.isEmpty() || root.contains('\0')) {
        return out;
    }
    ScanInto(root, out, visited);
    return out;
}

QStringList CFileLoader::ScanFolder(const QString& folder)
{
    QStringList out;
    // Names stay as bytes through the walk and are decoded only here, so the walk sees each name
    // exactly as the file system stores it.
    for (const QByteArray& native : ScanFolderNative(QFile::encodeName(folder))) {
        out.append(QFile::decodeName(native));
    }
    return out;
}

AutomationDate CFileLoader::ParseNameDate(QStringView fileName)
{
    const QList<QStringView> pieces = names::SplitNonEmpty(fileName, u'-');
    // Six dash-separated pieces are needed: year, month, day, hour, minute, and a sixth holding
    // the seconds followed by the type word.
    if (pieces.size() < 6) {
        return {};
    }
    // The type word follows the seconds directly; at the very start of the piece it does
    // not count.
    static const char16_t* const kWords[] = {u"normal", u"event", u"motion", u"manual"};
    const bool typed = std::any_of(std::begin(kWords), std::end(kWords), [&](const char16_t* w) {
        // Example: a sixth piece "30normal" finds the word at index 2 and counts; "normal30" finds
        // it at index 0 and does not.
        return pieces[5].indexOf(QStringView(w)) > 0;
    });
    if (!typed) {
        return {};
    }
    auto twoDigits = [&](int i) {
        // Only the first two characters are read, so "30normal" gives 30.
        return static_cast<int>(names::LeadingNumber(pieces[i].left(2)));
    };
    auto number = [&](int i) {
        // Clamped to 1,000,000 so the cast to int cannot overflow on a long run of digits.
        return static_cast<int>(std::min<qint64>(names::LeadingNumber(pieces[i]), 1'000'000));
    };
    return AutomationDate::FromParts(number(0), number(1), number(2), twoDigits(3), twoDigits(4),
                                     twoDigits(5));
}

RecordingType CFileLoader::ClassifyName(QStringView fileName)
{
    // The name is cut at its last dot so that a word in the extension does not count; the words
    // are tried in a fixed order and the first one found decides.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QStringView stem = dot >= 0 ? fileName.left(dot) : fileName;
    // "motion" wins over "event": a parking recording may carry both words.
    if (stem.contains(u"motion")) {
        return TYPE_MOTION;
    }
    if (stem.contains(u"normal")) {
        return TYPE_NORMAL;
    }
    if (stem.contains(u"event")) {
        return TYPE_EVENT;
    }
    if (stem.contains(u"manual")) {
        return TYPE_MANUAL;
    }
    return TYPE_UNKNOWN;
}

void CFileLoader::SortByRecordedAt(RecordingList& list)
{
    // Records are only ever exchanged with a valid neighbour, so a record without a valid
    // date stays in place and splits the list into runs that are sorted on their own.
    auto earlier = [](const std::unique_ptr<VideoFileInfo>& a,
                      const std::unique_ptr<VideoFileInfo>& b) {
        return a->recordedAt().Continuous() < b->recordedAt().Continuous();
    };
    auto begin = list.begin();
    while (begin != list.end()) {
        // Each run ends at the next record with an invalid date. Example: dates 5, 3, invalid, 2,
        // 1 are sorted as 3, 5, invalid, 1, 2.
        auto end =
            std::find_if(begin, list.end(), [](const auto& r) { return !r->recordedAt().valid; });
        std::stable_sort(begin, end, earlier);
        // The invalid record is stepped over, so the next run starts just after it.
        begin = end == list.end() ? end : end + 1;
    }
}

std::unique_ptr<VideoFileInfo> CFileLoader::MakeRecord(const QString& path)
{
    return MakeRecord(QFile::encodeName(path));
}

std::unique_ptr<VideoFileInfo> CFileLoader::MakeRecord(const QByteArray& nativePath)
{
    const QString path = QFile::decodeName(nativePath);
    const QString fileName = names::FileNameOf(path).toString();
    AutomationDate recordedAt = ParseNameDate(fileName);
    // The name's date is preferred; only when it is invalid is the file's modification time read
    // from disk.
    if (!recordedAt.valid) {
        recordedAt = FileTime(nativePath);
    }
    return std::make_unique<VideoFileInfo>(recordedAt, ClassifyName(fileName), path, fileName,
                                           nativePath);
}

bool CFileLoader::IsExistingFile(const QByteArray& nativePath)
{
    struct stat st
    {};
    // stat follows symbolic links, so a link to a regular file counts while a link to a folder or
    // a FIFO does not; an empty path is refused before stat is called.
    return !nativePath.isEmpty() && ::stat(nativePath.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString CFileLoader::TypeText(int type)
{
    switch (type) {
    case TYPE_EVENT:
        return StringTable::Text(rows::kEvent);
    case TYPE_NORMAL:
        return StringTable::Text(rows::kAlways);
    case TYPE_MOTION:
        return StringTable::Text(rows::kMotion);
    case TYPE_PARKING:
        return StringTable::Text(rows::kParking);
    case TYPE_MANUAL:
        return StringTable::Text(rows::kManual);
    case TYPE_UNKNOWN:
        return QStringLiteral("Unknown");
    // Any value outside the listed types yields an empty string.
    default:
        return {};
    }
}

QString CFileLoader::RowTypeText(const VideoFileInfo& record)
{
    QString type = TypeText(record.type());
    if (!record.unfinished) {
        return type;
    }
    // The unfinished row text is a string-table template whose %1 takes the plain type text.
    return StringTable::Text(rows::kUnfinished).arg(type);
}

QString CFileLoader::UnfinishedReason(const VideoFileInfo& record)
{
    if (!record.unfinished) {
        return {};
    }
    QStringList reasons;
    // A negative headerCutAt means no movie header was found; zero or more is the byte where the
    // header was cut.
    reasons.append(record.headerCutAt >= 0
                       ? QStringLiteral("movie header cut at byte %1").arg(record.headerCutAt)
                       : QStringLiteral("no movie header"));
    if (record.mediaCutAt >= 0) {
        reasons.append(QStringLiteral("media data cut at byte %1").arg(record.mediaCutAt));
    }
    return reasons.join(QStringLiteral("; "));
}

LoadResult CFileLoader::LoadFiles(const QStringList& folders, const QStringList& files)
{
    // Uses a default LoadControl, so this load cannot be cancelled and reports no progress.
    return Load({NativePathsFromUserText(folders), NativePathsFromUserText(files)});
}

LoadResult CFileLoader::Load(const OpenPaths& paths, const LoadControl& control)
{
    // Often enough to move a progress bar, rarely enough to cost nothing.
    constexpr int kProgressEvery = 64;
    const auto cancelled = [&control] {
        // A null cancelled pointer means the load is never cancelled.
        return control.cancelled != nullptr && control.cancelled->load();
    };
    const auto tell = [&control](int examined, qsizetype total) {
        if (control.progress) {
            control.progress(examined, static_cast<int>(total));
        }
    };

    QList<QByteArray> candidates;
    candidates.reserve(paths.files.size());
    for (const NativePath& file : paths.files) {
        candidates.append(file.Bytes());
    }
    for (const NativePath& folder : paths.folders) {
        if (cancelled()) {
            // Cancelling during the folder walk or the file loop returns an empty result, and any
            // records already made are discarded.
            return {};
        }
        candidates += ScanFolderNative(folder.Bytes());
        // Told with examined at 0 after each folder, so the total grows while folders are listed.
        tell(0, candidates.size());
    }

    LoadResult result;
    bool mp4Seen = false;
    bool otherSeen = false;
    MP4FileParser parser;
    int examined = 0;
    for (const QByteArray& native : candidates) {
        if (cancelled()) {
            return {};
        }
        // Progress is told on every 64th file and once more after the loop, so the last call
        // reports every file examined.
        if (++examined % kProgressEvery == 0) {
            tell(examined, candidates.size());
        }
        // A candidate not ending in "mp4" is only noted for the message choice and is never
        // opened.
        if (!native.endsWith("mp4")) {
            otherSeen = true;
            continue;
        }
        mp4Seen = true;
        const QString path = QFile::decodeName(native);
        const bool front = names::IsFrontRecordingName(path);
        // Only names that are front recordings or carry the R channel letter are opened; others
        // are skipped without a log entry.
        if (!front && !names::HasChannelLetter(names::FileNameOf(path), u'R')) {
            continue;
        }
        parser.OpenTopLevel(native);
        const MovieCheck check = parser.CheckMovie();
        const bool refused = parser.RefusedKind();
        // The parser is closed before its result is acted on, so the same parser serves every
        // file.
        parser.CloseFile();
        if (refused) {
            LogSkipped(path, QStringLiteral("Not a regular file, skipped"));
        }
        // A finished rear file matches neither branch and is not listed.
        if (check.state == MovieState::Finished && front) {
            result.recordings.push_back(MakeRecord(native));
        } else if (check.state == MovieState::Unfinished) {
            // A finished rear file is read with its front file; a cut one (front or rear) is
            // listed on its own, so that it can be recovered.
            auto record = MakeRecord(native);
            record->unfinished = true;
            record->headerCutAt = check.headerCutAt;
            record->mediaCutAt = check.mediaCutAt;
            LogSkipped(path,
                       QStringLiteral("Unfinished recording (%1)").arg(UnfinishedReason(*record)));
            result.recordings.push_back(std::move(record));
        }
        // Other broken files are skipped silently.
    }
    tell(examined, candidates.size());

    // With no candidates at all, MSG_NOT_MP4_TYPE is chosen. Example: two mp4 files and one text
    // file give MSG_NO_READ_MP4 even when recordings were found; MSG_VIDEO_NOT_FOUND is chosen
    // only when every candidate ends in mp4 and none was listed.
    if (!mp4Seen) {
        result.messageRow = MSG_NOT_MP4_TYPE;
    } else if (otherSeen) {
        result.messageRow = MSG_NO_READ_MP4;
    } else if (result.recordings.empty()) {
        result.messageRow = MSG_VIDEO_NOT_FOUND;
    }

    SortByRecordedAt(result.recordings);
    // Numbers follow the sorted order, so listNumber 1 is the first record after sorting.
    for (std::size_t i = 0; i < result.recordings.size(); ++i) {
        result.recordings[i]->listNumber = static_cast<int>(i) + 1;
    }
    return result;
}

} // namespace velorina
