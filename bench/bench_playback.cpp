// Times two-channel playback through the channel panes and prints the figures next to two
// cvlc processes playing the same files in the same run:
//  - open to first frame: from posting the open sequence (0, 1, 10, 11, 16) to the first
//    picture on each channel's surface, for fresh panes each time (the first open also loads
//    libvlc's plug-ins);
//  - CPU while both channels play a 60 s 1080p pair: this process, and the X server, over a
//    window of steady playback, and the peak memory after it; then the same for two cvlc
//    processes.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" velorina-playback-bench [CARD] [--opens N]
//        [--window SECONDS] [--fps N]
//
// CARD defaults to build/bench-cards/playback-1080p (10 fps) or playback-1080p<N>fps for
// another --fps, and is written with make-sample-card when it holds no card. Must run on an X
// display.

#include "bench_panes.h"
#include "bench_process.h"
#include "bus/message_bus.h"
#include "catalogue/file_loader.h"
#include "playback/channel_playback.h"
#include "playback/channel_view.h"
#include "playback/playback_engine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace velorina;

namespace {

constexpr int kPaneWidth = 960;
constexpr int kPaneHeight = 540;

using bench::ProcessCpuSeconds;
using bench::Pump;
using bench::XServerPid;

// Two panes side by side, as the player pane shows them.
struct Panes : bench::ChannelPanePair
{
    explicit Panes(PlaybackEngine& engine) : ChannelPanePair(engine, kPaneWidth, kPaneHeight) {}
};

// True once the surface shows a picture: the grab is no longer flat.
bool ShowsPicture(QWidget* surface)
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(surface->winId()).toImage();
    double sum = 0;
    double sumSq = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 8) {
        for (int x = 0; x < image.width(); x += 8) {
            const double l = qGray(image.pixel(x, y));
            sum += l;
            sumSq += l * l;
            ++n;
        }
    }
    if (n == 0) {
        return false;
    }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sumSq / n - mean * mean)) > 10;
}

// Runs the event loop for ms milliseconds (the panes' window calls are served meanwhile).

// Pictures a channel's player has displayed and lost so far.
struct FrameCount
{
    int displayed = -1;
    int lost = -1;
};

FrameCount Frames(const ChannelPlayback& pane)
{
    FrameCount f;
    const VlcFunctionTable* vlc = pane.Vlc();
    if (vlc == nullptr || pane.Player() == nullptr) {
        return f;
    }
    using GetStats = int (*)(libvlc_media_t*, libvlc_media_stats_t*);
    const auto getStats =
        reinterpret_cast<GetStats>(vlc->library->resolve("libvlc_media_get_stats"));
    libvlc_media_t* media = vlc->mediaPlayerGetMedia(pane.Player());
    if (media == nullptr || getStats == nullptr) {
        return f;
    }
    libvlc_media_stats_t stats{};
    if (getStats(media, &stats) != 0) {
        f.displayed = stats.i_displayed_pictures;
        f.lost = stats.i_lost_pictures;
    }
    vlc->mediaRelease(media);
    return f;
}

void PostOpen(PlaybackEngine& engine, const QString& front)
{
    RecordingList records;
    records.push_back(CFileLoader::MakeRecord(front));
    engine.Open(std::move(records));
}

// CPU seconds (user + system) of this process.
double OwnCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Share
{
    double player = 0; // percent of one core
    double xServer = 0;
    double peakMb = 0; // VmHWM
};

