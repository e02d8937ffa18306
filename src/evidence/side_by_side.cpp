/*
 * Builds a video that shows a clip plan's channels next to each other with a text line burnt in,
 * encoded as H.264 in MP4. ChannelFrames decodes one channel's pieces in order and stamps each
 * picture with its time on the clip's line. EncodeSideBySide reads the first picture of every
 * channel to size an FFmpeg filter graph: buffer sources, per-channel scaling, hstack, drawtext
 * and a yuv420p sink, described by SideBySideGraph. It queues one drawtext change per second from
 * DriveLine, then feeds pictures earliest first through the graph into the encoder and muxer, and
 * flushes both at the end.
 */
#include "evidence/side_by_side.h"

#include "catalogue/mp4_file_loader.h"
#include "evidence/av_util.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <QFile>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace velorina::evidence {

namespace {

// Clip times are counted in 90000ths of a second: decoded pictures get pts in this base, the
// buffer sources are told it, and the encoder and stream use it, so times pass unchanged from
// ChannelFrames to the file.
constexpr AVRational kClipTimeBase{1, 90000};

// The decoded pictures of one channel across the plan's pieces, on the clip's time line: from
// each piece's start (pictures before it are decoded, not given) to its end.
class ChannelFrames
{
public:
    // Holds a reference to pieces, so the vector must outlive the object; nothing is opened until
    // the first Next.
    explicit ChannelFrames(const std::vector<Piece>& pieces) : pieces_(pieces) {}

    // The next picture into frame (pts in kClipTimeBase); false at the end, or on an error
    // (error set).
    bool Next(AVFrame* frame, QString& error)
    {
        // Works piece by piece: opens the current piece lazily and returns any picture the decoder
        // already has. When the piece is done it moves to the next one; otherwise it feeds one
        // more packet and tries again.
        while (index_ < pieces_.size()) {
            if (!input_ && !Open(error)) {
                return false;
            }
            if (Receive(frame)) {
                return true;
            }
            if (ended_) {
                // The next piece's pictures start where this one's span ends on the clip line:
                // after a piece from 5 s to 65 s, clipStart_ grows by 60.
                clipStart_ += pieces_[index_].to - pieces_[index_].from;
                ++index_;
                // Dropping the input and decoder makes the next pass open the following piece.
                input_.reset();
                decoder_.reset();
                continue;
            }
            if (!Feed(error)) {
                return false;
            }
        }
        // When all pieces are done, error is left as it was, so callers tell the end from a
        // failure by error being empty.
        return false;
    }

    const AVCodecContext* Decoder() const { return decoder_.get(); }
    AVRational FrameRate() const { return frameRate_; }
    // Opens the current piece's file and its picture stream, keeps only that stream's packets, and
    // sets up the decoder and the time values Receive needs. It resets the end flags so the new
    // piece is read afresh.
    bool Open(QString& error)
    {
        const Piece& piece = pieces_[index_];
        input_ = OpenInput(piece.path, error);
        if (!input_) {
            error = QStringLiteral("cannot read %1: %2").arg(QFile::decodeName(piece.path), error);
            return false;
        }
        video_ = VideoStreamOf(input_.get());
        if (video_ < 0) {
            error = QStringLiteral("%1 has no pictures").arg(QFile::decodeName(piece.path));
            return false;
        }
        ReadOnly(input_.get(), {video_});
        decoder_ = OpenDecoder(input_.get(), video_, error);
        if (!decoder_) {
            return false;
        }
        const AVStream* s = input_->streams[video_];
        // A stream without an average rate is taken as 30 pictures a second.
        frameRate_ = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : AVRational{30, 1};
        timeBase_ = s->time_base;
        // Stream times are measured from the stream's start time, or from 0 when it has none.
        origin_ = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        ended_ = false;
        draining_ = false;
        // Seeks back to the key picture at or before from, and Receive drops the pictures decoded
        // between that picture and from. Example: from 5 s with a 1/90000 base and origin 0 seeks
        // to tick 450000.
        if (piece.from > 0.0) {
            av_seek_frame(input_.get(), video_,
                          origin_ + std::llround(piece.from / av_q2d(timeBase_)),
                          AVSEEK_FLAG_BACKWARD);
        }
        return true;
    }

private:
    // Takes pictures from the decoder until one lies in the piece's [from, to). EAGAIN means more
    // packets are needed; any other code ends the piece, including the end of a drained decoder.
    bool Receive(AVFrame* frame)
    {
        const Piece& piece = pieces_[index_];
        while (!ended_) {
            const int rc = avcodec_receive_frame(decoder_.get(), frame);
            if (rc == AVERROR(EAGAIN)) {
                return false;
            }
            if (rc < 0) {
                ended_ = true;
                return false;
            }
            // Seconds from the stream start, by the decoder's best estimate of the picture's time.
            const double t =
                static_cast<double>(frame->best_effort_timestamp - origin_) * av_q2d(timeBase_);
            // The 1e-6 slack keeps a picture whose time comes out just under from or to on the
            // intended side.
            if (t < piece.from - 1e-6) {
                av_frame_unref(frame);
                continue; // decoded to reach the start, not shown
            }
            // The first picture at or past to ends the piece, and the pictures still in the
            // decoder go with it.
            if (t >= piece.to - 1e-6) {
                av_frame_unref(frame);
                ended_ = true;
                return false;
            }
            // Maps piece time onto the clip line: clipStart_ 10 s, t 5.5 s and from 5 s give (10 +
            // 0.5) × 90000 = 945000.
            frame->pts = std::llround((clipStart_ + t - piece.from) / av_q2d(kClipTimeBase));
            return true;
        }
        return false;
    }

