#include "recovery/codec_setup.h"

#include "catalogue/dir_listing.h"
#include "catalogue/mp4_file_loader.h"
#include "catalogue/mp4_file_parser.h"
#include "catalogue/name_rules.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace velorina::recovery {

namespace {

constexpr std::int64_t kMaxSampleDescription = 64 * 1024;
// Files looked at for a reference recording, in each of the two rounds.
constexpr int kMaxCandidates = 2000;

std::uint32_t Be32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24U) | (std::uint32_t{p[1]} << 16U) |
           (std::uint32_t{p[2]} << 8U) | p[3];
}

// The SPS and PPS of an avcC record with 4-byte lengths; nothing when it is not one.
std::optional<std::pair<QByteArray, QByteArray>> ParameterSetsOf(const QByteArray& avcC)
{
    const auto* p = reinterpret_cast<const unsigned char*>(avcC.constData());
    const qsizetype n = avcC.size();
    if (n < 7 || p[0] != 1 || (p[4] & 3U) != 3 || (p[5] & 0x1FU) < 1) {
        return std::nullopt;
    }
    const qsizetype spsLength = (p[6] << 8) | p[7];
    qsizetype at = 8 + spsLength;
    if (spsLength < 4 || at + 3 > n) {
        return std::nullopt;
    }
    // Further SPSs are skipped; the first PPS follows them.
    for (int i = 1; i < (p[5] & 0x1F); ++i) {
        if (at + 2 > n) {
            return std::nullopt;
        }
        at += 2 + ((p[at] << 8) | p[at + 1]);
    }
    if (at + 3 > n || p[at] < 1) {
        return std::nullopt;
    }
    const qsizetype ppsLength = (p[at + 1] << 8) | p[at + 2];
    if (ppsLength < 1 || at + 3 + ppsLength > n) {
        return std::nullopt;
    }
    return std::make_pair(avcC.mid(8, spsLength), avcC.mid(at + 3, ppsLength));
}

// The set-up of a finished recording's video track: avcC, time scale and frame duration.
std::optional<Setup> SetupOf(const QByteArray& nativePath)
{
    MP4FileParser parser;
    if (!parser.Open(nativePath)) {
        return std::nullopt;
    }
    for (const MP4Box* trak : parser.FindBoxes(u"trak")) {
        if (MP4FileParser::FindBoxes(trak->children, u"vmhd").empty()) {
            continue;
        }
        const MP4BoxRefs mdhd = MP4FileParser::FindBoxes(trak->children, u"mdhd");
        const MP4BoxRefs stts = MP4FileParser::FindBoxes(trak->children, u"stts");
        const MP4BoxRefs stsd = MP4FileParser::FindBoxes(trak->children, u"stsd");
        if (mdhd.empty() || stts.empty() || stsd.empty()) {
            return std::nullopt;
        }
        const bool longForm = parser.ReadUInt8(*mdhd[0], 8) == std::uint8_t{1};
        const auto timeScale = parser.ReadUInt32(*mdhd[0], longForm ? 28 : 20);
        const auto delta = parser.ReadUInt32(*stts[0], 20); // the first entry's sample delta
        const std::int64_t size = std::min(stsd[0]->size, kMaxSampleDescription);
        QByteArray description(static_cast<qsizetype>(size), Qt::Uninitialized);
        if (!timeScale || !delta || *timeScale == 0 || *delta == 0 || *timeScale > INT32_MAX ||
            *delta > INT32_MAX || !parser.ReadInBox(*stsd[0], 0, size, description.data())) {
            return std::nullopt;
        }
        const qsizetype avc1 = description.indexOf("avc1");
        const qsizetype tag = description.indexOf("avcC", std::max<qsizetype>(avc1, 0));
        if (avc1 < 0 || tag < 4) {
            return std::nullopt;
        }
        const std::uint32_t boxSize =
            Be32(reinterpret_cast<const unsigned char*>(description.constData()) + tag - 4);
        if (boxSize < 8 + 7 || tag - 4 + static_cast<qsizetype>(boxSize) > description.size()) {
            return std::nullopt;
        }
        Setup setup;
        setup.avcConfig = description.mid(tag + 4, boxSize - 8);
        const auto sets = ParameterSetsOf(setup.avcConfig);

        if (!sets) {
            return std::nullopt;
        }
        setup.sps = sets->first;
        const SpsInfo info = ParseSps(setup.sps);
        if (!info.valid) {
            return std::nullopt;
        }
        setup.width = info.width;
        setup.height = info.height;
        setup.timeScale = static_cast<int>(*timeScale);
        setup.frameDuration = static_cast<int>(*delta);
        setup.from = nativePath;
        return setup;
    }
    return std::nullopt;
}

