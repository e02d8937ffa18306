/*
 * Wraps FFmpeg's demuxing and muxing calls for the evidence writers. On output, a custom AVIO
 * context's write and seek callbacks act directly on an OutputFile's open descriptor. A muxer
 * therefore needs OpenFileOutput before it writes and FinishOutput after: FinishOutput writes the
 * trailer, flushes, and only then lets the OutputFile finish. On input, OpenInput opens and probes
 * a file, ReadOnly sets which streams are read, VideoStreamOf picks the picture stream, and
 * PictureStreamSeconds and OpenDecoder take that index. Failures come back as FFmpeg codes, or as
 * text from AvError.
 */
#include "evidence/av_util.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

namespace velorina::evidence {

namespace {

// Size of the buffer that the AVIO context fills before it calls WriteToFile.
constexpr int kOutputBufferBytes = 64 * 1024;

// opaque is the OutputFile that OpenFileOutput passed to avio_alloc_context.
int DescriptorOf(void* opaque)
{
    return static_cast<const OutputFile*>(opaque)->Descriptor();
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
// From libavformat 61 the write callback receives a const buffer, so each branch matches the
// signature that version's avio_alloc_context expects.
int WriteToFile(void* opaque, const std::uint8_t* data, int size)
#else
int WriteToFile(void* opaque, std::uint8_t* data, int size)
#endif
{
    const int fd = DescriptorOf(opaque);
    int done = 0;
    // write may take fewer bytes than asked, so the loop carries on from done. EINTR retries. A
    // write of zero bytes is reported as ENOSPC, so the muxer gets an error instead of the loop
    // spinning.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return AVERROR(n == 0 ? ENOSPC : errno);
        }
        done += static_cast<int>(n);
    }
    return done;
}

std::int64_t SeekInFile(void* opaque, std::int64_t offset, int whence)
{
    const int fd = DescriptorOf(opaque);
    // AVSEEK_SIZE asks for the file's size without moving the position, so fstat answers it.
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat st
        {};
        return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is an extra bit that lseek does not accept; it is masked off, leaving a plain
    // SEEK_SET, SEEK_CUR or SEEK_END.
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

} // namespace

int OpenFileOutput(AVFormatContext* output, OutputFile& file)
{
    // BufferPtr owns the buffer until avio_alloc_context succeeds, so the early return below frees
    // it.
    av::BufferPtr buffer(static_cast<unsigned char*>(av_malloc(kOutputBufferBytes)));
    if (!buffer) {
        return AVERROR(ENOMEM);
    }
    output->pb = avio_alloc_context(buffer.get(), kOutputBufferBytes, 1, &file, nullptr,
                                    WriteToFile, SeekInFile);
    if (output->pb == nullptr) {
        return AVERROR(ENOMEM);
    }
    buffer.release(); // the I/O context's now (FreeCustomIo)
    // Tells avformat that pb belongs to the caller, so closing the format context does not close
    // it.
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    return 0;
}

QString WriteError(const OutputFile& file, int code)
{
    return QStringLiteral("cannot write %1 into %2: %3")
        .arg(file.Name(), file.Folder(), AvError(code));
}

QString FinishOutput(AVFormatContext* output, OutputFile& file)
{
    // avio_flush returns nothing, and failed writes are only recorded in pb->error, so that field
    // is read after the flush. This is how a full disk during the trailer is caught.
    int rc = av_write_trailer(output);
    if (rc >= 0) {
        avio_flush(output->pb);
        rc = output->pb->error;
    }
    if (rc < 0) {
        return WriteError(file, rc);
    }
    QString error;
    // The OutputFile is finished only once FFmpeg's bytes have all reached the descriptor without
    // error.
    return file.Finish(error) ? QString() : error;
}

InputPtr OpenInput(const QByteArray& path, QString& error)
{
    av::QuietLog();
    AVFormatContext* raw = nullptr;
    // On failure avformat_open_input frees the context itself, so InputPtr takes ownership only
    // after success.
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
        // With AVDISCARD_ALL the demuxer drops that stream's packets instead of returning them.
        input->streams[i]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

int VideoStreamOf(const AVFormatContext* input)
{
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        // Cover art also counts as a video stream; it is skipped so that only a real picture
        // stream is chosen.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

double PictureStreamSeconds(const AVFormatContext* input, int index)
{
    const AVStream* s = input->streams[index];
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0) {
        // The duration is in the stream's time base. For example, 900000 ticks at 1/90000 gives
        // 10.0 s. The container's duration below is in AV_TIME_BASE units.
        return static_cast<double>(s->duration) * av_q2d(s->time_base);
    }
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0) {
        return static_cast<double>(input->duration) / AV_TIME_BASE;
    }
    return -1.0;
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
        // Lets the decoder read packet timestamps in the stream's own time base.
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
