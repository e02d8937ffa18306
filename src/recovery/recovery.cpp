#include "recovery/recovery.h"

#include "catalogue/dir_listing.h"
#include "catalogue/mp4_file_loader.h"
#include "catalogue/mp4_file_parser.h"
#include "catalogue/name_rules.h"
#include "recovery/nal_walk.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace velorina::recovery {

namespace {

// The stretches between the pictures (a few hundred bytes each) read on their own, without
// the blocks or the window: moving those over the whole file again would read it again.
class ScatteredSource : public ByteSource
{
public:
    explicit ScatteredSource(MP4FileParser& parser) : parser_(parser) {}
    bool Read(std::int64_t offset, void* buffer, std::int64_t count) override
    {
        return parser_.ReadScattered(offset, count, buffer);
    }

private:
    MP4FileParser& parser_;
};

// The cut file, read front to back through one window of it (8 MiB, reused): the walk and
// the writing see its bytes in place, and each packet points into the window instead of
// holding a copy. The file is read with pread, not
// mapped: a card pulled out, or the file cut shorter, while a mapping of it is read would end
// the program with SIGBUS, where a read just fails. A fresh buffer of the whole file would
// cost more than the file's reads: its pages are cleared by the system before they are
// filled. The window moves on as the bytes asked for do, keeping the 512 KiB before them
// (the walk looks a little behind where it looked ahead); a look further ahead than 1 MiB
// past the window is served by a read of its own.
class FileWindow : public ByteSource
{
public:
    explicit FileWindow(MP4FileParser& parser) : parser_(parser) {}

    bool Read(std::int64_t offset, void* buffer, std::int64_t count) override
    {
        if (const unsigned char* held = View(offset, count)) {
            std::memcpy(buffer, held, static_cast<std::size_t>(count));
            return true;
        }
        return parser_.ReadBytes(offset, count, buffer);
    }

    // Valid until the next View or Read.
    const unsigned char* View(std::int64_t offset, std::int64_t count) override
    {
        if (offset < 0 || count < 0 || count > kWindow - kBehind) {
            return nullptr;
        }
        if (offset >= at_ && count <= length_ - (offset - at_)) {
            return window_.data() + (offset - at_);
        }
        if (offset >= spotAt_ && count <= spotLength_ - (offset - spotAt_)) {
            return spot_.data() + (offset - spotAt_);
        }
        const std::int64_t size = parser_.FileSize();
        if (offset > size || count > size - offset) {
            return nullptr;
        }
        // A look far ahead (where a false NAL unit claims to end) is read on its own: the
        // window stays where the walk is.
        if (offset > at_ + length_ + kNear && count <= kSpot) {
            const std::int64_t n = std::min(kSpot, size - offset);
            if (n <= 0 || !parser_.ReadBytes(offset, n, spot_.data())) {
                spotLength_ = 0;
                return nullptr;
            }
            spotAt_ = offset;
            spotLength_ = n;
            return spot_.data();
        }
        const std::int64_t from = std::max<std::int64_t>(0, offset - kBehind);
        const std::int64_t n = std::min(kWindow, size - from);
        if (n <= 0 || !parser_.ReadBytes(from, n, window_.data())) {
            length_ = 0;
            return nullptr;
        }
        at_ = from;
        length_ = n;
        return window_.data() + (offset - at_);
    }

    // The count bytes at offset as the packet's data, in place (the packet holds no
    // reference: it is good until the next View or Read); else a copy of its own.
    bool Fill(AVPacket* packet, std::int64_t offset, std::int64_t count)
    {
        if (const unsigned char* held = View(offset, count)) {
            packet->data = const_cast<std::uint8_t*>(held);
            packet->size = static_cast<int>(count);
            return true;
        }
        if (count > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE ||
            av_new_packet(packet, static_cast<int>(count)) < 0) {
            return false;
        }
        return parser_.ReadBytes(offset, count, packet->data);
    }

private:
    static constexpr std::int64_t kWindow = std::int64_t{8} << 20;
    static constexpr std::int64_t kBehind = std::int64_t{512} << 10;
    static constexpr std::int64_t kNear = std::int64_t{1} << 20;
    static constexpr std::int64_t kSpot = std::int64_t{64} << 10;

