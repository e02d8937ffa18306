#include "recovery/recovery.h"

#include "base/output_file.h"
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
#include <deque>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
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
    // reference: it is good until the next View or Read); else a copy of its own. The
    // window only moves on: bytes before it (a picture the walk has left behind) are copied.
    bool Fill(AVPacket* packet, std::int64_t offset, std::int64_t count)
    {
        if (const unsigned char* held = offset >= at_ ? View(offset, count) : nullptr) {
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

    // Back to the start of the file: the next View reads a new window wherever it is asked.
    void Rewind()
    {
        at_ = 0;
        length_ = 0;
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
// The pictures of this many seconds wait, before anything is written, for the sound and
// metadata between them to show which tracks the recording has.
constexpr int kTrackSeconds = 3;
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

// The AAC frames in runs of sound bytes (offset, length), in order, the runs given as the
// walk finds them.
//
// Raw AAC frames carry no length. Fed a run as one packet, the decoder takes one frame per
// decoded AVFrame and gives, as its pkt_size, how much of the packet was left before that
// frame: the differences are the frames' sizes. A frame is kept when the decoder took it
// without error, as samples of the set-up's rate and channels, from bytes of its own. The
// frame the decoder fails on ends the sound there, and the one before it too (where that one
// ends is not known): nothing after it is guessed. One pass is enough: the decoder reads a
// raw frame from its own bytes and the set-up alone, so decoding it again on its own would
// take the same bytes the same way.
class SoundSplitter
{
public:
    explicit SoundSplitter(const AVCodecParameters& setup)
        : setup_(setup), decoder_(OpenDecoder(setup)), packet_(av_packet_alloc()),
          frame_(av_frame_alloc())
    {
        if (!decoder_ || !packet_ || !frame_) {
            stopped_ = true;
            missing_ = QStringLiteral("no AAC decoder");
        }
    }

    void Split(ByteSource& source, const std::vector<std::pair<std::int64_t, std::int64_t>>& runs)
    {
        for (const auto& [offset, length] : runs) {
            if (stopped_) {
                return;
            }
            SplitRun(source, offset, length);
        }
    }

    const std::vector<SoundFrame>& Frames() const { return frames_; }

    // Why the sound stops before `samples` from its start; empty when it does not.
    QString MissingBefore(std::int64_t samples) const
    {
        return stopped_ && stopSamples_ < samples ? missing_ : QString();
    }

private:
    void Stop(std::int64_t at)
    {
        stopped_ = true;
        stopSamples_ = samples_;
        missing_ = QStringLiteral("the sound stops at byte %1").arg(at);
    }

    void SplitRun(ByteSource& source, std::int64_t offset, std::int64_t length)
    {
        // The run lies inside the file (the walk found it there).
        if (length > kMaxSoundRun || av_new_packet(packet_.get(), static_cast<int>(length)) < 0 ||
            !source.Read(offset, packet_->data, length)) {
            av_packet_unref(packet_.get());
            Stop(offset);
            return;
        }
        int rc = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        left_.clear();
        while (rc >= 0) {
            rc = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (rc >= 0) {
                const bool ours = frame_->sample_rate == setup_.sample_rate &&
                                  frame_->ch_layout.nb_channels == setup_.ch_layout.nb_channels;
                left_.emplace_back(frame_->pkt_size, ours ? frame_->nb_samples : 0);
                av_frame_unref(frame_.get());
            }
        }
        const bool whole = rc == AVERROR(EAGAIN);
        // The frame sizes; after an error the last frame's end is not known.
        const std::size_t known = whole ? left_.size() : std::max<std::size_t>(left_.size(), 1) - 1;
        for (std::size_t i = 0; i < known; ++i) {
            const int remaining = left_[i].first;
            const int next = i + 1 < left_.size() ? left_[i + 1].first : 0;
            const SoundFrame f{offset + length - remaining, remaining - next, left_[i].second};
            if (remaining > length || f.size <= 0 || f.samples <= 0 ||
                frames_.size() >= kMaxSoundFrames) {
                Stop(f.offset);
                return;
            }
            frames_.push_back(f);
            samples_ += f.samples;
        }
        if (!whole) {
            Stop(known < left_.size() ? offset + length - left_[known].first : offset);
        }
    }

    const AVCodecParameters& setup_;
    DecoderPtr decoder_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    std::vector<std::pair<int, int>> left_; // pkt_size and samples (0: not ours) of a run's frames
    std::vector<SoundFrame> frames_;
    std::int64_t samples_ = 0;
    bool stopped_ = false;
    std::int64_t stopSamples_ = 0;
    QString missing_;
};

// Writes the pictures as an MP4 (stream copy: the samples are the file's own bytes), with
// the sound frames and metadata chunks between them by time.
class MovieWriter
{
public:
    // The tracks: sound when soundSetup is given, metadata when `data`. The viewer takes the
    // picture size from the second track: the sound track comes first, as the camera writes
    // it, then the pictures, then the metadata. Without sound the metadata track takes the
    // sound's place.
    QString Open(const QByteArray& path, const Setup& setup, const AVCodecParameters* soundSetup,
                 bool data)
    {
        AVFormatContext* raw = nullptr;
        int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr);
        out_.reset(raw);
        packet_.reset(av_packet_alloc());
        if (rc < 0 || !out_ || !packet_) {
            return QStringLiteral("cannot set up the MP4 writer (%1)").arg(AvError(rc));
        }
        out_->flags |= AVFMT_FLAG_BITEXACT; // no encoder tag: the same input, the same bytes
        if (soundSetup != nullptr) {
            audio_ = avformat_new_stream(out_.get(), nullptr);
            if (audio_ == nullptr || avcodec_parameters_copy(audio_->codecpar, soundSetup) < 0) {
                return QStringLiteral("cannot set up the sound track");
            }
            audio_->codecpar->codec_tag = 0;
            audio_->time_base = AVRational{1, soundSetup->sample_rate};
            sampleTime_ = audio_->time_base;
        }
        const auto addData = [&] {
            data_ = avformat_new_stream(out_.get(), nullptr);
            if (data_ != nullptr) {
                data_->time_base = kDataTimeBase;
                data_->codecpar->codec_type = AVMEDIA_TYPE_DATA;
                data_->codecpar->codec_id = AV_CODEC_ID_BIN_DATA;
            }
            return data_ != nullptr;
        };
        if (data && audio_ == nullptr && !addData()) {
            return QStringLiteral("cannot set up the metadata track");
        }
        video_ = avformat_new_stream(out_.get(), nullptr);
        if (video_ == nullptr) {
            return QStringLiteral("cannot set up the video track");
        }
        if (data && audio_ != nullptr && !addData()) {
            return QStringLiteral("cannot set up the metadata track");
        }
        timeBase_ = AVRational{1, setup.timeScale};
        frameDuration_ = setup.frameDuration;
        video_->time_base = timeBase_;
        AVCodecParameters* par = video_->codecpar;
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
        // go to the file as they are, not through the writer's small buffer. The file is
        // empty (the caller sees to it) and is not truncated on opening: ext4 takes a
        // truncated file for one being replaced and writes all of it out when it is closed,
        // which made the close the slowest call of the recovery.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "truncate", "0", 0);
        rc = avio_open2(&out_->pb, QByteArray("file:" + path).constData(),
                        AVIO_FLAG_WRITE | AVIO_FLAG_DIRECT, nullptr, &options);
        av_dict_free(&options);
        if (rc < 0) {
            return QStringLiteral("cannot write %1 (%2)").arg(QFile::decodeName(path), AvError(rc));
        }
        rc = avformat_write_header(out_.get(), nullptr);
        if (rc < 0) {
            return QStringLiteral("cannot write the MP4 header (%1)").arg(AvError(rc));
        }
        return {};
    }

    // The sound frames and metadata chunks known so far that start by the picture's time,
    // then the picture.
    QString Picture(FileWindow& source, const AccessUnit& unit,
                    const std::vector<SoundFrame>& sound, const MetadataChunks& metadata)
    {
        if (QString problem = WriteSound(source, sound, time_); !problem.isEmpty()) {
            return problem;
        }
        // The metadata chunks up to this picture's time, each between pictures so that each
        // is a chunk of its own, as the viewer reads them.
        const std::int64_t pictureMs = time_ * 1000 / timeBase_.den;
        while (data_ != nullptr && nextChunk_ < metadata.chunks.size() &&
               static_cast<std::int64_t>(nextChunk_) * metadata.millisecondsEach <= pictureMs) {
            const QByteArray& chunk = metadata.chunks[nextChunk_];
            if (av_new_packet(packet_.get(), static_cast<int>(chunk.size())) < 0) {
                return QStringLiteral("out of memory");
            }
            std::memcpy(packet_->data, chunk.constData(), static_cast<std::size_t>(chunk.size()));
            const int rc =
                WriteStamped(out_.get(), packet_.get(), data_,
                             static_cast<std::int64_t>(nextChunk_) * metadata.millisecondsEach,
                             metadata.millisecondsEach, 0, kDataTimeBase);
            if (rc < 0) {
                return QStringLiteral("cannot write the metadata (%1)").arg(AvError(rc));
            }
            ++nextChunk_;
        }
        // The unit lies inside the file (the walk checked it), so its size is no mere claim.
        if (!source.Fill(packet_.get(), unit.offset, unit.size)) {
            av_packet_unref(packet_.get());
            return QStringLiteral("cannot read the media data at byte %1").arg(unit.offset);
        }
        const int rc = WriteStamped(out_.get(), packet_.get(), video_, time_, frameDuration_,
                                    unit.key ? AV_PKT_FLAG_KEY : 0, timeBase_);
        if (rc < 0) {
            return QStringLiteral("cannot write a picture (%1)").arg(AvError(rc));
        }
        time_ += frameDuration_;
        ++pictures_;
        return {};
    }

    // The rest of the sound, as far as the pictures go; the movie header.
    QString Finish(FileWindow& source, const std::vector<SoundFrame>& sound)
    {
        if (QString problem = WriteSound(source, sound, time_ - 1); !problem.isEmpty()) {
            return problem;
        }
        int rc = av_write_trailer(out_.get());
        if (rc < 0) {
            return QStringLiteral("cannot finish the MP4 file (%1)").arg(AvError(rc));
        }
        rc = avio_closep(&out_->pb);
        if (rc < 0) {
            return QStringLiteral("cannot finish the MP4 file (%1)").arg(AvError(rc));
        }
        return {};
    }

    int SoundFramesWritten() const { return static_cast<int>(nextFrame_); }
    int ChunksWritten() const { return static_cast<int>(nextChunk_); }
    int Pictures() const { return pictures_; }
    bool HasSound() const { return audio_ != nullptr; }
    bool HasMetadata() const { return data_ != nullptr; }

private:
    static constexpr AVRational kDataTimeBase{1, 1000};

    // The sound frames up to a time (in the pictures' time base), each at the time its
    // samples start, as libavformat interleaves by time.
    QString WriteSound(FileWindow& source, const std::vector<SoundFrame>& sound, std::int64_t until)
    {
        while (audio_ != nullptr && nextFrame_ < sound.size() &&
               av_rescale_q(soundTime_, sampleTime_, timeBase_) <= until) {
            const SoundFrame& f = sound[nextFrame_];
            if (!source.Fill(packet_.get(), f.offset, f.size)) {
                av_packet_unref(packet_.get());
                return QStringLiteral("cannot read the sound at byte %1").arg(f.offset);
            }
            const int written = WriteStamped(out_.get(), packet_.get(), audio_, soundTime_,
                                             f.samples, AV_PKT_FLAG_KEY, sampleTime_);
            if (written < 0) {
                return QStringLiteral("cannot write the sound (%1)").arg(AvError(written));
            }
            soundTime_ += f.samples;
            ++nextFrame_;
        }
        return {};
    }

    std::unique_ptr<AVFormatContext, OutputContextFree> out_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    AVStream* audio_ = nullptr;
    AVStream* data_ = nullptr;
    AVStream* video_ = nullptr;
    AVRational timeBase_{1, 1};
    AVRational sampleTime_{1, 1};
    int frameDuration_ = 0;
    std::int64_t time_ = 0;      // the next picture's, in timeBase_
    std::int64_t soundTime_ = 0; // the next sound frame's, in samples
    std::size_t nextFrame_ = 0;
    std::size_t nextChunk_ = 0;
    int pictures_ = 0;
};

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
    CodecParametersPtr soundSetup;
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
