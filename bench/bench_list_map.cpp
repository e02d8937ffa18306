// The list and map panes: how long filling and re-sorting a list of 4,000 recordings holds the
// user-interface thread, how long a recording's metadata takes to reach the map's marker, and
// what the web engine adds to the process's memory. Run under xvfb-run:
//
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/velorina-list-map-bench
//        [list|map|trip] [--recordings N]
//   xvfb-run -a -s "-screen 0 1280x800x24" build/release/bench/velorina-list-map-bench
//        drop CARD [--runs N]
//
// --recordings sets the list's size (4,000 by default): 100, 4,000 and 40,000 show how opening,
// sorting and filtering grow with the card.
//
// drop: 4,000 files (2,000 front/rear pairs hard-linked to CARD's first recording, a
// make-sample-card card) dropped on the whole main window, settled: the time to a picture in
// both channels, and the longest gap between ticks of a 5 ms timer on the user-interface thread
// meanwhile.
//
// Floors measured in the same run: a bare QTreeWidget filled with the same rows and a bare
// QTreeView over a table model of them, the sort of the records alone, a script call to the
// page that does nothing, the process before the map pane exists, and for the drop the walk of
// the folder with an open and a 64 KiB read of every file.

#include "app/main_window.h"
#include "bench_big_card.h"
#include "bench_ui_gaps.h"
#include "bus/message_bus.h"
#include "catalogue/file_loader.h"
#include "controls/skin_list.h"
#include "list/video_list_control.h"
#include "playback/channel_view.h"
#include "playback/playback_engine.h"
#include "playback/player_pane.h"
#include "telemetry/map_control.h"
#include "telemetry/map_page.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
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

// The rows of a bare view: number, date, time, type of each record.
class BareRows : public QAbstractTableModel
{
public:
    void Set(const RecordingList& records)
    {
        beginResetModel();
        records_.clear();
        for (const auto& r : records) {
            records_.push_back(r.get());
        }
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(records_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole) {
            return {};
        }
        const VideoFileInfo& r = *records_[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
        case 0:
            return QString::number(r.listNumber);
        case 1:
            return r.dateText();
        case 2:
            return r.timeText();
        default:
            return CFileLoader::TypeText(r.type());
        }
    }

private:
    std::vector<const VideoFileInfo*> records_;
};

// A map pane docked in window with its page loaded (owned by the window), or null.
MapPane* ShowMapPane(PlaybackEngine& engine, QWidget& window)
{
    auto* pane = new MapPane(engine, &window);
    pane->setGeometry(MapPane::DockedPlace(window.size()));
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
    // Floor: a bare QTreeView over a table model of the same rows, installed with one reset.
    {
        BareRows rows;
        QTreeView bare;
        bare.setUniformRowHeights(true);
        bare.setRootIsDecorated(false);
        bare.setModel(&rows);
        bare.resize(280, 400);
        bare.show();
        QCoreApplication::processEvents();
        const RecordingList records = MakeRecordings();
        stall.Start();
        rows.Set(records);
        QCoreApplication::processEvents();
        std::printf("  floor: bare QTreeView, model reset    %8.1f ms\n", stall.StopMs());
    }
    // Floor of a sort: the records' pointers sorted by date text, nothing else.
    {
        const RecordingList records = MakeRecordings();
        std::vector<const VideoFileInfo*> order;
        for (const auto& r : records) {
            order.push_back(r.get());
        }
        std::reverse(order.begin(), order.end());
        QElapsedTimer t;
        t.start();
        std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
            return a->dateText() < b->dateText();
        });
        std::printf("  floor: stable sort of the records     %8.1f ms\n",
                    static_cast<double>(t.nsecsElapsed()) / 1e6);
    }

    MessageBus bus;
    PlaybackEngine engine(bus);
    MarkerCounter counter;
    bus.AddListener(&counter);
    QWidget window;
    window.resize(300, 620);
    auto* pane = new ListPane(engine, &window);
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
    WaitUntil([&] { return counter.markers >= target && pane->List()->RowCount() == kRecordings; });
    QCoreApplication::processEvents();
    const double fillWall = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    std::printf("  open to %d rows shown                 %8.1f ms (UI held at most %.1f ms)\n",
                pane->List()->RowCount(), fillWall, stall.StopMs());
    std::printf("  memory of the recordings and the list  %+8.1f MiB\n", RssMiB() - rssBefore);

    for (const auto& [column, name] :
         {std::pair{3, "type"}, std::pair{1, "date"}, std::pair{2, "time"}}) {
        stall.Start();
        wall.restart();
        pane->Sort(column);
        QCoreApplication::processEvents(); // the view lays the rows out and paints
        const double sortWall = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        std::printf("  sort by %-4s (re-sort, renumber, fill) %8.1f ms (UI held at most %.1f ms)\n",
                    name, sortWall, stall.StopMs());
    }
    stall.Start();
    wall.restart();
    pane->Show(TYPE_EVENT);
    QCoreApplication::processEvents();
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
    PlaybackEngine engine(bus);
    MarkerCounter counter;
    bus.AddListener(&counter);
    QWidget window;
    window.resize(1000, 600);
    window.show();
    WaitUntil([] { return false; }, 1000);
    const double before = ProcessTreePssMiB();

    MapPane* pane = ShowMapPane(engine, window);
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
    PlaybackEngine engine(bus);
    MarkerCounter counter;
    bus.AddListener(&counter);
    QWidget window;
    window.resize(1000, 600);
    window.show();
    MapPane* pane = ShowMapPane(engine, window);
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

