#pragma once

#include "av/ffmpeg.h"
#include "recovery/codec_setup.h"
#include "recovery/cut_file.h"
#include "recovery/metadata_chunks.h"
#include "recovery/nal_walk.h"
#include "recovery/sound_frames.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace velorina::recovery {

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
                 bool data);

    // The sound frames and metadata chunks known so far that start by the picture's time,
    // then the picture.
    QString Picture(FileWindow& source, const AccessUnit& unit,
                    const std::vector<SoundFrame>& sound, const MetadataChunks& metadata);

    // The rest of the sound, as far as the pictures go; the movie header.
    QString Finish(FileWindow& source, const std::vector<SoundFrame>& sound);

    int SoundFramesWritten() const { return static_cast<int>(nextFrame_); }
    int ChunksWritten() const { return static_cast<int>(nextChunk_); }
    int Pictures() const { return pictures_; }
    bool HasSound() const { return audio_ != nullptr; }
    bool HasMetadata() const { return data_ != nullptr; }

private:
    static constexpr AVRational kDataTimeBase{1, 1000};

    // The sound frames up to a time (in the pictures' time base), each at the time its
    // samples start, as libavformat interleaves by time.
    QString WriteSound(FileWindow& source, const std::vector<SoundFrame>& sound,
                       std::int64_t until);

    av::OutputPtr out_;
    av::PacketPtr packet_;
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

} // namespace velorina::recovery
