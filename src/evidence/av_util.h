#pragma once

// Helpers for FFmpeg's objects, shared by the evidence writers; their owners are
// av/ffmpeg.h's.

#include "av/ffmpeg.h"
#include "base/output_file.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libswscale/swscale.h>
}

#include <QByteArray>
#include <QString>

#include <vector>

namespace velorina::evidence {

using av::AvError;
using av::CodecPtr;
using av::FramePtr;
using av::InputPtr;
using av::OutputPtr;
using av::PacketPtr;
// The evidence's own handles: its filter graphs and picture scalers.
using GraphPtr = av::Owner<AVFilterGraph, avfilter_graph_free>;
using ScalerPtr = av::Owner<SwsContext, sws_freeContext>;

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
