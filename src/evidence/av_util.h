#pragma once

// Owners and helpers for FFmpeg's objects, shared by the evidence writers.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "base/output_file.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace velorina::evidence {

// FFmpeg's text for an error code ("No space left on device").
QString AvError(int code);

// Frees an I/O context made by OpenFileOutput (not the file under it).
void FreeFileOutput(AVIOContext** pb);

struct InputFree
{
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputFree
{
    void operator()(AVFormatContext* c) const
    {
        if (c != nullptr) {
            if ((c->flags & AVFMT_FLAG_CUSTOM_IO) != 0) {
                FreeFileOutput(&c->pb); // the file stays open: it is its OutputFile's
            } else if (c->pb != nullptr && (c->oformat->flags & AVFMT_NOFILE) == 0) {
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

// Makes output write into file's open descriptor, seekable as the MP4 muxer needs: the file
// was made exclusively by its OutputFile, and no path is opened again. file must outlive
// output's writing. 0 or an FFmpeg error.
int OpenFileOutput(AVFormatContext* output, OutputFile& file);

// "cannot write NAME into FOLDER: REASON" for an FFmpeg error while writing file.
QString WriteError(const OutputFile& file, int code);

// Writes the muxer's trailer and everything still buffered into file, and makes it durable:
// empty, or the write error.
QString FinishOutput(AVFormatContext* output, OutputFile& file);

// The index of the file's first picture stream, or -1.
int VideoStreamOf(const AVFormatContext* input);

// The length of stream index of input in seconds (the container's when the stream does not
// say), or a negative number when neither says.
double PictureStreamSeconds(const AVFormatContext* input, int index);

// A picture decoder for stream index of input, opened; the error text on failure.
CodecPtr OpenDecoder(const AVFormatContext* input, int index, QString& error);

} // namespace velorina::evidence