    MP4FileParser& parser_;
    // Both with the room after them that a packet's data has.
    std::vector<unsigned char> window_ =
        std::vector<unsigned char>(kWindow + AV_INPUT_BUFFER_PADDING_SIZE);
    std::int64_t at_ = 0;
    std::int64_t length_ = 0;
    std::vector<unsigned char> spot_ =
        std::vector<unsigned char>(kSpot + AV_INPUT_BUFFER_PADDING_SIZE);
    std::int64_t spotAt_ = 0;
    std::int64_t spotLength_ = 0;
};

// The codec set-up of the recovered track.
struct Setup
{
    QByteArray avcConfig; // avcC
    QByteArray sps;
    int width = 0;
    int height = 0;
    int timeScale = 0;
    int frameDuration = 0; // in timeScale units
    QByteArray from;       // the reference recording; empty: the stream itself
};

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
std::optional<Setup> SetupFromStream(const NalWalk& walk)
{
    const SpsInfo info = ParseSps(walk.sps);
    if (!info.valid || walk.pps.isEmpty()) {
        return std::nullopt;
    }
    Setup setup;
    setup.sps = walk.sps;
    setup.avcConfig = MakeAvcConfig(walk.sps, walk.pps);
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

QString AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

// Stamps the filled packet for stream (times in from), writes it and empties it; libavformat's
// result.
int WriteStamped(AVFormatContext* out, AVPacket* packet, const AVStream* stream, std::int64_t pts,
                 std::int64_t duration, int flags, AVRational from)
{
    packet->stream_index = stream->index;
    packet->pts = pts;
    packet->dts = pts;
    packet->duration = duration;
    packet->flags = flags;
    av_packet_rescale_ts(packet, from, stream->time_base);
    const int written = av_write_frame(out, packet);
    av_packet_unref(packet);
    return written;
}

struct OutputContextFree
{
    void operator()(AVFormatContext* c) const
    {
        if (c != nullptr) {
            avio_closep(&c->pb);
            avformat_free_context(c);
        }
    }
};

struct PacketFree
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

struct InputClose
{
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

struct CodecParametersFree
{
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersFree>;

struct DecoderFree
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using DecoderPtr = std::unique_ptr<AVCodecContext, DecoderFree>;

struct FrameFree
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The sound track's set-up of the reference recording, as libavformat reads it from the
// movie header: the AAC AudioSpecificConfig, the sample rate and the channels. Nothing when it
// has no AAC sound.
CodecParametersPtr SoundSetupOf(const QByteArray& reference)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, QByteArray("file:" + reference).constData(), nullptr, nullptr) <
        0) {
        return nullptr;
    }
    std::unique_ptr<AVFormatContext, InputClose> input(raw);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* p = input->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && p->codec_id == AV_CODEC_ID_AAC &&
            p->extradata_size > 0 && p->sample_rate > 0) {
            CodecParametersPtr copy(avcodec_parameters_alloc());
            if (!copy || avcodec_parameters_copy(copy.get(), p) < 0) {
                return nullptr;
            }
            return copy;
        }
    }
    return nullptr;
}

// One AAC frame of the cut file.
struct SoundFrame
{
    std::int64_t offset = 0;
    int size = 0;
    int samples = 0;
};

struct Sound
{
    std::vector<SoundFrame> frames;
    QString missing; // why there is no sound, or why it ends early; empty: all of it
};

DecoderPtr OpenDecoder(const AVCodecParameters& setup)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    DecoderPtr decoder(codec == nullptr ? nullptr : avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), &setup) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return decoder;
}

