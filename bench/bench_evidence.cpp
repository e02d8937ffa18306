// Times the evidence a user takes from a recording and prints each figure next to its floor,
// the ffmpeg program doing the same work, measured in the same run:
//  - a lossless clip of both channels (60 s) against "ffmpeg -ss ... -t ... -c copy" of each;
//  - the side-by-side clip (10 s) against ffmpeg running the same filter graph and encoder
//    settings;
//  - both still pictures and the moment's JSON against ffmpeg extracting the two frames.
//
//   velorina-evidence-bench FRONT_FILE     (a recording of at least 70 s with its rear file)
//
// Figures are the best of three runs with the files in the page cache.

#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"
#include "evidence/clip_job.h"
#include "evidence/side_by_side.h"
#include "evidence/still.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRuns = 3;

double BestMs(const std::function<bool()>& run)
{
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!run()) {
            return -1;
        }
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

bool Ffmpeg(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                  QStringLiteral("error"), QStringLiteral("-y")} +
                                          arguments);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

void Print(const char* what, double ms, double floorMs, const char* floorName)
{
    std::printf("%-34s %9.1f ms   floor %9.1f ms (%s)   ratio %.2f\n", what, ms, floorMs, floorName,
                floorMs > 0 ? ms / floorMs : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velorina-evidence-bench FRONT_FILE\n");
        return 2;
    }
    using namespace velorina;
    auto record = CFileLoader::MakeRecord(QFile::decodeName(argv[1]));
    MP4FileLoader loader;
    loader.GetMetadataFromMP4File(*record);
    if (!record->metadataLoaded || record->ChannelCount() < 2) {
        std::fprintf(stderr, "velorina-evidence-bench: %s: no two-channel recording\n", argv[1]);
        return 1;
    }
    const QString front = record->filePath();
    const QString rear = record->channels[1].path.Text();
    QTemporaryDir scratch;
    const QString out = scratch.path();
    std::atomic_bool cancel{false};
    QString error;

    // Lossless clip of both channels, 5 s to 65 s.
    const auto plan = evidence::PlanClip({record.get()}, 0, 5.0, 65.0, error);
    if (!plan) {
        std::fprintf(stderr, "velorina-evidence-bench: %s\n", qPrintable(error));
        return 1;
    }
    evidence::ClipOutputs copies;
    copies.tracks.clear();
    const double clipMs = BestMs([&] {
        QStringList written;
        return evidence::WriteClip(*plan, copies, out, std::nullopt, cancel, {}, written).ok;
    });
    const double ffmpegCopyMs = BestMs([&] {
        return Ffmpeg({QStringLiteral("-ss"), QStringLiteral("5"), QStringLiteral("-i"), front,
                       QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-map"),
                       QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("0:a?"),
                       QStringLiteral("-c"), QStringLiteral("copy"), out + "/f.mp4"}) &&
               Ffmpeg({QStringLiteral("-ss"), QStringLiteral("5"), QStringLiteral("-i"), rear,
                       QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-map"),
                       QStringLiteral("0:v"), QStringLiteral("-c"), QStringLiteral("copy"),
                       out + "/r.mp4"});
    });
    Print("lossless clip, 2 channels, 60 s", clipMs, ffmpegCopyMs, "ffmpeg -c copy x2");

    // Side by side, 10 s: the same graph and encoder settings for the program.
    const auto shortPlan = evidence::PlanClip({record.get()}, 0, 5.0, 15.0, error);
    const double sideMs = BestMs([&] {
        OutputFile file;
        QString why;
        return file.Create(out, QStringLiteral("sbs.mp4"), why) &&
               evidence::EncodeSideBySide(*shortPlan, file, cancel, {}).ok;
    });
    const QString graph =
        evidence::SideBySideGraph(record->pictureHeight, evidence::DriveLine(*shortPlan, 0.0))
            .replace(QStringLiteral("[front]"), QStringLiteral("[0:v]"))
            .replace(QStringLiteral("[rear]"), QStringLiteral("[1:v]"));
    const double ffmpegSideMs = BestMs([&] {
        return Ffmpeg({QStringLiteral("-ss"),
                       QStringLiteral("5"),
                       QStringLiteral("-i"),
                       front,
                       QStringLiteral("-ss"),
                       QStringLiteral("5"),
                       QStringLiteral("-i"),
                       rear,
                       QStringLiteral("-t"),
                       QStringLiteral("10"),
                       QStringLiteral("-filter_complex"),
                       graph,
                       QStringLiteral("-an"),
                       QStringLiteral("-c:v"),
                       QStringLiteral("libx264"),
                       QStringLiteral("-preset"),
                       QStringLiteral("veryfast"),
                       QStringLiteral("-crf"),
                       QStringLiteral("20"),
                       out + "/sbs-ffmpeg.mp4"});
    });
    Print("side-by-side clip, 10 s", sideMs, ffmpegSideMs, "ffmpeg same graph");

    // Still pictures of both channels at 33.3 s (between two key frames).
    const double stillMs = BestMs([&] {
        QStringList written;
        return evidence::WriteStills(*record, 33.3, out, written, error);
    });
    const double ffmpegStillMs = BestMs([&] {
        return Ffmpeg({QStringLiteral("-ss"), QStringLiteral("33.3"), QStringLiteral("-i"), front,
                       QStringLiteral("-frames:v"), QStringLiteral("1"), out + "/f.png"}) &&
               Ffmpeg({QStringLiteral("-ss"), QStringLiteral("33.3"), QStringLiteral("-i"), rear,
                       QStringLiteral("-frames:v"), QStringLiteral("1"), out + "/r.png"});
    });
    Print("still pictures, 2 channels + JSON", stillMs, ffmpegStillMs, "ffmpeg 1 frame x2");
    return 0;
}
