// The list and map panes: how long filling and re-sorting a list of 4,000 recordings holds the
// user-interface thread, how long a recording's metadata takes to reach the map's marker, and
// what the web engine adds to the process's memory. Run under xvfb-run:
//
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/velorina-list-map-bench
//        [list|map|trip] [--recordings N]
//
// --recordings sets the list's size (4,000 by default): 100, 4,000 and 40,000 show how opening,
// sorting and filtering grow with the card.
//
// Floors measured in the same run: a bare QTreeWidget filled with the same rows, a script call
// to the page that does nothing, and the process before the map pane exists.

#include "bus/message_bus.h"
#include "bus/playback_session.h"
#include "catalogue/file_loader.h"
#include "controls/skin_list.h"
#include "list/video_list_control.h"
#include "telemetry/map_control.h"
#include "telemetry/map_page.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace velorina;

namespace {

int kRecordings = 4000; // --recordings
constexpr unsigned kMarker = 7;

// The longest gap between ticks of a 1 ms timer: how long the user-interface thread was held.
class StallMeter
{
public:
    StallMeter()
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void Start()
    {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        timer_.start();
    }
    double StopMs()
    {
        timer_.stop();
        const qint64 now = clock_.nsecsElapsed();
        return static_cast<double>(std::max(longest_, now - last_)) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

bool WaitUntil(const std::function<bool()>& done, int limitMs = 60000)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Resident memory of this process, MiB.
double RssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

RecordingList MakeRecordings()
{
    RecordingList list;
    for (int i = 0; i < kRecordings; ++i) {
        const auto type = static_cast<RecordingType>(1 + i % 3);
        // Four a minute from 2024 on, months of 28 days: as many as asked for, each its own.
        const int minute = i / 4;
        auto r = std::make_unique<VideoFileInfo>(
            AutomationDate::FromParts(
                2024 + minute / (12 * 28 * 24 * 60), 1 + (minute / (28 * 24 * 60)) % 12,
                1 + (minute / (24 * 60)) % 28, (minute / 60) % 24, minute % 60, (i % 4) * 15),
            type, QStringLiteral("/card/%1.mp4").arg(i), QStringLiteral("%1.mp4").arg(i));
        r->listNumber = i + 1;
        list.push_back(std::move(r));
    }
    return list;
}

// A map pane docked in window with its page loaded (owned by the window), or null.
GPSMapControl* ShowMapPane(MessageBus& bus, QWidget& window)
{
    auto* pane = new GPSMapControl(bus, &window);
    pane->setGeometry(GPSMapControl::DockedPlace(window.size()));
    pane->show();
    pane->StartBrowser(); // the page now, not after the first pictures
    if (!WaitUntil([&] { return pane->PageLoaded(); })) {
        std::printf("map page did not load\n");
        return nullptr;
    }
    return pane;
}

// Counts the marker messages: the bus has delivered what came before one.
class MarkerCounter : public IListener
{
public:
    std::atomic<int> markers{0};
    void OnMessage(unsigned code, const MessagePayload* /*payload*/) override
    {
        if (code == kMarker) {
            ++markers;
        }
    }
};

// Proportional set size of this process and its descendants (the web engine's helpers), MiB.
double ProcessTreePssMiB()
{
    std::vector<pid_t> pids{getpid()};
    for (std::size_t i = 0; i < pids.size(); ++i) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pids[i]));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray& p : children.readAll().split(' ')) {
                if (!p.trimmed().isEmpty()) {
                    pids.push_back(p.trimmed().toInt());
                }
            }
        }
    }
    double kib = 0;
    for (pid_t pid : pids) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:")) {
                kib += line.mid(4).trimmed().split(' ').front().toDouble();
            }
        }
    }
    return kib / 1024.0;
}

