/*
 * Takes a still of one moment of a recording: each channel's picture at that time as a PNG that
 * carries the moment's facts as text chunks, plus a JSON file of the same facts. WriteStills
 * builds the facts with MomentOf, turns them into text pairs, asks PictureAt for each channel's
 * picture, and checks the time against the first channel's length. PictureAt seeks, decodes and
 * keeps the last picture at or before the time. EncodePng converts that picture to RGB and encodes
 * it, and WithTexts splices the chunks in after the header.
 */
#include "evidence/still.h"

#include "base/output_file.h"
#include "catalogue/mp4_file_loader.h"
#include "evidence/av_util.h"
#include "evidence/clip_job.h"

extern "C" {
#include <libavutil/crc.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <cmath>

namespace velorina::evidence {

namespace {

// Half a millisecond: a time read off a clock in milliseconds names the picture that starts
// then.
constexpr double kTimeSlack = 0.0005;

// The PNG with a tEXt chunk per text after its header chunk (IHDR).
QByteArray WithTexts(const QByteArray& png, const PngTexts& texts)
{
    // An 8-byte signature, then the IHDR chunk: 4-byte length, 4-byte type, 13 data bytes and a
    // 4-byte CRC, 33 bytes in all. The new chunks go right after it, since IHDR must come first.
    constexpr int kHeaderEnd = 8 + 8 + 13 + 4; // signature, IHDR length/type, data, CRC
    if (png.size() < kHeaderEnd || texts.isEmpty()) {
        return png;
    }
    QByteArray chunks;
    for (const auto& [keyword, text] : texts) {
        // Keyword, a NUL, then the text; keywords are cut to 79 bytes, the PNG limit. Example:
        // seconds and 12.5 make 12 data bytes.
        const QByteArray data = keyword.left(79) + '\0' + text;
        QByteArray chunk(4, '\0');
        // The length field counts the data only, not the type or the CRC.
        qToBigEndian<quint32>(static_cast<quint32>(data.size()), chunk.data());
        const QByteArray typed = QByteArrayLiteral("tEXt") + data;
        // The PNG CRC-32 over type and data: it starts from all ones, uses the reflected table and
        // is inverted at the end.
        const quint32 crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0xFFFFFFFFu,
                                   reinterpret_cast<const std::uint8_t*>(typed.constData()),
                                   static_cast<std::size_t>(typed.size())) ^
                            0xFFFFFFFFu;
        QByteArray tail(4, '\0');
        qToBigEndian<quint32>(crc, tail.data());
        chunks += chunk + typed + tail;
    }
    return png.left(kHeaderEnd) + chunks + png.mid(kHeaderEnd);
}

// Converts the picture to RGB24 at the same size and encodes it with the PNG encoder. A PNG
// picture is encoded on its own, so one send and one receive give the whole file. On failure it
// returns empty with error set.
QByteArray EncodePng(const AVFrame* source, QString& error)
{
    const int w = source->width;
    const int h = source->height;
    ScalerPtr scale(sws_getContext(w, h, static_cast<AVPixelFormat>(source->format), w, h,
                                   AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    FramePtr rgb(av_frame_alloc());
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = w;
    rgb->height = h;
    if (!scale || av_frame_get_buffer(rgb.get(), 0) < 0) {
        error = QStringLiteral("cannot convert the picture");
        return {};
    }
    sws_scale(scale.get(), source->data, source->linesize, 0, h, rgb->data, rgb->linesize);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    CodecPtr encoder(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
    if (!encoder) {
        error = QStringLiteral("no PNG encoder");
        return {};
    }
    encoder->width = w;
    encoder->height = h;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    // The encoder needs a time base to open; the value plays no part in a single picture.
    encoder->time_base = {1, 25};
    int rc = avcodec_open2(encoder.get(), codec, nullptr);
    if (rc >= 0) {
        rc = avcodec_send_frame(encoder.get(), rgb.get());
    }
    PacketPtr packet(av_packet_alloc());
    if (rc >= 0) {
        rc = avcodec_receive_packet(encoder.get(), packet.get());
    }
    if (rc < 0) {
        error = AvError(rc);
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
}

} // namespace

std::optional<StillPicture> PictureAt(const QByteArray& path, double seconds, const PngTexts& texts,
                                      QString& error)
{
    const InputPtr input = OpenInput(path, error);
    if (!input) {
        return std::nullopt;
    }
    const int video = VideoStreamOf(input.get());
    if (video < 0) {
        error = QStringLiteral("no picture stream");
        return std::nullopt;
    }
    ReadOnly(input.get(), {video});
    const AVStream* stream = input->streams[video];
    CodecPtr decoder = OpenDecoder(input.get(), video, error);
    if (!decoder) {
        return std::nullopt;
    }
    // Seconds per tick, and the stream's first time, from which picture times are measured.
    const double tb = av_q2d(stream->time_base);
    const std::int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Nothing is shown before the first picture. Past the end the last picture stays: whether
    // the recording holds a time is its first channel's to say (WriteStills).
    if (!(seconds >= 0.0)) {
        // The negated test also rejects NaN.
        error = QStringLiteral("%1 s is outside the recording (it starts at 0 s)").arg(seconds);
        return std::nullopt;
    }
    // The tick to show, with half a millisecond of slack: at 1/90000, 2.000 s gives floor(2.0005 ×
    // 90000) = 180045, so a picture at 180000 counts even when the time was rounded to
    // milliseconds.
    const auto target = origin + static_cast<std::int64_t>(std::floor((seconds + kTimeSlack) / tb));
    // Lands on the key picture at or before target, so decoding onward passes through it.
    int rc = av_seek_frame(input.get(), video, target, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) {
        error = AvError(rc);
        return std::nullopt;
    }
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    FramePtr shown(av_frame_alloc());
    bool have = false;
    bool past = false;
    bool draining = false;
    // Reads and decodes until a picture after target appears or the stream runs out, keeping in
    // shown the latest picture not after target.
    while (!past) {
        if (!draining) {
            rc = av_read_frame(input.get(), packet.get());
            if (rc == AVERROR_EOF) {
                draining = true;
                // The flush packet makes the decoder give out the pictures it holds and then
                // report the end.
                avcodec_send_packet(decoder.get(), nullptr);
            } else if (rc < 0) {
                error = AvError(rc);
                return std::nullopt;
            } else {
                if (packet->stream_index == video) {
                    avcodec_send_packet(decoder.get(), packet.get());
                }
                av_packet_unref(packet.get());
            }
        }
        while (true) {
            rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == AVERROR(EAGAIN)) {
                break;
            }
            if (rc < 0) {
                past = true; // the end of the stream: the last picture stays on screen
                break;
            }
            const std::int64_t pts = frame->best_effort_timestamp;
            // The first decoded picture is kept even when it lies past target, so any decodable
            // stream yields a picture. A picture without a time never stops the search.
            if (have && pts != AV_NOPTS_VALUE && pts > target) {
                past = true;
                break;
            }
            av_frame_unref(shown.get());
            av_frame_move_ref(shown.get(), frame.get());
            have = true;
        }
    }
    if (!have) {
        error = QStringLiteral("no picture at %1 s").arg(seconds);
        return std::nullopt;
    }
    StillPicture still;
    still.streamSeconds = PictureStreamSeconds(input.get(), video);
    still.width = shown->width;
    still.height = shown->height;
    // The time of the picture actually shown, which can be earlier than seconds.
    still.seconds = static_cast<double>(shown->best_effort_timestamp - origin) * tb;
    const QByteArray png = EncodePng(shown.get(), error);
    // EncodePng has set error.
    if (png.isEmpty()) {
        return std::nullopt;
    }
    still.png = WithTexts(png, texts);
    return still;
}

// Collects the facts of a moment for the JSON file and the PNG texts; a fact with no value becomes
// JSON null.
QJsonObject MomentOf(const VideoFileInfo& record, double seconds)
{
    // The play position the player's slider would hold at that time.
    const float position =
        record.durationSeconds > 0
            ? static_cast<float>(seconds / static_cast<double>(record.durationSeconds))
            : 0.0F;
    // The fix and the reading the camera took in the same second.
    const GSensorInfo* sample = GSensorRecordedAt(record, position);
    const GPSInfo* fix = GPSFixForPosition(record, position);
    QJsonValue cameraTime(QJsonValue::Null);
    if (const auto wall = record.recordedAt().WallClock()) {
        // Camera start plus seconds, to the millisecond, in UTC.
        const QDateTime at =
            QDateTime(wall->date, wall->time, Qt::UTC).addMSecs(std::llround(seconds * 1000.0));
        cameraTime = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    }
    const bool placed = fix != nullptr && IsPlaceable(*fix);
    return QJsonObject{
        {QStringLiteral("recording"), record.filePath()},
        {QStringLiteral("rearRecording"), record.channels.size() >= 2
                                              ? QJsonValue(record.channels[1].path.Text())
                                              : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("position"), static_cast<double>(position)},
        {QStringLiteral("cameraTime"), cameraTime},
        {QStringLiteral("gpsFix"), placed ? QJsonValue(QJsonArray{fix->latitude, fix->longitude})
                                          : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("speedKmh"), fix != nullptr && fix->HasSpeed()
                                         ? QJsonValue(fix->speedKmh)
                                         : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("gsensorSample"),
         sample != nullptr ? QJsonValue(QJsonArray{sample->x, sample->y, sample->z})
                           : QJsonValue(QJsonValue::Null)},
    };
}

bool WriteStills(const VideoFileInfo& record, double seconds, const QString& folder,
                 QStringList& written, QString& error)
{
    const QJsonObject moment = MomentOf(record, seconds);
    PngTexts texts;
    // QJsonObject iterates its keys in sorted order, so the chunks follow key order. Arrays become
    // compact JSON, strings Latin-1 and numbers 12 significant digits; other values, nulls among
    // them, get no chunk.
    for (auto it = moment.begin(); it != moment.end(); ++it) {
        const QJsonValue v = it.value();
        QByteArray text;
        if (v.isArray()) {
            text = QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
        } else if (v.isString()) {
            text = v.toString().toLatin1();
        } else if (v.isDouble()) {
            text = QByteArray::number(v.toDouble(), 'g', 12);
        } else {
            continue;
        }
        texts.append({it.key().toLatin1(), text});
    }
    const QString stamp = StampName(record);
    const QString at = OffsetName(seconds);
    struct Output
    {
        QString name;
        QByteArray bytes;
    };
    std::vector<Output> outputs;
    // Every channel's picture; the front file's alone while the metadata is not read.
    const std::size_t channelCount = std::max<std::size_t>(record.channels.size(), 1);
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const QByteArray path = record.ChannelNativePath(channel);
        const QString letter = ChannelLetter(channel);
        QString why;
        // Each channel is decoded on its own at the same seconds, with the same texts.
        const auto still = PictureAt(path, seconds, texts, why);
        if (!still) {
            error = QStringLiteral("cannot take the picture of %1: %2")
                        .arg(QFile::decodeName(path), why);
            return false;
        }
        // A time past the end of the recording names a moment that was never recorded. The
        // first channel's picture stream is the recording's time line; the rear's may end a
        // picture sooner and then shows its last one, as its player does.
        if (outputs.empty() && still->streamSeconds >= 0.0 &&
            seconds > still->streamSeconds + kTimeSlack) {
            error = QStringLiteral("%1 s is outside the recording (it holds 0 to %2 s)")
                        .arg(seconds)
                        .arg(still->streamSeconds, 0, 'f', 3);
            return false;
        }
        // Each name is the stamp, an underscore, the channel letter and the offset; the JSON name
        // leaves out the letter.
        outputs.push_back({stamp + u'_' + letter + at + QStringLiteral(".png"), still->png});
    }
    outputs.push_back({stamp + u'_' + at + QStringLiteral(".json"),
                       QJsonDocument(moment).toJson(QJsonDocument::Indented)});
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    RemoveLeftovers(folder);
    // Removed when this returns, unless placed: the files appear together or not at all.
    std::vector<OutputFile> files(outputs.size());
    std::vector<OutputFile*> complete;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Each file is created, written and finished in turn; the first failure stops the loop and
        // returns with its error.
        if (!files[i].Create(folder, outputs[i].name, error) ||
            !files[i].Write(outputs[i].bytes, error) || !files[i].Finish(error)) {
            return false;
        }
        complete.push_back(&files[i]);
    }
    // Only files written in full are handed to PlaceTogether.
    return PlaceTogether(complete, written, error);
}

} // namespace velorina::evidence
