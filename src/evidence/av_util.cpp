#include "evidence/av_util.h"

#include <QFile>

#include <algorithm>

namespace velorina::evidence {

QString AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

QString WriteError(const QByteArray& path, int code)
{
    return QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(path), AvError(code));
}

QString FinishOutput(AVFormatContext* output, const QByteArray& path)
{
    int rc = av_write_trailer(output);
    if (rc >= 0) {
        rc = avio_closep(&output->pb);
    }
    return rc < 0 ? WriteError(path, rc) : QString();
}

InputPtr OpenInput(const QByteArray& path, QString& error)
{
    // The reasons reach the user in error, one line each; FFmpeg's own log would add more.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.constData(), nullptr, nullptr);
    if (rc < 0) {
        error = AvError(rc);
        return nullptr;
    }
    InputPtr input(raw);
    rc = avformat_find_stream_info(input.get(), nullptr);
    if (rc < 0) {
        error = AvError(rc);
        return nullptr;
    }
    return input;
}

void ReadOnly(AVFormatContext* input, const std::vector<int>& streams)
{
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const bool wanted =
            std::find(streams.begin(), streams.end(), static_cast<int>(i)) != streams.end();
        input->streams[i]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

int VideoStreamOf(const AVFormatContext* input)
{
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

CodecPtr OpenDecoder(const AVFormatContext* input, int index, QString& error)
{
    const AVCodecParameters* par = input->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (codec == nullptr) {
        error = QStringLiteral("no decoder for the picture stream");
        return nullptr;
    }
    CodecPtr context(avcodec_alloc_context3(codec));
    int rc = avcodec_parameters_to_context(context.get(), par);
    if (rc >= 0) {
        context->pkt_timebase = input->streams[index]->time_base;
        rc = avcodec_open2(context.get(), codec, nullptr);
    }
    if (rc < 0) {
        error = AvError(rc);
        return nullptr;
    }
    return context;
}

} // namespace velorina::evidence