void BenchList()
{
    std::printf("list of %d recordings\n", kRecordings);
    StallMeter stall;

    // Floor: a bare tree widget with the same rows.
    {
        QTreeWidget bare;
        bare.setColumnCount(4);
        bare.resize(280, 400);
        bare.show();
        const RecordingList records = MakeRecordings();
        stall.Start();
        QList<QTreeWidgetItem*> items;
        for (const auto& r : records) {
            items.append(
                new QTreeWidgetItem(QStringList{QString::number(r->listNumber), r->dateText(),
                                                r->timeText(), CFileLoader::TypeText(r->type())}));
        }
        bare.addTopLevelItems(items);
        QCoreApplication::processEvents();
        std::printf("  floor: bare QTreeWidget fill          %8.1f ms\n", stall.StopMs());
    }

    MessageBus bus;
    PlaybackSession session(bus);
    MarkerCounter counter;
    bus.AddListener(&counter);
    QWidget window;
    window.resize(300, 620);
    auto* pane = new VideoListControl(bus, session, &window);
    pane->setGeometry(0, 0, 280, 600);
    window.show();
    QCoreApplication::processEvents();

    const double rssBefore = RssMiB();
    RecordingList opened = MakeRecordings();
    QElapsedTimer wall;
    stall.Start();
    wall.start();
    bus.Post(VIDEO_FILES_LOADED, std::make_unique<RecordingsPayload>(std::move(opened)));
    bus.Post(VIDEO_FILES_OPENED);
    bus.Post(CHANGE_VIDEO_INDEX, IndexPayload(0));
    bus.Post(VIDEO_RELOAD);
    bus.Post(NEW_VIDEO_PLAY);
    const int target = counter.markers + 1;
    bus.Post(kMarker);
    WaitUntil([&] {
        return counter.markers >= target && !pane->Filling() &&
               pane->List()->topLevelItemCount() == kRecordings;
    });
    QCoreApplication::processEvents();
    const double fillWall = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    std::printf("  open to %d rows shown                 %8.1f ms (UI held at most %.1f ms)\n",
                pane->List()->topLevelItemCount(), fillWall, stall.StopMs());
    std::printf("  memory of the recordings and the list  %+8.1f MiB\n", RssMiB() - rssBefore);

    for (const auto& [column, name] :
         {std::pair{3, "type"}, std::pair{1, "date"}, std::pair{2, "time"}}) {
        stall.Start();
        wall.restart();
        pane->Sort(column);
        WaitUntil([&] { return !pane->Filling(); });
        const double sortWall = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        std::printf("  sort by %-4s (re-sort, renumber, fill) %8.1f ms (UI held at most %.1f ms)\n",
                    name, sortWall, stall.StopMs());
    }
    stall.Start();
    wall.restart();
    pane->Show(TYPE_EVENT);
    WaitUntil([&] { return !pane->Filling(); });
    const double filterWall = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    std::printf("  Event filter                          %8.1f ms (UI held at most %.1f ms)\n",
                filterWall, stall.StopMs());
    delete pane;
    bus.RemoveListener(&counter);
}

void BenchMap()
{
    // Tiles from a local server (an empty folder: every tile is missing), never the network.
    QTemporaryDir tiles;
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("python3"),
                 {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                  QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                  QStringLiteral("--directory"), tiles.path()});
    QString output;
    int port = 0;
    WaitUntil([&] {
        server.waitForReadyRead(50);
        output += QString::fromUtf8(server.readAll());
        const auto m = QRegularExpression(QStringLiteral("port (\\d+)")).match(output);
        port = m.hasMatch() ? m.captured(1).toInt() : 0;
        return port != 0;
    });
    qputenv(kTileUrlVariable,
            QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port).toUtf8());

    MessageBus bus;
    PlaybackSession session(bus);
    MarkerCounter counter;
    bus.AddListener(&counter);
    QWidget window;
    window.resize(1000, 600);
    window.show();
    WaitUntil([] { return false; }, 1000);
    const double before = ProcessTreePssMiB();

    GPSMapControl* pane = ShowMapPane(bus, window);
    if (pane == nullptr) {
        return;
    }
    WaitUntil([] { return false; }, 2000);
    const double after = ProcessTreePssMiB();
    std::printf("map pane\n  memory (PSS, process and its helpers): %.0f MiB without the map, "
                "%.0f MiB with the page loaded: +%.0f MiB (goal: at most +250)\n",
                before, after, after - before);

    const auto evaluate = [&](const QString& script) {
        QVariant result;
        bool done = false;
        pane->Browser()->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        WaitUntil([&] { return done; });
        return result;
    };
    // Floor: a script call that does nothing, there and back.
    std::vector<double> floor;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        evaluate(QStringLiteral("0"));
        floor.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(floor.begin(), floor.end());

    std::vector<double> times;
    for (int run = 0; run < 10; ++run) {
        auto r = std::make_unique<VideoFileInfo>(AutomationDate::FromParts(2024, 1, 1, 0, 0, 0),
                                                 TYPE_NORMAL, QStringLiteral("/card/a.mp4"),
                                                 QStringLiteral("a.mp4"));
        r->durationSeconds = 60;
        const double lat = 37.5 + run * 0.01;
        for (int i = 0; i < 60; ++i) {
            r->gpsFixes.push_back({lat + i * 0.0002, 127.0 + i * 0.0002});
        }
        RecordingList list;
        list.push_back(std::move(r));
        bus.Post(VIDEO_FILES_LOADED, std::make_unique<RecordingsPayload>(std::move(list)));
        QElapsedTimer t;
        t.start();
        bus.Post(VIDEO_METADATA_CREATED);
        bus.Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(0.0F));
        const bool drawn = WaitUntil([&] {
            const QVariantList m = evaluate(QStringLiteral("velorinaMap.marker()")).toList();
            return m.size() == 2 && std::abs(m[0].toDouble() - lat) < 1e-9;
        });
        if (drawn) {
            times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        std::printf("  message 13 to the marker at the first fix: median %.1f ms, worst %.1f ms "
                    "(%zu runs; floor, an empty script call: median %.1f ms)\n",
                    times[times.size() / 2], times.back(), times.size(), floor[floor.size() / 2]);
    }
    delete pane;
    bus.RemoveListener(&counter);
    server.kill();
    server.waitForFinished(5000);
}

