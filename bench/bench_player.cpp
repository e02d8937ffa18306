// The player control pane's own costs, each printed beside its floor measured in the same run:
//  - the G-sensor graph's redraw of 3 x 600 and 3 x 36,000 samples (a minute and an hour at
//    10 Hz) into its cached image, next to a bare QPainter polyline of the same points into an
//    image of that size;
//  - seek: from a position-slider move to both channels showing pictures of the new place,
//    next to the same seek on two bare libvlc players (one per file) in the same window size.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" velorina-player-bench [CARD] [--seeks N]
//        [--graph-only]
//
// CARD defaults to build/bench-cards/playback-1080p (written by velorina-playback-bench, or
// here with make-sample-card when it holds no card).

#include "bus/message_bus.h"
#include "catalogue/file_loader.h"
#include "controls/control_ids.h"
#include "playback/channel_playback.h"
#include "playback/channel_player.h"
#include "playback/playback_engine.h"
#include "playback/player_pane.h"
#include "playback/vlc_function_table.h"
#include "telemetry/graph_static.h"
#include "telemetry/gsensor_pane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace velorina;

namespace {

constexpr int kGraphWidth = 1909; // a 1920-pixel pane's graph
constexpr int kGraphHeight = 95;
constexpr int kPaneWidth = 1920;
constexpr int kPaneHeight = 1000;

// Takes the vector by value, so the caller's order is kept, and returns the upper middle element.
// For example, {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives v[2] = 3. An empty vector gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Wall time of one call to f in milliseconds, read from the nanosecond counter so sub-millisecond
// redraws still differ.
template <typename F> double TimeMs(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Runs a nested event loop for ms milliseconds, so timers, paints and queued bus messages are
// served while the benchmark waits.
void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Checks done before each check of the clock, so a condition already true returns true at once.
// Each round serves events for at most 2 ms, then sleeps 0.5 ms, so the timeout can overrun by
// about one round.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(500);
    }
    return true;
}

// Builds three series: a slow sine of amplitude 19, a faster cosine of amplitude 8, and a flat 19
// with dips. Each run then times the graph's own redraw and the bare polyline in turn, over 15
// runs.
void BenchGraph(int samples)
{
    std::vector<std::vector<double>> series(3,
                                            std::vector<double>(static_cast<std::size_t>(samples)));
    for (int i = 0; i < samples; ++i) {
        series[0][static_cast<std::size_t>(i)] = 19.0 * std::sin(i / 300.0);
        series[1][static_cast<std::size_t>(i)] = 8.0 * std::cos(i / 7.0);
        // Every 997th sample, from i = 0 onward, drops to 19 - 30 = -11, so the flat line has
        // spikes a redraw must keep.
        series[2][static_cast<std::size_t>(i)] = 19.0 + (i % 997 == 0 ? -30.0 : 0.0);
    }
    CGraphStatic graph;
    graph.LayOut(QSize(kGraphWidth, kGraphHeight));
    graph.SetVerticalDivisor(5.0);
    const QColor colours[3] = {QColor(255, 100, 0), QColor(255, 255, 100), QColor(0, 255, 64)};
    for (int s = 0; s < 3; ++s) {
        graph.AppendValues(graph.AddSeries(colours[s], 1), series[static_cast<std::size_t>(s)]);
    }
    std::vector<double> redraw;
    std::vector<double> bare;
    // The image is made once, outside the timed lambda, so only the fill and the drawing are
    // counted.
    QImage image(kGraphWidth, kGraphHeight, QImage::Format_RGB32);
    for (int run = 0; run < 15; ++run) {
        redraw.push_back(TimeMs([&] { graph.Redraw(); }));
        bare.push_back(TimeMs([&] {
            image.fill(QColor(39, 38, 40));
            QPainter p(&image);
            // The samples are spread over the width less 14 pixels, starting at x = 13. For 600
            // samples, 1895 / 600 ≈ 3.16 px per sample; for 36,000 samples it is about 0.053 px,
            // so many points fall in each column.
            const double step = static_cast<double>(kGraphWidth - 14) / samples;
            for (int s = 0; s < 3; ++s) {
                QPolygonF line;
                line.reserve(samples);
                for (int i = 0; i < samples; ++i) {
                    // Values are drawn unscaled in pixels, upward from the middle row, y = 47.5.
                    line << QPointF(
                        13 + i * step,
                        kGraphHeight / 2.0 -
                            series[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)]);
                }
                p.setPen(QPen(colours[s], 1));
                p.drawPolyline(line);
            }
        }));
        // Serves events that are pending between runs, outside the timed calls.
        QCoreApplication::processEvents();
    }
    std::printf("G-sensor graph redraw, 3 x %d samples into %dx%d (median of 15)\n", samples,
                kGraphWidth, kGraphHeight);
    std::printf("  %-44s %8.2f ms\n", "CGraphStatic::Redraw (column min/max)", Median(redraw));
    std::printf("  %-44s %8.2f ms   (floor)\n\n", "bare QPainter polyline of every sample",
                Median(bare));
}

