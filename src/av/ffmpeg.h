#pragma once

// FFmpeg's handles, each with one owner type, and its error texts: shared by the evidence
// writers and the recovery (each links FFmpeg's libraries itself). Every handle is freed by
// its owner, the one way FFmpeg says, so no function frees one by hand.

#include <cstdint> // before FFmpeg's headers, which need its constant macros in C++

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <QString>

#include <memory>
#include <type_traits>

namespace velorina::av {

// Calls Free on a handle: with the handle where Free takes it (av_free's void* among them),
// else with its address (FFmpeg's free functions that clear the pointer).
template <auto Free> struct Freer
{
    template <typename T> void operator()(T* handle) const
    {
        if constexpr (std::is_invocable_v<decltype(Free), T*>) {
            Free(handle);
        } else {
            Free(&handle);
        }
    }
};

// An owner of a handle of type T that Free frees.
template <typename T, auto Free> using Owner = std::unique_ptr<T, Freer<Free>>;

// Frees an I/O context of our own (custom I/O on a descriptor): its buffer and the context,
// not the file under it.
inline void FreeCustomIo(AVIOContext** pb)
{
    if (pb != nullptr && *pb != nullptr) {
        av_freep(static_cast<void*>(&(*pb)->buffer));
        avio_context_free(pb);
    }
}

// A muxer's context: the output it opened closed, or its I/O of our own freed (the file stays
// open: it is its owner's), then the context.
inline void FreeOutput(AVFormatContext* c)
{
    if (c == nullptr) {
        return;
    }
    if ((c->flags & AVFMT_FLAG_CUSTOM_IO) != 0) {
        FreeCustomIo(&c->pb);
    } else if (c->pb != nullptr && (c->oformat->flags & AVFMT_NOFILE) == 0) {
        avio_closep(&c->pb);
    }
    avformat_free_context(c);
}

using BufferPtr = Owner<unsigned char, av_free>;               // av_malloc's memory
using InputPtr = Owner<AVFormatContext, avformat_close_input>; // a demuxer's context
using OutputPtr = Owner<AVFormatContext, FreeOutput>;          // a muxer's context
using PacketPtr = Owner<AVPacket, av_packet_free>;
using FramePtr = Owner<AVFrame, av_frame_free>;
using CodecPtr = Owner<AVCodecContext, avcodec_free_context>;
using CodecParametersPtr = Owner<AVCodecParameters, avcodec_parameters_free>;

// FFmpeg's text for an error code ("No space left on device").
inline QString AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

// FFmpeg's own log off, once per process: the reasons reach the user in our own error
// texts, one line each, and its log would add more.
inline void QuietLog()
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
}

} // namespace velorina::av
