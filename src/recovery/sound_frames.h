#pragma once

#include "av/ffmpeg.h"
#include "recovery/nal_walk.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace velorina::recovery {

// The sound track's set-up of the reference recording, as libavformat reads it from the
// movie header: the AAC AudioSpecificConfig, the sample rate and the channels. Nothing when it
// has no AAC sound.
av::CodecParametersPtr SoundSetupOf(const QByteArray& reference);

// One AAC frame of the cut file.
struct SoundFrame
{
    std::int64_t offset = 0;
    int size = 0;
    int samples = 0;
};

// The stretches between the pictures from `from` on, less the metadata chunks in them.
std::vector<std::pair<std::int64_t, std::int64_t>>
SoundRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& gaps,
          std::vector<std::pair<std::int64_t, std::int64_t>> chunks, std::int64_t from);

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
    explicit SoundSplitter(const AVCodecParameters& setup);

    void Split(ByteSource& source, const std::vector<std::pair<std::int64_t, std::int64_t>>& runs);

    const std::vector<SoundFrame>& Frames() const { return frames_; }

    // Why the sound stops before `samples` from its start; empty when it does not.
    QString MissingBefore(std::int64_t samples) const
    {
        return stopped_ && stopSamples_ < samples ? missing_ : QString();
    }

private:
    void Stop(std::int64_t at);
    void SplitRun(ByteSource& source, std::int64_t offset, std::int64_t length);

    const AVCodecParameters& setup_;
    av::CodecPtr decoder_;
    av::PacketPtr packet_;
    av::FramePtr frame_;
    std::vector<std::pair<int, int>> left_; // pkt_size and samples (0: not ours) of a run's frames
    std::vector<SoundFrame> frames_;
    std::int64_t samples_ = 0;
    bool stopped_ = false;
    std::int64_t stopSamples_ = 0;
    QString missing_;
};

} // namespace velorina::recovery
