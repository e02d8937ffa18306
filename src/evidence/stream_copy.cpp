/*
 * Joins stretches of recording files into one MP4 by copying their compressed packets through
 * libavformat, without decoding. CopyPieces opens each piece in turn: the first piece fixes the
 * output's streams (picked by CopiedStreams, in input order) and the header is written once, while
 * every later piece must match those streams by SameCoding. Each packet's times are shifted so the
 * piece's start lands at the running clip time, rescaled to the output stream's time base, and
 * kept rising per stream before an interleaved write. FinishOutput closes the file at the end.
 * PictureSeconds is a separate probe of one file's picture stream length.
 */
#include "evidence/stream_copy.h"

#include "evidence/av_util.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace velorina::evidence {

namespace {

// The streams worth copying: pictures and sound (the camera's data track is written as GPX
// and CSV beside the clip).
bool IsCopied(const AVStream* s)
{
    // Video streams marked as attached pictures hold a single still such as cover art, so they are
    // left out along with everything that is neither video nor audio.
    const AVMediaType type = s->codecpar->codec_type;
    return (type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) ||
           type == AVMEDIA_TYPE_AUDIO;
}

// The position of an input index in this vector becomes the output stream number, so streams of
// later pieces are matched to the first piece's by position, not by their index in the file.
std::vector<int> CopiedStreams(const AVFormatContext* input)
{
    std::vector<int> indexes;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (IsCopied(input->streams[i])) {
            indexes.push_back(static_cast<int>(i));
        }
    }
    return indexes;
}

// Only these fields are compared; other parameters such as bit rate or codec extradata may differ
// between pieces without failing the match.
bool SameCoding(const AVCodecParameters* a, const AVCodecParameters* b)
{
    return a->codec_type == b->codec_type && a->codec_id == b->codec_id && a->width == b->width &&
           a->height == b->height && a->sample_rate == b->sample_rate;
}

} // namespace

// Returns -1 in both failure cases; when the file cannot be opened, error is whatever OpenInput
// left in it.
double PictureSeconds(const QByteArray& path, QString& error)
{
    const InputPtr input = OpenInput(path, error);
    if (!input) {
        return -1.0;
    }
    const int video = VideoStreamOf(input.get());
    if (video < 0) {
        error = QStringLiteral("no picture stream");
        return -1.0;
    }
    return PictureStreamSeconds(input.get(), video);
}

