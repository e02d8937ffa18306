#include "recovery/recovery.h"

#include "av/ffmpeg.h"
#include "base/output_file.h"
#include "catalogue/mp4_file_parser.h"
#include "catalogue/name_rules.h"
#include "recovery/codec_setup.h"
#include "recovery/cut_file.h"
#include "recovery/metadata_chunks.h"
#include "recovery/movie_writer.h"
#include "recovery/nal_walk.h"
#include "recovery/sound_frames.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <unistd.h>

namespace velorina::recovery {

namespace {

// The pictures of this many seconds wait, before anything is written, for the sound and
// metadata between them to show which tracks the recording has.
constexpr int kTrackSeconds = 3;

RecoveryResult Fail(RecoveryResult result, const QString& reason)
{
    result.ok = false;
    result.reason = reason;
    result.outputPath.clear();
    return result;
}

} // namespace

RecoveryResult RecoverRecording(const QByteArray& nativePath, const QByteArray& outFolder)
{
    av::QuietLog(); // the reasons reach the user in the result
    RecoveryResult result;
    MP4FileParser parser;
    parser.OpenTopLevel(nativePath);
    if (parser.RefusedKind() || parser.FileSize() <= 0) {
        return Fail(result, QStringLiteral("not a readable file"));
    }
    const MovieCheck check = parser.CheckMovie();
    if (check.state == MovieState::Finished) {
        return Fail(result, QStringLiteral("a finished recording: it plays as it is"));
    }
    if (check.state != MovieState::Unfinished) {
        return Fail(result, QStringLiteral("no media data to recover"));
    }
    // The media data: the first box of it, to the end of the file when it runs past it (or
    // was left open-ended by the camera).
    const MP4Box* media = nullptr;
    for (const MP4Box& box : parser.Root()) {
        if (box.Is(u"mdat") && box.offset + box.header < parser.FileSize()) {
            media = &box;
            break;
        }
    }
    if (media == nullptr) {
        return Fail(result, QStringLiteral("no media data to recover"));
    }
    const std::int64_t start = media->offset + media->header;
    const std::int64_t end = std::min(media->offset + media->size, parser.FileSize());
    const bool cut = media->size >= parser.FileSize() - media->offset;
    result.mediaCutAt = check.mediaCutAt;

    FileWindow source(parser);
    // The stream's own parameter sets, if it has any, tell the picture size to match.
    const ParameterSets own = FindParameterSets(source, start, end);
    std::optional<Setup> setup = FindReference(nativePath, ParseSps(own.sps));
    if (!setup) {
        setup = SetupFromStream(own);
    }
    if (!setup) {
        return Fail(result,
                    QStringLiteral("no codec set-up: there is no finished recording of this "
                                   "channel with the same picture size on the card, and the "
                                   "stream carries no parameter sets"));
    }
    result.referencePath = setup->from;
    // The sound's set-up is the reference recording's sound track.
    av::CodecParametersPtr soundSetup;
    QString noSound;
    if (setup->from.isEmpty()) {
        noSound = QStringLiteral("no sound: there is no finished recording of this "
                                 "channel on the card to take its set-up from");
    } else if (soundSetup = SoundSetupOf(setup->from); !soundSetup) {
        noSound = QStringLiteral("no sound: the reference recording has none");
    }
    std::optional<SoundSplitter> splitter;
    if (soundSetup) {
        splitter.emplace(*soundSetup);
    }
    // The metadata: in any further media data box (the camera's metadata track), between the
    // pictures and after the last one. Only what the recovered pictures' time covers is kept.
    // The stretches between the pictures (metadata and sound) are read on their own.
    ScatteredSource between(parser);
    MetadataFinder metadata;
    for (const MP4Box& box : parser.Root()) {
        const std::int64_t from = box.offset + box.header;
        if (&box != media && box.Is(u"mdat") && from < parser.FileSize()) {
            metadata.Find(between, from, std::min(box.offset + box.size, parser.FileSize()) - from);
        }
    }

    const QByteArray name = nativePath.mid(nativePath.lastIndexOf('/') + 1);
    QByteArray folder = outFolder;
    if (folder.isEmpty()) {
        const qsizetype slash = nativePath.lastIndexOf('/');
        folder = slash < 0 ? QByteArray(".") : nativePath.left(std::max<qsizetype>(slash, 1));
    }
    const QByteArray target = names::JoinPath(folder, names::RecoveredFileName(name));
    if (target == nativePath) {
        return Fail(result, QStringLiteral("the recovered file would replace the original"));
    }
    // A temporary file beside the target, made exclusively and renamed over it when complete;
    // what a killed run left there goes first.
    RemoveLeftovers(folder);
    OutputFile output;
    QString problem;
    if (!output.CreateNative(folder, names::RecoveredFileName(name), problem)) {
        return Fail(result, problem);
    }
    // The writer opens the temporary through this process's own descriptor of it, so that
    // nothing put at its name meanwhile is written through.
    const QByteArray temporary = ::access("/proc/self/fd", F_OK) == 0
                                     ? "/proc/self/fd/" + QByteArray::number(output.Descriptor())
                                     : output.TemporaryPath();
    const auto fail = [&](const QString& reason) {
        output.Discard();
        return Fail(result, reason);
    };

    // One pass over the media data: each picture the walk finds whole is written at once,
    // with the sound and metadata found before it, while its bytes are still in the window.
    // The tracks must be set before the first picture, so the first seconds of pictures
    // wait until what they hold (sound, metadata) shows which tracks there are; should a
    // track turn up only later, the file is written again at the end, knowing all.
    static const std::vector<SoundFrame> kNoSound;
    const std::vector<SoundFrame>& frames = splitter ? splitter->Frames() : kNoSound;
    std::optional<MovieWriter> writer;
    std::deque<AccessUnit> waiting; // before the writer opens, and the last picture found
    const auto waitUnits = static_cast<std::size_t>(std::max<std::int64_t>(
        1, std::int64_t{kTrackSeconds} * setup->timeScale / std::max(1, setup->frameDuration)));
    std::size_t firstKept = 0; // walk.units from the first key picture on are written
    bool keySeen = false;
    std::int64_t soundFrom = start;
    std::size_t gapsSearched = 0;
    const auto searchGaps = [&](const NalWalk& walk) {
        std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
        const std::size_t placesBefore = metadata.Found().places.size();
        for (; gapsSearched < walk.gaps.size(); ++gapsSearched) {
            const auto& [offset, length] = walk.gaps[gapsSearched];
            metadata.Find(between, offset, length);
            gaps.push_back(walk.gaps[gapsSearched]);
        }
        // A decoder needs a key picture first: what comes before the first one is lost, and
        // the sound of its time with it.
        if (splitter && keySeen) {
            const auto& places = metadata.Found().places;
            splitter->Split(
                between, SoundRuns(gaps, {places.begin() + placesBefore, places.end()}, soundFrom));
        }
    };
    const auto open = [&](bool sound, bool data) {
        writer.emplace();
        problem = writer->Open(temporary, *setup, sound ? soundSetup.get() : nullptr, data);
        return problem.isEmpty();
    };
    const auto write = [&](const AccessUnit& unit) {
        problem = writer->Picture(source, unit, frames, metadata.Found());
        return problem.isEmpty();
    };
    const auto onUnit = [&](const AccessUnit& unit, const NalWalk& walk) {
        if (!keySeen && !unit.key) {
            soundFrom = unit.offset + unit.size;
            firstKept = walk.units.size();
            searchGaps(walk);
            return true;
        }
        keySeen = true;
        searchGaps(walk);
        waiting.push_back(unit);
        if (!writer && waiting.size() >= waitUnits &&
            !open(!frames.empty(), !metadata.Found().chunks.empty())) {
            return false;
        }
        // The last picture waits for what follows it: the metadata after the last picture
        // goes before it.
        while (writer && waiting.size() > 1) {
            if (!write(waiting.front())) {
                return false;
            }
            waiting.pop_front();
        }
        return true;
    };
    const NalWalk walk = WalkNalUnits(source, start, end, cut, setup->sps, onUnit);
    if (!problem.isEmpty()) {
        return fail(problem);
    }
    searchGaps(walk);
    if (walk.videoEnd < end) {
        metadata.Find(between, walk.videoEnd, end - walk.videoEnd);
    }
    result.cutInsideNal = walk.cutInsideNal;
    for (const auto& gap : walk.gaps) {
        result.skippedBytes += gap.second;
    }
    if (walk.units.empty()) {
        return fail(QStringLiteral("no whole picture in the media data"));
    }
    if (!keySeen) {
        return fail(QStringLiteral("no key picture in the media data"));
    }
    const bool sound = !frames.empty();
    const bool data = !metadata.Found().chunks.empty();
    if (writer && (writer->HasSound() != sound || writer->HasMetadata() != data)) {
        // A track the first seconds did not show: written again from the start.
        source.Rewind();
        writer.reset();
        if (::ftruncate(output.Descriptor(), 0) != 0) {
            return fail(QStringLiteral("cannot write %1 (%2)")
                            .arg(QFile::decodeName(output.TemporaryPath()),
                                 QString::fromLocal8Bit(std::strerror(errno))));
        }
        waiting.assign(walk.units.begin() + static_cast<std::ptrdiff_t>(firstKept),
                       walk.units.end());
    }
    if (!writer && !open(sound, data)) {
        return fail(problem);
    }
    for (const AccessUnit& unit : waiting) {
        if (!write(unit)) {
            return fail(problem);
        }
    }
    if (problem = writer->Finish(source, frames); !problem.isEmpty()) {
        return fail(problem);
    }
    if (!output.Replace(target, problem)) {
        return fail(problem);
    }
    const std::int64_t pictures = writer->Pictures();
    result.ok = true;
    result.outputPath = target;
    result.pictures = static_cast<int>(pictures);
    result.keyPictures = static_cast<int>(
        std::count_if(walk.units.begin() + static_cast<std::ptrdiff_t>(firstKept), walk.units.end(),
                      [](const AccessUnit& u) { return u.key; }));
    result.seconds = static_cast<double>(pictures) * setup->frameDuration / setup->timeScale;
    result.metadataChunks = writer->ChunksWritten();
    result.soundFrames = writer->SoundFramesWritten();
    result.soundMissing =
        splitter ? splitter->MissingBefore(av_rescale(pictures * setup->frameDuration,
                                                      soundSetup->sample_rate, setup->timeScale))
                 : noSound;
    return result;
}

} // namespace velorina::recovery