    // Sends one packet to the decoder. At the end of the file it sends the flush packet once, and
    // a later call marks the piece ended. Packets of any other stream are read but not decoded.
    bool Feed(QString& error)
    {
        if (draining_) {
            ended_ = true;
            return true;
        }
        PacketPtr packet(av_packet_alloc());
        const int rc = av_read_frame(input_.get(), packet.get());
        if (rc == AVERROR_EOF) {
            draining_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            return true;
        }
        if (rc < 0) {
            error = QStringLiteral("cannot read %1: %2")
                        .arg(QFile::decodeName(pieces_[index_].path), AvError(rc));
            return false;
        }
        if (packet->stream_index == video_) {
            avcodec_send_packet(decoder_.get(), packet.get());
        }
        return true;
    }

    const std::vector<Piece>& pieces_;
    // Index of the piece being read; it equals the piece count once all are done.
    std::size_t index_ = 0;
    // Clip seconds at which the current piece begins.
    double clipStart_ = 0.0;
    InputPtr input_;
    CodecPtr decoder_;
    int video_ = -1;
    AVRational timeBase_{1, 1};
    AVRational frameRate_{30, 1};
    // Stream start time, subtracted from every picture timestamp.
    std::int64_t origin_ = 0;
    // ended_ means the current piece has no more pictures to give; draining_ means the flush
    // packet has been sent.
    bool ended_ = false;
    bool draining_ = false;
};

// Buffer source parameters for one channel, taken from its decoder: the size, the pixel format as
// a number, and the clip time base, because pictures carry clip pts. An unset aspect ratio of 0/1
// becomes 1/1, since each part is raised to at least 1.
QString BufferArgs(const AVCodecContext* c)
{
    return QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
        .arg(c->width)
        .arg(c->height)
        .arg(static_cast<int>(c->pix_fmt))
        .arg(kClipTimeBase.num)
        .arg(kClipTimeBase.den)
        .arg(std::max(c->sample_aspect_ratio.num, 1))
        .arg(std::max(c->sample_aspect_ratio.den, 1));
}

// The name of channel's input in the side-by-side graph.
QString GraphInputName(std::size_t channel)
{
    // Channel 0 is front and 1 is rear; from 2 on the name is channel plus the one-based number,
    // so 2 gives channel3. These names must match the labels SideBySideGraph writes.
    switch (channel) {
    case 0:
        return QStringLiteral("front");
    case 1:
        return QStringLiteral("rear");
    default:
        return QStringLiteral("channel%1").arg(channel + 1);
    }
}

} // namespace

// Puts a backslash before each character that has a meaning in filter option text, so the text
// stays one value: a:b gives text=a\:b.
QString TextOption(const QString& text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == u'\\' || c == u':' || c == u'\'' || c == u',' || c == u';' || c == u'[' ||
            c == u']' || c == u'=') {
            escaped += u'\\';
        }
        escaped += c;
    }
    return QStringLiteral("text=") + escaped;
}