// Mean and spread of the luma of a screen area.
struct Luma
{
    double mean = 0;
    double spread = 0;
};

Luma Measure(const QRect& area)
{
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    double sum = 0;
    double sumSq = 0;
    const int n = std::max(1, ((image.width() + 3) / 4) * ((image.height() + 3) / 4));
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const double l = qGray(image.pixel(x, y));
            sum += l;
            sumSq += l * l;
        }
    }
    const double mean = sum / n;
    return {mean, std::sqrt(std::max(0.0, sumSq / n - mean * mean))};
}

Luma MeasurePane(const ChannelView& pane)
{
    const QWidget* surface = pane.Surface();
    return Measure(QRect(surface->mapToGlobal(QPoint(0, 0)), surface->size()));
}

// Whether a channel pane shows a picture: its place is not flat and no longer what it showed
// before the drop (the idle picture).
bool ShowsPicture(const ChannelView& pane, const Luma& idle)
{
    const Luma now = MeasurePane(pane);
    return now.spread > 5 &&
           (std::abs(now.mean - idle.mean) > 4 || std::abs(now.spread - idle.spread) > 4);
}

// The longest UI-thread gap while serving events until done() or limitMs.
double LongestGap(const std::function<bool()>& done, int limitMs)
{
    return bench::WatchUiGaps(done, limitMs).longestMs;
}

// When the bus first delivered each of the messages of an open, from a clock started by Start.
class OpenTimeline : public IListener
{
public:
    static constexpr std::array<unsigned, 5> kCodes{VIDEO_FILES_LOADED, VIDEO_FILES_OPENED,
                                                    NEW_VIDEO_PLAY, VIDEO_PLAYING,
                                                    VIDEO_METADATA_CREATED};
    void Start()
    {
        for (auto& at : at_) {
            at = -1;
        }
        clock_.start();
    }
    void OnMessage(unsigned code, const MessagePayload* /*payload*/) override
    {
        for (std::size_t i = 0; i < kCodes.size(); ++i) {
            if (kCodes[i] == code && at_[i] < 0) {
                at_[i] = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
            }
        }
    }
    QString Text() const
    {
        return QStringLiteral("list installed %1, rows %2, play %3, playing %4, metadata %5 ms")
            .arg(at_[0], 0, 'f', 0)
            .arg(at_[1], 0, 'f', 0)
            .arg(at_[2], 0, 'f', 0)
            .arg(at_[3], 0, 'f', 0)
            .arg(at_[4], 0, 'f', 0);
    }

private:
    QElapsedTimer clock_;
    std::array<std::atomic<double>, kCodes.size()> at_{};
};

void BenchDrop(const QString& card, int runs)
{
    QTemporaryDir scratch;
    const QString big = bench::MakeBigCard(card, scratch.path() + QStringLiteral("/big"));
    if (big.isEmpty()) {
        std::printf("drop: no front/rear pair in %s, or no hard links in %s\n", qPrintable(card),
                    qPrintable(scratch.path()));
        return;
    }
    std::printf("4,000 files dropped on the settled main window, %d runs\n", runs);
    for (int run = 0; run < runs; ++run) {
        std::vector<char> buffer(64 * 1024);
        QElapsedTimer floorClock;
        floorClock.start();
        bench::WalkAndRead(QFile::encodeName(big), buffer);
        const double floorMs = static_cast<double>(floorClock.nsecsElapsed()) / 1e6;

        MessageBus bus;
        MainWindow window(bus);
        window.OnInitDialog();
        window.show();
        window.CreatePanes();
        MapPane* map = window.Map();
        LongestGap([map] { return map->PageLoaded(); }, 30000);
        LongestGap([] { return false; }, 1000); // the window and libvlc settle

        const ChannelView& front = *window.Player()->View(0);
        const ChannelView& rear = *window.Player()->View(1);
        const Luma frontIdle = MeasurePane(front);
        const Luma rearIdle = MeasurePane(rear);
        OpenTimeline timeline;
        bus.AddListener(&timeline);
        timeline.Start();
        QElapsedTimer clock;
        clock.start();
        window.OpenDropped(QStringList{big});
        double frontMs = -1;
        double rearMs = -1;
        const double gap = LongestGap(
            [&] {
                const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                if (frontMs < 0 && ShowsPicture(front, frontIdle)) {
                    frontMs = now;
                }
                if (rearMs < 0 && ShowsPicture(rear, rearIdle)) {
                    rearMs = now;
                }
                return frontMs >= 0 && rearMs >= 0;
            },
            30000);
        std::printf("  drop to a picture in both channels %8.1f ms (front %.1f, rear %.1f; "
                    "%d recordings; UI held at most %.1f ms)   floor (walk + open + 64 KiB "
                    "read) %6.1f ms\n",
                    std::max(frontMs, rearMs), frontMs, rearMs, bus.RecordingCount(), gap, floorMs);
        std::printf("    bus: %s\n", qPrintable(timeline.Text()));
        window.close();
        bus.RemoveListener(&timeline);
    }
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
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    PrepareWebEngine(); // the main window of the drop has the map's web engine
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    if (args.size() > 2 && args[1] == QStringLiteral("drop")) {
        const qsizetype runs = args.indexOf(QStringLiteral("--runs"));
        BenchDrop(QFileInfo(args[2]).absoluteFilePath(),
                  runs > 0 && runs + 1 < args.size() ? std::max(1, args[runs + 1].toInt()) : 3);
        return 0;
    }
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