// The camera's own "mp4" files in folder (not below it).
void FilesOf(const QByteArray& folder, QList<QByteArray>& out)
{
    ForEachDirEntry(folder, [&](const DirEntry& entry) {
        if (!entry.isFolder && out.size() < kMaxCandidates && names::HasMp4Ending(entry.name) &&
            !names::IsRecoveredName(entry.name)) {
            out.append(names::JoinPath(folder, entry.nativeName));
        }
    });
}

} // namespace

// A finished recording of the same channel on the card: in the cut file's folder first, then
// in the folders beside it (the card's other recording folders). Same picture size when the
// stream tells it; nearest in time (by the name's stamp) among those. Recovered files are not
// taken: the camera's own recordings are the reference.
std::optional<Setup> FindReference(const QByteArray& cutPath, const SpsInfo& streamSps)
{
    const QString cutName = QFile::decodeName(cutPath.mid(cutPath.lastIndexOf('/') + 1));
    const QChar channel = names::HasChannelLetter(cutName, u'F') ? u'F' : u'R';
    const std::optional<std::int64_t> cutStamp =
        Stamp(names::SplitNonEmpty(cutName, u'_').value(0));
    const qsizetype slash = cutPath.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : cutPath.left(slash);
    const qsizetype up = folder.lastIndexOf('/');
    const QByteArray parent = up <= 0 ? QByteArray() : folder.left(up);

    QList<QByteArray> near;
    FilesOf(folder, near);
    QList<QByteArray> beside;
    if (!parent.isEmpty()) {
        ForEachDirEntry(parent, [&](const DirEntry& entry) {
            const QByteArray sub = names::JoinPath(parent, entry.nativeName);
            if (entry.isFolder && !entry.nativeName.contains('.') && sub != folder) {
                FilesOf(sub, beside);
            }
        });
    }
    for (const QList<QByteArray>& files : {near, beside}) {
        std::vector<std::pair<std::int64_t, QByteArray>> ranked;
        for (const QByteArray& file : files) {
            const QString name = QFile::decodeName(file.mid(file.lastIndexOf('/') + 1));
            if (file == cutPath || !names::HasChannelLetter(name, channel)) {
                continue;
            }
            const auto stamp = Stamp(names::SplitNonEmpty(name, u'_').value(0));
            const std::int64_t distance =
                stamp && cutStamp ? std::abs(*stamp - *cutStamp) : INT64_MAX;
            ranked.emplace_back(distance, file);
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [distance, file] : ranked) {
            const std::optional<Setup> setup = SetupOf(file);
            if (setup && (!streamSps.valid ||
                          (setup->width == streamSps.width && setup->height == streamSps.height))) {
                return setup;
            }
        }
    }
    return std::nullopt;
}

// The set-up from the stream's own parameter sets; the frame rate from its timing
// information, else the camera's 30 frames per second.
std::optional<Setup> SetupFromStream(const ParameterSets& own)
{
    const SpsInfo info = ParseSps(own.sps);
    if (!info.valid || own.pps.isEmpty()) {
        return std::nullopt;
    }
    Setup setup;
    setup.sps = own.sps;
    setup.avcConfig = MakeAvcConfig(own.sps, own.pps);
    setup.width = info.width;
    setup.height = info.height;
    setup.timeScale = 90000;
    setup.frameDuration = 3000;
    if (info.timeScale > 0 && info.unitsInTick > 0 && info.timeScale <= INT32_MAX / 2) {
        const std::uint64_t tick2 = std::uint64_t{2} * info.unitsInTick;
        const double fps = static_cast<double>(info.timeScale) / static_cast<double>(tick2);
        if (fps >= 1.0 && fps <= 240.0 && tick2 <= INT32_MAX) {
            setup.timeScale = static_cast<int>(info.timeScale);
            setup.frameDuration = static_cast<int>(tick2);
        }
    }
    return setup;
}

} // namespace velorina::recovery
