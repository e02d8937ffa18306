#pragma once

// Owners and helpers for FFmpeg's objects, shared by the evidence writers.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace velorina::evidence {

// FFmpeg's text for an error code ("No space left on device").
QString AvError(int code);

struct InputFree
{
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputFree
{
    void operator()(AVFormatContext* c) const
    {
        if (c != nullptr) {
            if (c->pb != nullptr && (c->oformat->flags & AVFMT_NOFILE) == 0) {
                avio_closep(&c->pb);
            }
            avformat_free_context(c);
        }
    }
};
struct PacketFree
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecFree
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputFree>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

// Opens a media file by its bytes; the error text on failure.
InputPtr OpenInput(const QByteArray& path, QString& error);

// Reads only the given streams of input: the samples of the others (the camera's data track)
// are skipped unread.
void ReadOnly(AVFormatContext* input, const std::vector<int>& streams);

// "cannot write PATH: REASON" for an FFmpeg error while writing path.
QString WriteError(const QByteArray& path, int code);

// Writes the muxer's trailer and closes its file: empty, or the write error.
QString FinishOutput(AVFormatContext* output, const QByteArray& path);

// The index of the file's first picture stream, or -1.
int VideoStreamOf(const AVFormatContext* input);

// A picture decoder for stream index of input, opened; the error text on failure.
CodecPtr OpenDecoder(const AVFormatContext* input, int index, QString& error);

} // namespace velorina::evidence