// A channel's player is at the target position and has shown pictures since the seek.
struct SeekWatch
{
    // Neither pointer is owned; both must be non-null before Shown or Arrived is called.
    const VlcFunctionTable* vlc = nullptr;
    libvlc_media_player_t* player = nullptr;
    // Displayed-picture count taken by Start, just before the seek.
    int shownAtSeek = 0;

    // The stats call's result is ignored; stats starts zeroed, so a failed read gives 0. The
    // resolved symbol is static: it is looked up once, through whichever watch calls first, and
    // reused by every later watch, including those on the bare players.
    int Shown() const
    {
        using GetStats = int (*)(libvlc_media_t*, libvlc_media_stats_t*);
        static const auto getStats =
            reinterpret_cast<GetStats>(vlc->library->resolve("libvlc_media_get_stats"));
        libvlc_media_t* media = vlc->mediaPlayerGetMedia(player);
        if (media == nullptr || getStats == nullptr) {
            return 0;
        }
        libvlc_media_stats_t stats{};
        getStats(media, &stats);
        vlc->mediaRelease(media);
        return stats.i_displayed_pictures;
    }
    // Must be called before the seek is issued, so that pictures shown earlier are not counted.
    void Start() { shownAtSeek = Shown(); }
    // Arrival needs the position within [target - 0.005, target + 0.03] of the media length and at
    // least two more pictures shown than at Start. On a 60 s file, a target of 0.4 accepts 23.7 s
    // to 25.8 s.
    bool Arrived(float target) const
    {
        const float now = vlc->mediaPlayerGetPosition(player);
        return now >= target - 0.005F && now <= target + 0.03F && Shown() > shownAtSeek + 1;
    }
};

// Returns an empty object when the manifest cannot be opened, which main reports as no card.
QJsonObject FirstRecording(const QString& card)
{
    QFile manifest(card + QStringLiteral("/sample-card.json"));
    if (!manifest.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(manifest.readAll())
        .object()
        .value(QStringLiteral("recordings"))
        .toArray()
        .first()
        .toObject();
}

} // namespace