// Example for 2 channels and a 1080-row front:
// [rear]scale=-2:1080[scaled];[front][scaled]hstack=inputs=2,drawtext=... With 3 channels the
// labels are scaled2 and scaled3. Width -2 keeps the aspect ratio and makes the width even.
QString SideBySideGraph(int frontHeight, const QString& text, std::size_t channels)
{
    // Each other channel scaled to the front's height, then all of them in a row.
    QString scaled;
    QString stack = QStringLiteral("[front]");
    for (std::size_t c = 1; c < channels; ++c) {
        const QString label =
            channels == 2 ? QStringLiteral("scaled") : QStringLiteral("scaled%1").arg(c + 1);
        scaled += QStringLiteral("[%1]scale=-2:%2[%3];")
                      .arg(GraphInputName(c))
                      .arg(frontHeight)
                      .arg(label);
        stack += u'[' + label + u']';
    }
    // The graph parser removes one level of backslashes before drawtext reads its options, so each
    // backslash is doubled here. The per-second commands skip the graph parser and use TextOption
    // as it is.
    return scaled + stack +
           QStringLiteral("hstack=inputs=%1,"
                          "drawtext=expansion=none:fontsize=h/24:fontcolor=white:box=1:"
                          "boxcolor=black@0.6:boxborderw=6:x=12:y=h-th-18:%2")
               .arg(channels)
               .arg(TextOption(text).replace(u'\\', QStringLiteral("\\\\")));
}