// A 3-hour trip (180 one-minute recordings, one fix a second: 10,800 fixes): the time from the
// last recording's metadata to the whole trip drawn in the page, and the page's memory, beside
// a single recording's 60 fixes (the floor) measured in the same run. No tile server: the page
// draws on its plain background, as offline.
void BenchTrip()
{
    qputenv(kProbeVariable, "127.0.0.1:9");
    qputenv(kTileUrlVariable, "http://127.0.0.1:9/{z}/{x}/{y}.png");
    MessageBus bus;
    PlaybackSession session(bus);
    MarkerCounter counter;
    bus.AddListener(&counter);
    QWidget window;
    window.resize(1000, 600);
    window.show();
    GPSMapControl* pane = ShowMapPane(bus, window);
    if (pane == nullptr) {
        return;
    }
    WaitUntil([] { return false; }, 2000);
    const double loaded = ProcessTreePssMiB();
    const auto evaluate = [&](const QString& script) {
        QVariant result;
        bool done = false;
        pane->Browser()->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        WaitUntil([&] { return done; });
        return result;
    };
    // recordings of 60 fixes, each starting a second after the one before ends; the time until
    // the page shows what it should (the trip line, or the route alone), median of 5.
    const auto drawTime = [&](int recordings) {
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            RecordingList list;
            for (int k = 0; k < recordings; ++k) {
                const int start = k * 61 + run * 20000; // a new trip each run: the view fits
                auto r = std::make_unique<VideoFileInfo>(
                    AutomationDate::FromParts(2024, 1, 1 + start / 86400, start / 3600 % 24,
                                              start / 60 % 60, start % 60),
                    TYPE_NORMAL, QStringLiteral("/card/%1-%2.mp4").arg(run).arg(k),
                    QStringLiteral("%1.mp4").arg(k));
                r->durationSeconds = 60;
                r->metadataLoaded = true;
                for (int i = 0; i < 60; ++i) {
                    const double t = (k * 60 + i) * 0.0005;
                    // Each run somewhere else, so its drawing is told from the last run's.
                    r->gpsFixes.push_back({37.0 + 0.2 * run + 0.05 * std::sin(t),
                                           127.0 + 0.05 * std::cos(t),
                                           50.0 + 20.0 * std::sin(t * 3)});
                }
                list.push_back(std::move(r));
            }
            // The list installed and the last recording current before the clock starts.
            const int delivered = counter.markers + 1;
            bus.Post(VIDEO_FILES_LOADED, std::make_unique<RecordingsPayload>(std::move(list)));
            bus.Post(CHANGE_VIDEO_INDEX, IndexPayload(recordings - 1));
            bus.Post(kMarker);
            WaitUntil([&] { return counter.markers >= delivered; });
            QElapsedTimer t;
            t.start();
            bus.Post(VIDEO_METADATA_CREATED);
            const int want = recordings > 1 ? recordings * 60 : 0;
            const QString first =
                QString::number(bus.CurrentRecording()->gpsFixes[0].latitude, 'f', 5);
            const bool drawn = WaitUntil([&] {
                return evaluate(QStringLiteral("velorinaMap.tripRoute() + ',' + "
                                               "velorinaMap.route().length + ',' + "
                                               "velorinaMap.route()[0][0].toFixed(5)"))
                           .toString() == QStringLiteral("%1,60,%2").arg(want).arg(first);
            });
            if (drawn) {
                times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            }
        }
        std::sort(times.begin(), times.end());
        return times.empty() ? -1.0 : times[times.size() / 2];
    };
    const double single = drawTime(1);
    const double trip = drawTime(180);
    WaitUntil([] { return false; }, 2000);
    const double withTrip = ProcessTreePssMiB();
    std::printf("map with a 3-hour trip (10,800 fixes)\n"
                "  metadata to the whole trip drawn: median %.1f ms "
                "(floor, one recording's 60 fixes: %.1f ms)\n"
                "  memory (PSS, process and its helpers): %.0f MiB with the trip, "
                "%.0f MiB with the page loaded empty: +%.0f MiB\n",
                trip, single, withTrip, loaded, withTrip - loaded);
    delete pane;
    bus.RemoveListener(&counter);
}

} // namespace

int main(int argc, char** argv)
{
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const qsizetype count = args.indexOf(QStringLiteral("--recordings"));
    if (count > 0 && count + 1 < args.size()) {
        kRecordings = std::max(1, args[count + 1].toInt());
        args.remove(count, 2);
    }
    const bool all = args.size() < 2;
    if (all || args.contains(QStringLiteral("list"))) {
        BenchList();
    }
    if (all || args.contains(QStringLiteral("map"))) {
        BenchMap();
    }
    if (all || args.contains(QStringLiteral("trip"))) {
        BenchTrip();
    }
    return 0;
}