Outcome CopyPieces(const std::vector<Piece>& pieces, OutputFile& file,
                   const std::atomic_bool& cancel, const Progress& progress)
{
    Outcome outcome;
    // Fails before any output context exists, so nothing is written to file.
    if (pieces.empty()) {
        outcome.error = QStringLiteral("nothing to copy");
        return outcome;
    }
    // The sum of all piece lengths is the denominator of progress: pieces 10..70 and 0..30 give 90
    // seconds.
    double total = 0.0;
    for (const Piece& p : pieces) {
        total += p.to - p.from;
    }
    // Returns a copy of outcome with ok false; a cancelled flag set just before the call is kept.
    const auto fail = [&](const QString& text) {
        outcome.ok = false;
        outcome.error = text;
        return outcome;
    };

    AVFormatContext* rawOut = nullptr;
    // No file name is given, so the MP4 muxer is chosen by its name; output goes through
    // OpenFileOutput instead.
    int rc = avformat_alloc_output_context2(&rawOut, nullptr, "mp4", nullptr);
    if (rc < 0) {
        return fail(AvError(rc));
    }
    OutputPtr out(rawOut);
    std::vector<AVCodecParameters*> firstCoding;
    std::vector<std::int64_t> lastDts;
    PacketPtr packet(av_packet_alloc());
    // Starts at 0 and grows by each finished piece's length, so piece n's from maps to the sum of
    // the lengths before it.
    double clipTime = 0.0; // where the current piece's start lands in the clip

    for (std::size_t n = 0; n < pieces.size(); ++n) {
        const Piece& piece = pieces[n];
        QString error;
        const InputPtr input = OpenInput(piece.path, error);
        if (!input) {
            return fail(
                QStringLiteral("cannot read %1: %2").arg(QFile::decodeName(piece.path), error));
        }
        const std::vector<int> streams = CopiedStreams(input.get());
        ReadOnly(input.get(), streams);
        // The first piece creates one output stream per copied input stream, in the same order, so
        // output stream k always matches position k of streams.
        if (n == 0) {
            for (const int index : streams) {
                AVStream* in = input->streams[index];
                AVStream* s = avformat_new_stream(out.get(), nullptr);
                if (s == nullptr || avcodec_parameters_copy(s->codecpar, in->codecpar) < 0) {
                    return fail(QStringLiteral("out of memory"));
                }
                // A zero tag lets the MP4 muxer choose its own tag for the codec instead of
                // carrying the input container's.
                s->codecpar->codec_tag = 0;
                // This time base is only a request: avformat_write_header may change it, which is
                // why packets are rescaled to s->time_base rather than to in->time_base.
                s->time_base = in->time_base;
                firstCoding.push_back(s->codecpar);
            }
            // Checked after the loop but before the output is opened, so a piece without pictures
            // or sound leaves the file unwritten.
            if (streams.empty()) {
                return fail(QStringLiteral("%1 has no pictures or sound")
                                .arg(QFile::decodeName(piece.path)));
            }
            rc = OpenFileOutput(out.get(), file);
            if (rc < 0) {
                return fail(WriteError(file, rc));
            }
            rc = avformat_write_header(out.get(), nullptr);
            if (rc < 0) {
                return fail(AvError(rc));
            }
            // One last decoding time per output stream; AV_NOPTS_VALUE means nothing has been
            // written to that stream yet.
            lastDts.assign(streams.size(), AV_NOPTS_VALUE);
        } else {
            // Counts must match first, or firstCoding[i] could be read past its end; a mismatch
            // would send packets to an output stream of a different coding.
            bool same = streams.size() == firstCoding.size();
            for (std::size_t i = 0; same && i < streams.size(); ++i) {
                same = SameCoding(input->streams[streams[i]]->codecpar, firstCoding[i]);
            }
            if (!same) {
                return fail(QStringLiteral("%1 is coded differently from the recording before "
                                           "it and cannot continue the clip")
                                .arg(QFile::decodeName(piece.path)));
            }
        }
        // A start of 0 needs no seek; otherwise from is turned into AV_TIME_BASE units (8.6 s
        // becomes 8600000) and the backward flag lands at or before it.
        if (piece.from > 0.0) {
            // To the key picture at or before the start: what comes before it in the clip is
            // decoded but not shown (edit list).
            rc = av_seek_frame(input.get(), -1, std::llround(piece.from * AV_TIME_BASE),
                               AVSEEK_FLAG_BACKWARD);
            if (rc < 0) {
                return fail(QStringLiteral("cannot seek in %1: %2")
                                .arg(QFile::decodeName(piece.path), AvError(rc)));
            }
        }
        // A stream is done once one of its packets reaches piece.to; the piece ends when all are
        // done or the file ends.
        std::vector<bool> done(streams.size(), false);
        std::size_t doneCount = 0;
        while (doneCount < streams.size()) {
            if (cancel.load()) {
                outcome.cancelled = true;
                return fail(QStringLiteral("cancelled"));
            }
            rc = av_read_frame(input.get(), packet.get());
            if (rc == AVERROR_EOF) {
                break;
            }
            if (rc < 0) {
                return fail(QStringLiteral("cannot read %1: %2")
                                .arg(QFile::decodeName(piece.path), AvError(rc)));
            }
            // Packets of streams that are not copied, or of streams already past piece.to, are
            // dropped; other streams keep reading because packets are interleaved.
            std::size_t k = 0;
            while (k < streams.size() && streams[k] != packet->stream_index) {
                ++k;
            }
            if (k == streams.size() || done[k]) {
                av_packet_unref(packet.get());
                continue;
            }
            const AVRational tb = input->streams[packet->stream_index]->time_base;
            const std::int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const double seconds = static_cast<double>(when) * av_q2d(tb);
            // The 1e-6 tolerance keeps a packet stamped exactly at piece.to out of this piece, so
            // it is not written twice when the next piece starts there.
            if (seconds >= piece.to - 1e-6) {
                done[k] = true;
                ++doneCount;
                av_packet_unref(packet.get());
                continue;
            }
            // Only sound before a later piece's start is dropped; pictures from the key picture
            // onward are kept because the shown pictures cannot be decoded without them, and the
            // first piece keeps everything.
            if (n > 0 && seconds < piece.from - 1e-6 &&
                packet->stream_index != VideoStreamOf(input.get())) {
                av_packet_unref(packet.get()); // sound before a later piece's start
                continue;
            }
            // Moves the piece's time onto the clip's: with clipTime 60, from 5 and a 1/90000 time
            // base the shift is 55 × 90000 = 4950000 ticks; in the first piece, pictures before
            // from come out with negative times.
            const std::int64_t shift = std::llround((clipTime - piece.from) / av_q2d(tb));
            if (packet->pts != AV_NOPTS_VALUE) {
                packet->pts += shift;
            }
            if (packet->dts != AV_NOPTS_VALUE) {
                packet->dts += shift;
            }
            AVStream* s = out->streams[k];
            av_packet_rescale_ts(packet.get(), tb, s->time_base);
            // Decoding order must keep rising where two recordings meet.
            if (packet->dts != AV_NOPTS_VALUE && lastDts[k] != AV_NOPTS_VALUE &&
                packet->dts <= lastDts[k]) {
                // With a last DTS of 1000 and a new DTS of 998 the lift is 3, giving 1001; pts is
                // raised so that it never falls below dts.
                const std::int64_t lift = lastDts[k] + 1 - packet->dts;
                packet->dts += lift;
                if (packet->pts != AV_NOPTS_VALUE && packet->pts < packet->dts) {
                    packet->pts = packet->dts;
                }
            }
            lastDts[k] = packet->dts;
            // The output stream number replaces the input's, and the input byte position means
            // nothing in the new file.
            packet->stream_index = static_cast<int>(k);
            packet->pos = -1;
            // av_interleaved_write_frame takes over the packet's data and leaves the packet blank,
            // so no unref is needed on this path.
            rc = av_interleaved_write_frame(out.get(), packet.get());
            if (rc < 0) {
                return fail(WriteError(file, rc));
            }
            if (progress && total > 0.0) {
                // Clip position over total: clipTime 60, seconds 20 and from 5 give 75/90 ≈ 0.83;
                // clamping catches the negative values of pictures before the start.
                progress(std::clamp((clipTime + seconds - piece.from) / total, 0.0, 1.0));
            }
        }
        // Advances by the asked length even when the file ended early, so later pieces keep their
        // planned place in the clip.
        clipTime += piece.to - piece.from;
    }
    // An empty string from FinishOutput means the file was finished.
    if (const QString unfinished = FinishOutput(out.get(), file); !unfinished.isEmpty()) {
        return fail(unfinished);
    }
    outcome.ok = true;
    return outcome;
}

} // namespace velorina::evidence