// The stretches between the pictures from `from` on, less the metadata chunks in them.
std::vector<std::pair<std::int64_t, std::int64_t>>
SoundRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& gaps,
          std::vector<std::pair<std::int64_t, std::int64_t>> chunks, std::int64_t from)
{
    std::sort(chunks.begin(), chunks.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    auto chunk = chunks.begin();
    for (const auto& [offset, length] : gaps) {
        const std::int64_t end = offset + length;
        std::int64_t at = std::max(offset, from);
        while (chunk != chunks.end() && chunk->first + chunk->second <= at) {
            ++chunk;
        }
        for (; at < end && chunk != chunks.end() && chunk->first < end; ++chunk) {
            if (chunk->first > at) {
                runs.emplace_back(at, chunk->first - at);
            }
            at = std::max(at, chunk->first + chunk->second);
        }
        if (at < end) {
            runs.emplace_back(at, end - at);
        }
    }
    return runs;
}

// At most this much sound between two pictures (a camera writes a few frames there).
constexpr std::int64_t kMaxSoundRun = std::int64_t{1} << 20;
constexpr std::size_t kMaxSoundFrames = std::size_t{1} << 23;

// The AAC frames in runs of sound bytes (offset, length), in order, up to maxSamples.
//
// Raw AAC frames carry no length. Fed a run as one packet, the decoder takes one frame per
// decoded AVFrame and gives, as its pkt_size, how much of the packet was left before that
// frame: the differences are the frames' sizes. A frame is kept when the decoder took it
// without error, as samples of the set-up's rate and channels, from bytes of its own. The
// frame the decoder fails on ends the sound there, and the one before it too (where that one
// ends is not known): nothing after it is guessed. One pass is enough: the decoder reads a
// raw frame from its own bytes and the set-up alone, so decoding it again on its own would
// take the same bytes the same way.
Sound SplitSound(const AVCodecParameters& setup, ByteSource& source,
                 const std::vector<std::pair<std::int64_t, std::int64_t>>& runs,
                 std::int64_t maxSamples)
{
    Sound sound;
    DecoderPtr decoder = OpenDecoder(setup);
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!decoder || !packet || !frame) {
        sound.missing = QStringLiteral("no AAC decoder");
        return sound;
    }
    // pkt_size and samples of each frame of a run; samples 0: not the set-up's sound.
    std::vector<std::pair<int, int>> left;
    std::int64_t samples = 0;
    for (const auto& [offset, length] : runs) {
        if (samples >= maxSamples) {
            break;
        }
        // The run lies inside the file (the walk found it there).
        if (length > kMaxSoundRun || av_new_packet(packet.get(), static_cast<int>(length)) < 0 ||
            !source.Read(offset, packet->data, length)) {
            av_packet_unref(packet.get());
            sound.missing = QStringLiteral("the sound stops at byte %1").arg(offset);
            return sound;
        }
        int rc = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        left.clear();
        while (rc >= 0) {
            rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc >= 0) {
                const bool ours = frame->sample_rate == setup.sample_rate &&
                                  frame->ch_layout.nb_channels == setup.ch_layout.nb_channels;
                left.emplace_back(frame->pkt_size, ours ? frame->nb_samples : 0);
                av_frame_unref(frame.get());
            }
        }
        const bool whole = rc == AVERROR(EAGAIN);
        // The frame sizes; after an error the last frame's end is not known.
        const std::size_t known = whole ? left.size() : std::max<std::size_t>(left.size(), 1) - 1;
        for (std::size_t i = 0; i < known && samples < maxSamples; ++i) {
            const int remaining = left[i].first;
            const int next = i + 1 < left.size() ? left[i + 1].first : 0;
            const SoundFrame f{offset + length - remaining, remaining - next, left[i].second};
            if (remaining > length || f.size <= 0 || f.samples <= 0 ||
                sound.frames.size() >= kMaxSoundFrames) {
                sound.missing = QStringLiteral("the sound stops at byte %1").arg(f.offset);
                return sound;
            }
            sound.frames.push_back(f);
            samples += f.samples;
        }
        if (!whole) {
            const std::int64_t at =
                known < left.size() ? offset + length - left[known].first : offset;
            sound.missing = QStringLiteral("the sound stops at byte %1").arg(at);
            return sound;
        }
    }
    return sound;
}