QString DriveLine(const ClipPlan& plan, double seconds)
{
    // Finds the span that holds seconds: a moment at or after a span's end goes to the next span,
    // and the last span takes anything beyond. Example: spans of 60 s at clip starts 0 and 60 with
    // seconds 60 pick the second span, with t equal to its from.
    for (const TrackSpan& span : plan.spans) {
        const double length = span.to - span.from;
        if (seconds >= span.clipStart + length - 1e-9 && &span != &plan.spans.back()) {
            continue;
        }
        const VideoFileInfo& r = *span.record;
        // Time inside that span's recording.
        const double t = span.from + (seconds - span.clipStart);
        QString line;
        // The camera's start time plus t, when the recording has a wall clock; otherwise the line
        // holds only speed and position.
        if (const auto wall = r.recordedAt().WallClock()) {
            line = QDateTime(wall->date, wall->time, Qt::UTC)
                       .addMSecs(std::llround(t * 1000.0))
                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        // Fraction of the recording, the form GPSFixForPosition takes; 0 for a recording with no
        // duration.
        const float position =
            r.durationSeconds > 0 ? static_cast<float>(t / r.durationSeconds) : 0.0F;
        if (const GPSInfo* fix = GPSFixForPosition(r, position)) {
            if (fix->HasSpeed()) {
                line += QStringLiteral("  %1 km/h").arg(fix->speedKmh, 0, 'f', 0);
            }
            if (IsPlaceable(*fix)) {
                // Hemisphere letters replace signs: a latitude of -33.5 prints as 33.50000 S.
                line += QStringLiteral("  %1 %2  %3 %4")
                            .arg(std::abs(fix->latitude), 0, 'f', 5)
                            .arg(QChar(fix->latitude < 0 ? u'S' : u'N'))
                            .arg(std::abs(fix->longitude), 0, 'f', 5)
                            .arg(QChar(fix->longitude < 0 ? u'W' : u'E'));
            }
        }
        return line;
    }
    // No spans gives an empty line.
    return {};
}

Outcome EncodeSideBySide(const ClipPlan& plan, OutputFile& file, const std::atomic_bool& cancel,
                         const Progress& progress)
{
    Outcome outcome;
    // fail records the text and returns the outcome; everything built so far is released by its
    // owner on return.
    const auto fail = [&](const QString& text) {
        outcome.error = text;
        return outcome;
    };
    // The channels every recording of the range has, the front one first.
    std::vector<std::unique_ptr<ChannelFrames>> channels;
    // Empty channels are dropped, so a missing channel leaves no gap; the test below stops a rear
    // channel from taking the front's place.
    for (const std::vector<Piece>& pieces : plan.channels) {
        if (!pieces.empty()) {
            channels.push_back(std::make_unique<ChannelFrames>(pieces));
        }
    }
    if (channels.size() < 2 || plan.channels[0].empty()) {
        return fail(QStringLiteral("the range has no rear recording to put beside the front"));
    }
    const std::size_t count = channels.size();
    ChannelFrames& front = *channels[0];
    QString error;
    std::vector<FramePtr> frames;
    std::vector<bool> more(count, false);
    // The first pictures give the sizes the graph is built for.
    for (std::size_t c = 0; c < count; ++c) {
        frames.emplace_back(av_frame_alloc());
        // Next can return false with error empty when a channel has no picture in the range; the
        // check after the loop catches that.
        more[c] = channels[c]->Next(frames[c].get(), error);
        if (!error.isEmpty()) {
            return fail(error);
        }
    }
    if (std::find(more.begin(), more.end(), false) != more.end()) {
        return fail(QStringLiteral("no pictures in the range"));
    }

    GraphPtr graph(avfilter_graph_alloc());
    std::vector<AVFilterContext*> sources(count, nullptr);
    AVFilterContext* out = nullptr;
    int rc = 0;
    // One buffer source per channel, named as the graph text names it; the loop stops at the first
    // failure.
    for (std::size_t c = 0; c < count && rc >= 0; ++c) {
        rc = avfilter_graph_create_filter(
            &sources[c], avfilter_get_by_name("buffer"), GraphInputName(c).toUtf8().constData(),
            BufferArgs(channels[c]->Decoder()).toUtf8().constData(), nullptr, graph.get());
    }
    if (rc >= 0) {
        rc = avfilter_graph_create_filter(&out, avfilter_get_by_name("buffersink"), "out", nullptr,
                                          nullptr, graph.get());
    }
    if (rc >= 0) {
        // The sink is limited to yuv420p, the format the encoder is given.
        const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
        rc = av_opt_set_int_list(out, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    }
    // The graph's open ends: one per channel, named as its text names them, in a list.
    AVFilterInOut* outputs = nullptr;
    // Built from the last channel back, so the list runs front, rear and on in channel order.
    for (std::size_t c = count; c-- > 0;) {
        AVFilterInOut* end = avfilter_inout_alloc();
        end->name = av_strdup(GraphInputName(c).toUtf8().constData());
        end->filter_ctx = sources[c];
        end->next = outputs;
        outputs = end;
    }
    AVFilterInOut* inputs = avfilter_inout_alloc();
    inputs->name = av_strdup("out");
    inputs->filter_ctx = out;
    // The line for second 0 goes into the graph text; the [out] label joins the chain's end to the
    // sink.
    const QByteArray description =
        SideBySideGraph(front.Decoder()->height, DriveLine(plan, 0.0), count).toUtf8() + "[out]";
    if (rc >= 0) {
        // Parsing joins the labelled ends to the sources and sink and leaves any unused ends in
        // inputs and outputs, which are freed either way.
        rc = avfilter_graph_parse_ptr(graph.get(), description.constData(), &inputs, &outputs,
                                      nullptr);
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (rc >= 0) {
        // Configuring fixes the sink's size, which the encoder reads below.
        rc = avfilter_graph_config(graph.get(), nullptr);
    }
    if (rc < 0) {
        return fail(QStringLiteral("cannot build the side-by-side picture: %1").arg(AvError(rc)));
    }
    // The drive's line of every second, applied when the picture of that second is drawn.
    for (int s = 1; s < static_cast<int>(std::ceil(plan.seconds)); ++s) {
        const QByteArray args = TextOption(DriveLine(plan, s)).toUtf8();
        avfilter_graph_queue_command(graph.get(), "drawtext", "reinit", args.constData(), 0,
                                     static_cast<double>(s));
    }

    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) {
        return fail(QStringLiteral("no H.264 encoder (libx264)"));
    }
    CodecPtr encoder(avcodec_alloc_context3(codec));
    // The stacked width and front height, as the configured graph reports them.
    encoder->width = av_buffersink_get_w(out);
    encoder->height = av_buffersink_get_h(out);
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = kClipTimeBase;
    encoder->framerate = front.FrameRate();
    encoder->sample_aspect_ratio = {1, 1};
    av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
    av_opt_set(encoder->priv_data, "crf", "20", 0);

    AVFormatContext* rawOut = nullptr;
    rc = avformat_alloc_output_context2(&rawOut, nullptr, "mp4", nullptr);
    if (rc < 0) {
        return fail(AvError(rc));
    }
    OutputPtr muxer(rawOut);
    // MP4 keeps the codec setup in the stream header, so the encoder must put it there rather than
    // in the picture data.
    if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    rc = avcodec_open2(encoder.get(), codec, nullptr);
    if (rc < 0) {
        return fail(QStringLiteral("cannot start the H.264 encoder: %1").arg(AvError(rc)));
    }
    AVStream* stream = avformat_new_stream(muxer.get(), nullptr);
    avcodec_parameters_from_context(stream->codecpar, encoder.get());
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = encoder->framerate;
    rc = OpenFileOutput(muxer.get(), file);
    if (rc >= 0) {
        rc = avformat_write_header(muxer.get(), nullptr);
    }
    if (rc < 0) {
        return fail(WriteError(file, rc));
    }

    PacketPtr packet(av_packet_alloc());
    FramePtr filtered(av_frame_alloc());
    // Writes every packet the encoder has ready, moving its times from 90000ths into the stream's
    // base, which the muxer may change when writing the header. EAGAIN and the end both mean there
    // is nothing more for now.
    const auto drainEncoder = [&]() -> int {
        for (;;) {
            int r = avcodec_receive_packet(encoder.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                return 0;
            }
            if (r < 0) {
                return r;
            }
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = 0;
            r = av_interleaved_write_frame(muxer.get(), packet.get());
            if (r < 0) {
                return r;
            }
        }
    };
    // Moves every finished side-by-side picture into the encoder, and each resulting packet into
    // the file.
    const auto drainGraph = [&]() -> int {
        for (;;) {
            int r = av_buffersink_get_frame(out, filtered.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                return 0;
            }
            if (r < 0) {
                return r;
            }
            // Clears the picture type carried over from decoding, so the encoder picks its own
            // types.
            filtered->pict_type = AV_PICTURE_TYPE_NONE;
            r = avcodec_send_frame(encoder.get(), filtered.get());
            av_frame_unref(filtered.get());
            if (r < 0) {
                return r;
            }
            if ((r = drainEncoder()) < 0) {
                return r;
            }
        }
    };

    for (;;) {
        // The earliest picture first, so the stacking filter holds few pictures.
        std::size_t take = count;
        for (std::size_t c = 0; c < count; ++c) {
            // The strict < sends equal times to the lower channel.
            if (more[c] && (take == count || frames[c]->pts < frames[take]->pts)) {
                take = c;
            }
        }
        // Every channel has ended.
        if (take == count) {
            break;
        }
        if (cancel.load()) {
            outcome.cancelled = true;
            return fail(QStringLiteral("cancelled"));
        }
        AVFrame* frame = frames[take].get();
        const double seconds = static_cast<double>(frame->pts) * av_q2d(kClipTimeBase);
        // The source takes the picture's data and leaves frame empty, ready for Next to refill.
        rc = av_buffersrc_add_frame(sources[take], frame);
        if (rc >= 0) {
            rc = drainGraph();
        }
        if (rc < 0) {
            return fail(WriteError(file, rc));
        }
        // Next may fail with error set; the end is still sent to the source before that error is
        // returned below.
        more[take] = channels[take]->Next(frame, error);
        if (!more[take]) {
            rc = av_buffersrc_add_frame(sources[take], nullptr); // its end
            if (rc < 0) {
                return fail(AvError(rc));
            }
        }
        // Progress follows the front channel only, as its share of the clip's length, clamped to
        // [0, 1].
        if (take == 0 && progress && plan.seconds > 0.0) {
            progress(std::clamp(seconds / plan.seconds, 0.0, 1.0));
        }
        if (!error.isEmpty()) {
            return fail(error);
        }
    }
    // First the pictures the graph still holds after every source has ended, then the encoder's
    // delayed packets once the null frame flushes it.
    rc = drainGraph();
    if (rc >= 0) {
        avcodec_send_frame(encoder.get(), nullptr);
        rc = drainEncoder();
    }
    if (rc < 0) {
        return fail(WriteError(file, rc));
    }
    if (const QString unfinished = FinishOutput(muxer.get(), file); !unfinished.isEmpty()) {
        return fail(unfinished);
    }
    outcome.ok = true;
    return outcome;
}

} // namespace velorina::evidence
