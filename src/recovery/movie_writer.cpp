#include "recovery/movie_writer.h"

#include <QFile>

#include <cstring>

extern "C" {
#include <libavutil/dict.h>
}

namespace velorina::recovery {

using av::AvError;

namespace {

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

} // namespace

QString MovieWriter::Open(const QByteArray& path, const Setup& setup,
                          const AVCodecParameters* soundSetup, bool data)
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

QString MovieWriter::Picture(FileWindow& source, const AccessUnit& unit,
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

QString MovieWriter::Finish(FileWindow& source, const std::vector<SoundFrame>& sound)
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

QString MovieWriter::WriteSound(FileWindow& source, const std::vector<SoundFrame>& sound,
                                std::int64_t until)
{
    while (audio_ != nullptr && nextFrame_ < sound.size() &&
           av_rescale_q(soundTime_, sampleTime_, timeBase_) <= until) {
        const SoundFrame& f = sound[nextFrame_];
        if (!source.Fill(packet_.get(), f.offset, f.size)) {
            av_packet_unref(packet_.get());
            return QStringLiteral("cannot read the sound at byte %1").arg(f.offset);
        }
        const int written = WriteStamped(out_.get(), packet_.get(), audio_, soundTime_, f.samples,
                                         AV_PKT_FLAG_KEY, sampleTime_);
        if (written < 0) {
            return QStringLiteral("cannot write the sound (%1)").arg(AvError(written));
        }
        soundTime_ += f.samples;
        ++nextFrame_;
    }
    return {};
}

} // namespace velorina::recovery