void PrintShare(const char* what, const Share& s)
{
    std::printf("  %-34s %6.1f %% CPU   (X server %5.1f %%)\n", what, s.player, s.xServer);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString card;
    int opens = 5;
    int window = 20;
    int fps = 10;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--fps") && i + 1 < args.size()) {
            fps = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--opens") && i + 1 < args.size()) {
            opens = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--window") && i + 1 < args.size()) {
            window = std::max(5, args[++i].toInt());
        } else {
            card = args[i];
        }
    }
    if (card.isEmpty()) {
        card = QStringLiteral(VELORINA_SOURCE_DIR "/build/bench-cards/playback-1080p");
        if (fps != 10) {
            card += QStringLiteral("%1fps").arg(fps);
        }
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display: run it under xvfb-run\n");
        return 2;
    }
    // The same silent sound device for the viewer and for cvlc.
    if (qEnvironmentVariableIsEmpty("ALSA_CONFIG_PATH")) {
        qputenv("ALSA_CONFIG_PATH", VELORINA_SOURCE_DIR "/tests/playback/asound-null.conf");
    }

    if (!QFileInfo::exists(card + QStringLiteral("/sample-card.json"))) {
        std::printf("writing a 60 s 1920x1080 %d fps pair into %s ...\n", fps, qPrintable(card));
        const int rc = QProcess::execute(
            QStringLiteral("python3"),
            {QStringLiteral(VELORINA_SOURCE_DIR "/tools/make-sample-card"), card,
             QStringLiteral("--plain"), QStringLiteral("--recordings"), QStringLiteral("1"),
             QStringLiteral("--seconds"), QStringLiteral("60"), QStringLiteral("--size"),
             QStringLiteral("1920x1080"), QStringLiteral("--fps"), QString::number(fps),
             QStringLiteral("--quiet")});
        if (rc != 0) {
            std::fprintf(stderr, "make-sample-card failed\n");
            return 1;
        }
    }
    QFile manifest(card + QStringLiteral("/sample-card.json"));
    if (!manifest.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no card in %s\n", qPrintable(card));
        return 1;
    }
    const QJsonObject first = QJsonDocument::fromJson(manifest.readAll())
                                  .object()
                                  .value(QStringLiteral("recordings"))
                                  .toArray()
                                  .first()
                                  .toObject();
    const QString front = card + u'/' + first.value(QStringLiteral("front")).toString();
    const QString rear = card + u'/' + first.value(QStringLiteral("rear")).toString();

    PlaybackEngine engine(MessageBus::Instance());
    const qint64 xPid = XServerPid();

    std::printf("velorina-playback-bench: %s\n  + %s\n", qPrintable(front), qPrintable(rear));
    std::printf("panes %dx%d each; %d CPU cores\n\n", kPaneWidth, kPaneHeight,
                QThread::idealThreadCount());

    // ---- open to first frame -------------------------------------------------------------
    std::vector<double> firstTimes;
    std::vector<double> secondTimes;
    std::printf("open to first frame (ms)      channel 1   channel 2\n");
    for (int i = 0; i < opens; ++i) {
        Panes panes(engine);
        Pump(300); // mapped and painted
        QElapsedTimer t;
        t.start();
        PostOpen(engine, front);
        double one = -1;
        double two = -1;
        while ((one < 0 || two < 0) && t.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::msleep(5);
            const double now = static_cast<double>(t.nsecsElapsed()) / 1e6;
            if (one < 0 && ShowsPicture(panes.firstView->Surface())) {
                one = now;
            }
            if (two < 0 && ShowsPicture(panes.secondView->Surface())) {
                two = now;
            }
        }
        std::printf("  open %d%s %22.0f %11.0f\n", i + 1, i == 0 ? " (cold)" : "       ", one, two);
        if (i > 0 || opens == 1) {
            firstTimes.push_back(one);
            secondTimes.push_back(two);
        }
    }
    std::printf("  median of the warm opens %15.0f %11.0f\n\n", Median(firstTimes),
                Median(secondTimes));

    // ---- CPU while both play -----------------------------------------------------------
    std::printf("CPU while both channels play (%d s of steady playback, 100 %% = one core)\n",
                window);
    Share viewer;
    {
        Panes panes(engine);
        Pump(300);
        PostOpen(engine, front);
        Pump(3000); // started, both channels past their first frames
        const FrameCount one0 = Frames(*panes.first);
        const FrameCount two0 = Frames(*panes.second);
        const double cpu0 = OwnCpuSeconds();
        const double x0 = ProcessCpuSeconds(xPid);
        QElapsedTimer t;
        t.start();
        Pump(window * 1000);
        const double wall = static_cast<double>(t.elapsed()) / 1000.0;
        viewer.player = 100.0 * (OwnCpuSeconds() - cpu0) / wall;
        viewer.xServer = 100.0 * (ProcessCpuSeconds(xPid) - x0) / wall;
        const FrameCount one1 = Frames(*panes.first);
        const FrameCount two1 = Frames(*panes.second);
        PrintShare("velorina (both panes, one process)", viewer);
        std::printf("  %-34s %6.1f MB\n", "  peak memory (VmHWM)",
                    static_cast<double>(bench::PeakKiB(QCoreApplication::applicationPid())) /
                        1024.0);
        std::printf("  %-34s channel 1: %d shown, %d lost; channel 2: %d shown, %d lost\n",
                    "  pictures in the window", one1.displayed - one0.displayed,
                    one1.lost - one0.lost, two1.displayed - two0.displayed, two1.lost - two0.lost);
    }

    // Two cvlc processes with the same instance options and window sizes.
    Share reference;
    const bool started = [&] {
        const bench::CvlcPair cvlc(front, rear, kPaneWidth);
        if (!cvlc.Started()) {
            return false;
        }
        Pump(3000);
        const double cpu0 = cvlc.CpuSeconds();
        const double x0 = ProcessCpuSeconds(xPid);
        QElapsedTimer t;
        t.start();
        Pump(window * 1000);
        const double wall = static_cast<double>(t.elapsed()) / 1000.0;
        reference.player = 100.0 * (cvlc.CpuSeconds() - cpu0) / wall;
        reference.xServer = 100.0 * (ProcessCpuSeconds(xPid) - x0) / wall;
        if (!cvlc.Running()) {
            std::printf("  (a cvlc process ended early: the figure is not valid)\n");
        }
        reference.peakMb = static_cast<double>(cvlc.PeakKiB()) / 1024.0;
        return true;
    }();
    if (started) {
        PrintShare("two cvlc processes (sum)", reference);
        std::printf("  %-34s %6.1f MB\n", "  peak memory (VmHWM, sum)", reference.peakMb);
    } else {
        std::printf("  cvlc could not be started (package vlc-bin)\n");
    }

    return 0;
}