// Writes the pictures as an MP4 at path (stream copy: the samples are the file's own bytes).
QString WriteMovie(const QByteArray& path, const Setup& setup, const NalWalk& walk,
                   const MetadataChunks& metadata, FileWindow& source,
                   const AVCodecParameters* soundSetup, const Sound& sound)
{
    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr);
    std::unique_ptr<AVFormatContext, OutputContextFree> out(raw);
    if (rc < 0 || !out) {
        return QStringLiteral("cannot set up the MP4 writer (%1)").arg(AvError(rc));
    }
    out->flags |= AVFMT_FLAG_BITEXACT; // no encoder tag: the same input, the same bytes
    // The viewer takes the picture size from the second track: the sound track comes first,
    // as the camera writes it, then the pictures, then the metadata. Without sound the
    // metadata track takes the sound's place.
    AVStream* audio = nullptr;
    if (soundSetup != nullptr && !sound.frames.empty()) {
        audio = avformat_new_stream(out.get(), nullptr);
        if (audio == nullptr || avcodec_parameters_copy(audio->codecpar, soundSetup) < 0) {
            return QStringLiteral("cannot set up the sound track");
        }
        audio->codecpar->codec_tag = 0;
        audio->time_base = AVRational{1, soundSetup->sample_rate};
    }
    AVStream* data = nullptr;
    const AVRational dataTimeBase{1, 1000};
    if (!metadata.chunks.empty() && audio == nullptr) {
        data = avformat_new_stream(out.get(), nullptr);
        if (data == nullptr) {
            return QStringLiteral("cannot set up the metadata track");
        }
        data->time_base = dataTimeBase;
        data->codecpar->codec_type = AVMEDIA_TYPE_DATA;
        data->codecpar->codec_id = AV_CODEC_ID_BIN_DATA;
    }
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (stream == nullptr) {
        return QStringLiteral("cannot set up the video track");
    }
    if (!metadata.chunks.empty() && audio != nullptr) {
        data = avformat_new_stream(out.get(), nullptr);
        if (data == nullptr) {
            return QStringLiteral("cannot set up the metadata track");
        }
        data->time_base = dataTimeBase;
        data->codecpar->codec_type = AVMEDIA_TYPE_DATA;
        data->codecpar->codec_id = AV_CODEC_ID_BIN_DATA;
    }
    const AVRational timeBase{1, setup.timeScale};
    stream->time_base = timeBase;
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = setup.width;
    par->height = setup.height;
    par->extradata = static_cast<std::uint8_t*>(av_mallocz(
        static_cast<std::size_t>(setup.avcConfig.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) {
        return QStringLiteral("out of memory");
    }
    std::memcpy(par->extradata, setup.avcConfig.constData(),
                static_cast<std::size_t>(setup.avcConfig.size()));
    par->extradata_size = static_cast<int>(setup.avcConfig.size());

    // "file:" keeps a name with a colon from being read as another protocol. The pictures
    // go to the file as they are, not through the writer's small buffer.
    rc = avio_open(&out->pb, QByteArray("file:" + path).constData(),
                   AVIO_FLAG_WRITE | AVIO_FLAG_DIRECT);
    if (rc < 0) {
        return QStringLiteral("cannot write %1 (%2)").arg(QFile::decodeName(path), AvError(rc));
    }
    rc = avformat_write_header(out.get(), nullptr);
    if (rc < 0) {
        return QStringLiteral("cannot write the MP4 header (%1)").arg(AvError(rc));
    }
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) {
        return QStringLiteral("out of memory");
    }
    // The sound frames up to a time (in the pictures' time base), each at the time its
    // samples start, as libavformat interleaves by time.
    std::size_t nextFrame = 0;
    std::int64_t soundTime = 0; // in samples
    const AVRational sampleTime{1, soundSetup != nullptr ? soundSetup->sample_rate : 1};
    const auto writeSound = [&](std::int64_t until) -> QString {
        while (audio != nullptr && nextFrame < sound.frames.size() &&
               av_rescale_q(soundTime, sampleTime, timeBase) <= until) {
            const SoundFrame& f = sound.frames[nextFrame];
            if (!source.Fill(packet.get(), f.offset, f.size)) {
                av_packet_unref(packet.get());
                return QStringLiteral("cannot read the sound at byte %1").arg(f.offset);
            }
            const int written = WriteStamped(out.get(), packet.get(), audio, soundTime, f.samples,
                                             AV_PKT_FLAG_KEY, sampleTime);
            if (written < 0) {
                return QStringLiteral("cannot write the sound (%1)").arg(AvError(written));
            }
            soundTime += f.samples;
            ++nextFrame;
        }
        return {};
    };
    std::int64_t time = 0;
    std::size_t nextChunk = 0;
    for (const AccessUnit& unit : walk.units) {
        if (QString problem = writeSound(time); !problem.isEmpty()) {
            return problem;
        }
        // The metadata chunks up to this picture's time, each between pictures so that each
        // is a chunk of its own, as the viewer reads them.
        const std::int64_t pictureMs = time * 1000 / setup.timeScale;
        while (data != nullptr && nextChunk < metadata.chunks.size() &&
               static_cast<std::int64_t>(nextChunk) * metadata.millisecondsEach <= pictureMs) {
            const QByteArray& chunk = metadata.chunks[nextChunk];
            if (av_new_packet(packet.get(), static_cast<int>(chunk.size())) < 0) {
                return QStringLiteral("out of memory");
            }
            std::memcpy(packet->data, chunk.constData(), static_cast<std::size_t>(chunk.size()));
            rc = WriteStamped(out.get(), packet.get(), data,
                              static_cast<std::int64_t>(nextChunk) * metadata.millisecondsEach,
                              metadata.millisecondsEach, 0, dataTimeBase);
            if (rc < 0) {
                return QStringLiteral("cannot write the metadata (%1)").arg(AvError(rc));
            }
            ++nextChunk;
        }
        // The unit lies inside the file (the walk checked it), so its size is no mere claim.
        if (!source.Fill(packet.get(), unit.offset, unit.size)) {
            av_packet_unref(packet.get());
            return QStringLiteral("cannot read the media data at byte %1").arg(unit.offset);
        }
        rc = WriteStamped(out.get(), packet.get(), stream, time, setup.frameDuration,
                          unit.key ? AV_PKT_FLAG_KEY : 0, timeBase);
        if (rc < 0) {
            return QStringLiteral("cannot write a picture (%1)").arg(AvError(rc));
        }
        time += setup.frameDuration;
    }
    if (QString problem = writeSound(time - 1); !problem.isEmpty()) {
        return problem;
    }
    rc = av_write_trailer(out.get());
    if (rc < 0) {
        return QStringLiteral("cannot finish the MP4 file (%1)").arg(AvError(rc));
    }
    rc = avio_closep(&out->pb);
    if (rc < 0) {
        return QStringLiteral("cannot finish the MP4 file (%1)").arg(AvError(rc));
    }
    return {};
}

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
    // The reasons reach the user in the result; FFmpeg's own log would add more lines.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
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
    NalWalk walk = WalkNalUnits(source, start, end, cut);
    std::optional<Setup> setup = FindReference(nativePath, ParseSps(walk.sps));
    if (setup) {
        if (setup->sps != walk.sps) {
            walk = WalkNalUnits(source, start, end, cut, setup->sps);
        }
    } else {
        setup = SetupFromStream(walk);
    }
    if (!setup) {
        return Fail(result,
                    QStringLiteral("no codec set-up: there is no finished recording of this "
                                   "channel with the same picture size on the card, and the "
                                   "stream carries no parameter sets"));
    }
    result.referencePath = setup->from;
    // The metadata: between the pictures, and in any further media data box (the camera's
    // metadata track). Only what the recovered pictures' time covers is kept.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges = walk.gaps;
    if (walk.videoEnd < end) {
        ranges.emplace_back(walk.videoEnd, end - walk.videoEnd);
    }
    for (const MP4Box& box : parser.Root()) {
        const std::int64_t from = box.offset + box.header;
        if (&box != media && box.Is(u"mdat") && from < parser.FileSize()) {
            ranges.emplace_back(from, std::min(box.offset + box.size, parser.FileSize()) - from);
        }
    }
    ScatteredSource between(parser);
    MetadataChunks metadata = FindMetadataChunks(between, ranges);
    result.cutInsideNal = walk.cutInsideNal;
    for (const auto& gap : walk.gaps) {
        result.skippedBytes += gap.second;
    }
    if (walk.units.empty()) {
        return Fail(result, QStringLiteral("no whole picture in the media data"));
    }
    std::int64_t soundFrom = start;
    if (!walk.units.front().key) {
        // A decoder needs a key picture first: what comes before the first one is lost, and
        // the sound of its time with it.
        const auto firstKey = std::find_if(walk.units.begin(), walk.units.end(),
                                           [](const AccessUnit& u) { return u.key; });
        if (firstKey != walk.units.end()) {
            soundFrom = std::prev(firstKey)->offset + std::prev(firstKey)->size;
        }
        walk.units.erase(walk.units.begin(), firstKey);
        if (walk.units.empty()) {
            return Fail(result, QStringLiteral("no key picture in the media data"));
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
    // A temporary file beside the target, renamed over it when complete.
    QByteArray temporary =
        names::JoinPath(folder, "." + names::RecoveredFileName(name) + ".XXXXXX");
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return Fail(result, QStringLiteral("cannot write into %1 (%2)")
                                .arg(QFile::decodeName(folder),
                                     QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::close(fd);
    const std::int64_t videoMs = static_cast<std::int64_t>(walk.units.size()) *
                                 setup->frameDuration * 1000 / setup->timeScale;
    if (metadata.millisecondsEach > 0) {
        const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(
            0, (videoMs + metadata.millisecondsEach - 1) / metadata.millisecondsEach));
        if (metadata.chunks.size() > keep) {
            metadata.chunks.resize(keep);
        }
    }
    result.metadataChunks = static_cast<int>(metadata.chunks.size());
    // The sound: the bytes between the pictures that are not metadata, as far as the
    // pictures' time goes.
    Sound sound;
    CodecParametersPtr soundSetup;
    if (setup->from.isEmpty()) {
        sound.missing = QStringLiteral("no sound: there is no finished recording of this "
                                       "channel on the card to take its set-up from");
    } else if (soundSetup = SoundSetupOf(setup->from); !soundSetup) {
        sound.missing = QStringLiteral("no sound: the reference recording has none");
    } else {
        const std::int64_t samples =
            av_rescale(static_cast<std::int64_t>(walk.units.size()) * setup->frameDuration,
                       soundSetup->sample_rate, setup->timeScale);
        sound = SplitSound(*soundSetup, between, SoundRuns(walk.gaps, metadata.places, soundFrom),
                           samples);
    }
    result.soundFrames = static_cast<int>(sound.frames.size());
    result.soundMissing = sound.missing;
    const QString problem =
        WriteMovie(temporary, *setup, walk, metadata, source, soundSetup.get(), sound);
    if (!problem.isEmpty()) {
        ::unlink(temporary.constData());
        return Fail(result, problem);
    }
    ::chmod(temporary.constData(), 0644); // mkstemp made it 0600
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(temporary.constData());
        return Fail(result, QStringLiteral("cannot name the recovered file (%1)").arg(why));
    }
    result.ok = true;
    result.outputPath = target;
    result.pictures = static_cast<int>(walk.units.size());
    result.keyPictures = static_cast<int>(std::count_if(walk.units.begin(), walk.units.end(),
                                                        [](const AccessUnit& u) { return u.key; }));
    result.seconds = static_cast<double>(result.pictures) * setup->frameDuration / setup->timeScale;
    return result;
}

} // namespace velorina::recovery