// Any argument that is not an option is taken as the card, and the last one given wins.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString card = QStringLiteral(VELORINA_SOURCE_DIR "/build/bench-cards/playback-1080p");
    int seeks = 7;
    bool graphOnly = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seeks") && i + 1 < args.size()) {
            seeks = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--graph-only")) {
            graphOnly = true;
        } else {
            card = args[i];
        }
    }
    std::printf("velorina-player-bench; %d CPU cores\n\n", QThread::idealThreadCount());
    // The graph figures need neither the card nor the display check below.
    BenchGraph(600);   // a minute
    BenchGraph(36000); // an hour
    if (graphOnly) {
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "the seek needs an X display: run it under xvfb-run\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("ALSA_CONFIG_PATH")) {
        qputenv("ALSA_CONFIG_PATH", VELORINA_SOURCE_DIR "/tests/playback/asound-null.conf");
    }
    if (!QFileInfo::exists(card + QStringLiteral("/sample-card.json"))) {
        std::printf("writing a 60 s 1920x1080 pair into %s ...\n", qPrintable(card));
        // The exit code is not checked; a failed write shows up as "no card" just after.
        QProcess::execute(QStringLiteral("python3"),
                          {QStringLiteral(VELORINA_SOURCE_DIR "/tools/make-sample-card"), card,
                           QStringLiteral("--plain"), QStringLiteral("--recordings"),
                           QStringLiteral("1"), QStringLiteral("--seconds"), QStringLiteral("60"),
                           QStringLiteral("--size"), QStringLiteral("1920x1080"),
                           QStringLiteral("--quiet")});
    }
    const QJsonObject first = FirstRecording(card);
    if (first.isEmpty()) {
        std::fprintf(stderr, "no card in %s\n", qPrintable(card));
        return 1;
    }
    const QString front = card + u'/' + first.value(QStringLiteral("front")).toString();
    const QString rear = card + u'/' + first.value(QStringLiteral("rear")).toString();
    // Near and far jumps alternate, and the index wraps, so seek 9 goes to 0.2 again.
    const std::vector<float> targets = {0.2F, 0.7F, 0.4F, 0.9F, 0.1F, 0.6F, 0.3F, 0.8F};

    // ---- through the pane ------------------------------------------------------------------
    std::vector<double> paneTimes;
    {
        MessageBus& bus = MessageBus::Instance();
        PlaybackEngine engine(bus);
        auto pane = std::make_unique<PlayerPane>(engine, nullptr);
        pane->SetCurvesPane(new GSensorPane(engine)); // as the main window does
        pane->setGeometry(0, 0, kPaneWidth, kPaneHeight);
        pane->OnBnClickedAllChannelVideoBtn();
        pane->show();
        Pump(300);
        RecordingList records;
        records.push_back(CFileLoader::MakeRecord(front));
        engine.Open(std::move(records));
        // Waits up to 30 s for the slider to be enabled and the second channel to be ready.
        if (!PumpUntil([&] { return pane->SliderEnabled() && engine.State().channelReady[1]; },
                       30000)) {
            std::fprintf(stderr, "the pane did not start playing\n");
            return 1;
        }
        // Two more seconds, so both channels are playing steadily before the first seek.
        Pump(2000);
        // The watches read the pane's own players, so the counts are those of the pictures the
        // pane shows.
        SeekWatch one{pane->Channel(0)->Vlc(), pane->Channel(0)->Player()};
        SeekWatch two{pane->Channel(1)->Vlc(), pane->Channel(1)->Player()};
        for (int i = 0; i < seeks; ++i) {
            const float target = targets[static_cast<std::size_t>(i) % targets.size()];
            one.Start();
            two.Start();
            QElapsedTimer t;
            t.start();
            // The fraction is passed as target × 10000; for example, 0.7 becomes 7000.
            pane->OnPositionSliderMoved(static_cast<int>(target * 10000));
            const bool ok =
                PumpUntil([&] { return one.Arrived(target) && two.Arrived(target); }, 10000);
            // A seek that never arrives counts as 10000 ms, so it raises the median instead of
            // dropping out.
            paneTimes.push_back(ok ? static_cast<double>(t.nsecsElapsed()) / 1e6 : 10000.0);
            // A pause before the next Start, so the previous seek's pictures settle first.
            Pump(700);
        }
        // Playback is stopped through the bus and the pane destroyed while the engine still
        // exists; the remaining queued messages are then flushed before the engine goes out of
        // scope.
        bus.Post(VIDEO_STOP);
        Pump(1000);
        pane.reset();
        bus.FlushQueue();
    }

    // ---- two bare libvlc players ----------------------------------------------------------
    std::vector<double> bareTimes;
    {
        QString error;
        const VlcFunctions vlc = SharedVlcFunctions(&error);
        QWidget window;
        // Two native child surfaces sit side by side, each 960 px wide and 245 px shorter than the
        // pane. The native attribute gives each one its own winId for libvlc to draw into.
        window.setGeometry(0, 0, kPaneWidth, kPaneHeight - 245);
        std::vector<QWidget*> surfaces;
        for (int c = 0; c < 2; ++c) {
            auto* s = new QWidget(&window);
            s->setAttribute(Qt::WA_NativeWindow);
            s->setGeometry(c * kPaneWidth / 2, 0, kPaneWidth / 2, kPaneHeight - 245);
            surfaces.push_back(s);
        }
        window.show();
        Pump(300);
        std::vector<ChannelPlayer> players;
        for (int c = 0; c < 2; ++c) {
            players.push_back(ChannelPlayer::Create(
                vlc, surfaces[static_cast<std::size_t>(c)]->winId(), 0, 1.0F, {}, nullptr));
            // The first player opens the front file with the first flag set; the second opens the
            // rear file.
            OpenChannelMedia(vlc, c == 0, players.back(), QFile::encodeName(c == 0 ? front : rear));
            vlc->mediaPlayerPlay(players.back().Player());
        }
        Pump(3000);
        SeekWatch one{vlc.get(), players[0].Player()};
        SeekWatch two{vlc.get(), players[1].Player()};
        for (int i = 0; i < seeks; ++i) {
            const float target = targets[static_cast<std::size_t>(i) % targets.size()];
            one.Start();
            two.Start();
            QElapsedTimer t;
            t.start();
            // Both positions are set back to back after the clock starts, so the time includes
            // both calls.
            vlc->mediaPlayerSetPosition(players[0].Player(), target);
            vlc->mediaPlayerSetPosition(players[1].Player(), target);
            const bool ok =
                PumpUntil([&] { return one.Arrived(target) && two.Arrived(target); }, 10000);
            bareTimes.push_back(ok ? static_cast<double>(t.nsecsElapsed()) / 1e6 : 10000.0);
            Pump(700);
        }
        // Each player is stopped and released before the window and its surfaces are destroyed at
        // the end of the scope.
        for (auto& p : players) {
            vlc->mediaPlayerStop(p.Player());
            p.Release();
        }
    }

    // The size printed is fixed at 1920x1080 and is not read from the card.
    std::printf("seek, %dx%d pair, to both channels showing the new place (median of %d; "
                "10000 = not reached in 10 s)\n",
                1920, 1080, seeks);
    std::printf("  %-44s %8.0f ms\n", "position slider move through the pane", Median(paneTimes));
    std::printf("  %-44s %8.0f ms   (floor)\n", "set_position on two bare libvlc players",
                Median(bareTimes));
    return 0;
}
