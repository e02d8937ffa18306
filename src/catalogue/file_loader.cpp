#include "catalogue/file_loader.h"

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
void ScanInto(const QString& folder, QStringList& out, std::set<DirId>& visited)
{
    struct stat self
    {};
    if (::stat(QFile::encodeName(folder).constData(), &self) != 0 ||
        !visited.insert({self.st_dev, self.st_ino}).second) {
        return;
    }
    ForEachDirEntry(folder, [&](const QString& name, bool isFolder) {
        const QString path = folder + u'/' + name;
        if (isFolder && !name.contains(u'.')) {
            ScanInto(path, out, visited);
        } else if (names::HasMp4Ending(name)) {
            // Also a folder named like "x.mp4": it fails the movie test later.
            out.append(path);
        }
    });
}

AutomationDate FileTime(const QString& path)
{
    const QDateTime modified = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
    return AutomationDate::FromDateTime(modified.toLocalTime());
}

} // namespace

bool CFileLoader::GetMetadataFromMP4File(VideoFileInfo& /*record*/)
{
    return false;
}

void CFileLoader::CloseFile() {}

QStringList CFileLoader::ScanFolder(const QString& folder)
{
    QStringList out;
    std::set<DirId> visited;
    QString root = folder;
    while (root.size() > 1 && (root.endsWith(u'/') || root.endsWith(u'\\'))) {
        root.chop(1);
    }
    ScanInto(root, out, visited);
    return out;
}

AutomationDate CFileLoader::ParseNameDate(QStringView fileName)
{
    const QList<QStringView> pieces = names::SplitNonEmpty(fileName, u'-');
    if (pieces.size() < 6) {
        return {};
    }
    // The type word follows the seconds directly; at the very start of the piece it does
    // not count.
    static const char16_t* const kWords[] = {u"normal", u"event", u"motion", u"manual"};
    const bool typed = std::any_of(std::begin(kWords), std::end(kWords), [&](const char16_t* w) {
        return pieces[5].indexOf(QStringView(w)) > 0;
    });
    if (!typed) {
        return {};
    }
    auto twoDigits = [&](int i) {
        return static_cast<int>(names::LeadingNumber(pieces[i].left(2)));
    };
    auto number = [&](int i) {
        return static_cast<int>(std::min<qint64>(names::LeadingNumber(pieces[i]), 1'000'000));
    };
    return AutomationDate::FromParts(number(0), number(1), number(2), twoDigits(3), twoDigits(4),
                                     twoDigits(5));
}

RecordingType CFileLoader::ClassifyName(QStringView fileName)
{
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
        auto end =
            std::find_if(begin, list.end(), [](const auto& r) { return !r->recordedAt().valid; });
        std::stable_sort(begin, end, earlier);
        begin = end == list.end() ? end : end + 1;
    }
}

std::unique_ptr<VideoFileInfo> CFileLoader::MakeRecord(const QString& path)
{
    const QString fileName = names::FileNameOf(path).toString();
    AutomationDate recordedAt = ParseNameDate(fileName);
    if (!recordedAt.valid) {
        recordedAt = FileTime(path);
    }
    return std::make_unique<VideoFileInfo>(recordedAt, ClassifyName(fileName), path, fileName);
}

QString CFileLoader::TypeText(int type)
{
    switch (type) {
    case TYPE_EVENT:
        return StringTable::Text(223);
    case TYPE_NORMAL:
        return StringTable::Text(224);
    case TYPE_MOTION:
        return StringTable::Text(288);
    case TYPE_PARKING:
        return StringTable::Text(301);
    case TYPE_MANUAL:
        return StringTable::Text(321);
    case TYPE_UNKNOWN:
        return QStringLiteral("Unknown");
    default:
        return {};
    }
}

LoadResult CFileLoader::LoadFiles(const QStringList& folders, const QStringList& files)
{
    QStringList candidates = files;
    for (const QString& folder : folders) {
        candidates += ScanFolder(folder);
    }

    LoadResult result;
    bool mp4Seen = false;
    bool otherSeen = false;
    for (const QString& path : candidates) {
        if (!names::HasMp4Ending(path)) {
            otherSeen = true;
            continue;
        }
        mp4Seen = true;
        {
            MP4FileParser parser;
            if (!parser.Open(path)) {
                continue; // rear-channel and broken files are skipped silently
            }
        }
        if (!QFileInfo::exists(path)) {
            continue;
        }
        result.recordings.push_back(MakeRecord(path));
    }

    if (!mp4Seen) {
        result.messageRow = MSG_NOT_MP4_TYPE;
    } else if (otherSeen) {
        result.messageRow = MSG_NO_READ_MP4;
    } else if (result.recordings.empty()) {
        result.messageRow = MSG_VIDEO_NOT_FOUND;
    }

    SortByRecordedAt(result.recordings);
    for (std::size_t i = 0; i < result.recordings.size(); ++i) {
        result.recordings[i]->listNumber = static_cast<int>(i) + 1;
    }
    return result;
}

} // namespace velorina
