/*
 * Finds the AAC frames in recovered sound bytes. SoundSetupOf takes the AAC stream parameters from
 * a reference recording. SoundRuns cuts the gaps between pictures into runs with the metadata
 * chunks removed. SoundSplitter feeds each run to one AAC decoder as a single packet and works out
 * each frame's offset and size from the pkt_size of the decoded frames. The splitter keeps its
 * frames and sample total across runs; once it stops, no further run is read, and MissingBefore
 * gives the reason only for positions past the samples gathered before the stop.
 */
#include "recovery/sound_frames.h"

#include <algorithm>

namespace velorina::recovery {

namespace {

// Returns null when no AAC decoder exists, the context cannot be allocated, or copying the
// parameters or opening the decoder fails.
av::CodecPtr OpenDecoder(const AVCodecParameters& setup)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    av::CodecPtr decoder(codec == nullptr ? nullptr : avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), &setup) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return decoder;
}

// At most this much sound between two pictures (a camera writes a few frames there).
constexpr std::int64_t kMaxSoundRun = std::int64_t{1} << 20;
// Cap on the frames kept over all runs; SplitRun stops when frames_ reaches this count.
constexpr std::size_t kMaxSoundFrames = std::size_t{1} << 23;

} // namespace

// The "file:" protocol prefix makes libavformat read the name as a local path; the first AAC audio
// stream with extradata and a positive sample rate is copied, and a failed open, a failed copy or
// no such stream gives null.
av::CodecParametersPtr SoundSetupOf(const QByteArray& reference)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, QByteArray("file:" + reference).constData(), nullptr, nullptr) <
        0) {
        return nullptr;
    }
    av::InputPtr input(raw);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* p = input->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && p->codec_id == AV_CODEC_ID_AAC &&
            p->extradata_size > 0 && p->sample_rate > 0) {
            av::CodecParametersPtr copy(avcodec_parameters_alloc());
            if (!copy || avcodec_parameters_copy(copy.get(), p) < 0) {
                return nullptr;
            }
            return copy;
        }
    }
    return nullptr;
}

// The stretches between the pictures from `from` on, less the metadata chunks in them.
std::vector<std::pair<std::int64_t, std::int64_t>>
SoundRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& gaps,
          std::vector<std::pair<std::int64_t, std::int64_t>> chunks, std::int64_t from)
{
    // Sorted by offset so one forward cursor can walk the chunks alongside the gaps; the cursor
    // never moves back, so the gaps are expected in increasing offset order.
    std::sort(chunks.begin(), chunks.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    auto chunk = chunks.begin();
    for (const auto& [offset, length] : gaps) {
        const std::int64_t end = offset + length;
        // Bytes before `from` are dropped: a gap (100, 50) with from 120 starts at 120.
        std::int64_t at = std::max(offset, from);
        // Skips the chunks that end at or before the current position.
        while (chunk != chunks.end() && chunk->first + chunk->second <= at) {
            ++chunk;
        }
        // Each chunk reaching into the rest of the gap splits it: the bytes before it become a run
        // and the position jumps past its end. Gap (100, 50) with chunk (120, 10) gives run (100,
        // 20) here and (130, 20) below.
        for (; at < end && chunk != chunks.end() && chunk->first < end; ++chunk) {
            if (chunk->first > at) {
                runs.emplace_back(at, chunk->first - at);
            }
            at = std::max(at, chunk->first + chunk->second);
        }
        // The tail after the last chunk, or the whole gap when no chunk falls inside it.
        if (at < end) {
            runs.emplace_back(at, end - at);
        }
    }
    return runs;
}

// Without a decoder, packet or frame the splitter starts stopped with stopSamples_ at 0, so Split
// reads nothing and MissingBefore gives "no AAC decoder" for any positive sample count.
SoundSplitter::SoundSplitter(const AVCodecParameters& setup)
    : setup_(setup), decoder_(OpenDecoder(setup)), packet_(av_packet_alloc()),
      frame_(av_frame_alloc())
{
    if (!decoder_ || !packet_ || !frame_) {
        stopped_ = true;
        missing_ = QStringLiteral("no AAC decoder");
    }
}

void SoundSplitter::Split(ByteSource& source,
                          const std::vector<std::pair<std::int64_t, std::int64_t>>& runs)
{
    // Runs are decoded in the given order by the same decoder, and reading ends at the first run
    // after a stop.
    for (const auto& [offset, length] : runs) {
        if (stopped_) {
            return;
        }
        SplitRun(source, offset, length);
    }
}

void SoundSplitter::Stop(std::int64_t at)
{
    stopped_ = true;
    // The samples gathered so far mark where the sound ends; MissingBefore compares requested
    // positions with this count.
    stopSamples_ = samples_;
    missing_ = QStringLiteral("the sound stops at byte %1").arg(at);
}

// A run longer than kMaxSoundRun, a failed packet allocation or a failed read stops the sound at
// the run's start.
void SoundSplitter::SplitRun(ByteSource& source, std::int64_t offset, std::int64_t length)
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
    // left_ holds only this run's frames.
    left_.clear();
    // Drains every frame of this packet: EAGAIN ends the loop once the packet is used up, and any
    // other negative code is a decoder error.
    while (rc >= 0) {
        rc = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (rc >= 0) {
            // A frame at another sample rate or channel count is recorded with 0 samples, so the
            // check below stops the sound at it.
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
        // pkt_size is what remained of the packet before the frame, so the frame starts at offset
        // + length − remaining, and its size is the difference to the next frame's count. A run at
        // 1000 of length 600 with counts 600, 350, 120 gives frames (1000, 250), (1250, 230) and
        // (1480, 120).
        const SoundFrame f{offset + length - remaining, remaining - next, left_[i].second};
        // A count beyond the run, a non-positive size, zero samples or a full frame list stops the
        // sound at this frame; the frames before it are kept.
        if (remaining > length || f.size <= 0 || f.samples <= 0 ||
            frames_.size() >= kMaxSoundFrames) {
            Stop(f.offset);
            return;
        }
        frames_.push_back(f);
        samples_ += f.samples;
    }
    if (!whole) {
        // After an error the sound stops where the first frame not kept begins, or at the run's
        // start when the decoder gave no frame at all.
        Stop(known < left_.size() ? offset + length - left_[known].first : offset);
    }
}

} // namespace velorina::recovery
