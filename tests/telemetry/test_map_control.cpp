// The map pane with the real web engine, the page and Leaflet beside the test program, and a
// tile server on 127.0.0.1 started by the test.

#include "base/string_table.h"
#include "bus/message_bus.h"
#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"
#include "controls/button_style.h"
#include "playback/playback_engine.h"
#include "support/box_builder.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"
#include "telemetry/map_control.h"
#include "telemetry/map_page.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velorina;

namespace {

constexpr unsigned kMarker = 7; // a code nobody posts
constexpr int kWaitMs = 20000;

// Where the recording of the tests drives: 60 fixes north-east from here.
constexpr double kStartLatitude = 37.5600;
constexpr double kStartLongitude = 126.9700;
constexpr double kStep = 0.0002;

// Processes events until done() or the limit; fails naming what it waited for.
template <typename Done> bool WaitUntil(Done done, const char* what, int limitMs = kWaitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "waited " << limitMs << " ms for " << what;
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A tile server: python's http.server over a folder of generated tiles around the route.
class TileServer
{
public:
    // On any free port, or on the port given.
    explicit TileServer(int port = 0)
    {
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(QColor(90, 110, 90));
        for (int z = 10; z <= 17; ++z) {
            const double n = std::exp2(z);
            const double latRad = kStartLatitude * M_PI / 180.0;
            const int cx = static_cast<int>((kStartLongitude + 180.0) / 360.0 * n);
            const int cy = static_cast<int>(
                (1.0 - std::log(std::tan(latRad) + 1.0 / std::cos(latRad)) / M_PI) / 2.0 * n);
            for (int x = cx - 3; x <= cx + 3; ++x) {
                QDir().mkpath(folder_.Path(QStringLiteral("%1/%2").arg(z).arg(x)));
                for (int y = cy - 3; y <= cy + 3; ++y) {
                    tile.save(folder_.Path(QStringLiteral("%1/%2/%3.png").arg(z).arg(x).arg(y)));
                }
            }
        }
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(QStringLiteral("python3"),
                      {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                       QString::number(port), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("--directory"), folder_.Path()});
        const QRegularExpression serving(QStringLiteral("port (\\d+)"));
        QString output;
        WaitUntil(
            [&] {
                server_.waitForReadyRead(50);
                output += QString::fromUtf8(server_.readAll());
                const auto match = serving.match(output);
                port_ = match.hasMatch() ? match.captured(1).toInt() : 0;
                return port_ != 0 || server_.state() == QProcess::NotRunning;
            },
            "the tile server to print its port");
    }
    ~TileServer()
    {
        server_.kill();
        server_.waitForFinished(5000);
    }
    TileServer(const TileServer&) = delete;
    TileServer& operator=(const TileServer&) = delete;

    int Port() const { return port_; }
    QString Template() const
    {
        return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port_);
    }

private:
    testing_support::TempFolder folder_;
    QProcess server_;
    int port_ = 0;
};

// A listening socket whose queue is full: a connect to it neither succeeds nor fails until
// the caller gives up, like a server that never answers.
class SilentServer
{
public:
    SilentServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        for (int& fill : fillers_) {
            fill = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fill, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        QThread::msleep(100);
    }
    ~SilentServer()
    {
        for (int fill : fillers_) {
            ::close(fill);
        }
        ::close(listener_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return port_; }

private:
    int listener_ = -1;
    int fillers_[4] = {-1, -1, -1, -1};
    int port_ = 0;
};

// A port on 127.0.0.1 that nobody listens on.
int ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const int port = server.serverPort();
    server.close();
    return port;
}

// Counts the markers the dispatcher delivers; the test's own view of the queue.
class MarkerListener : public IListener
{
public:
    void OnMessage(unsigned code, const MessagePayload* /*payload*/) override
    {
        if (code == kMarker) {
            const std::lock_guard lock(mutex_);
            ++markers_;
            changed_.notify_all();
        }
    }
    // Waits on this thread (without serving it) until the bus has delivered a new marker.
    bool Drain(MessageBus& bus)
    {
        // A play, stop or change of recording drops what is queued behind it: the marker goes
        // again until it is delivered.
        std::unique_lock lock(mutex_);
        const int target = markers_ + 1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (markers_ < target) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            lock.unlock();
            bus.Post(kMarker);
            lock.lock();
            changed_.wait_for(lock, std::chrono::milliseconds(100),
                              [&] { return markers_ >= target; });
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int markers_ = 0;
};

std::unique_ptr<VideoFileInfo> Recording(int fixes, int zeroFixAt = -1)
{
    auto r = std::make_unique<VideoFileInfo>(AutomationDate::FromParts(2024, 5, 1, 10, 0, 0),
                                             TYPE_NORMAL, QStringLiteral("/card/a.mp4"),
                                             QStringLiteral("a.mp4"));
    r->durationSeconds = 60;
    r->metadataLoaded = true;
    for (int i = 0; i < fixes; ++i) {
        r->gpsFixes.push_back({kStartLatitude + kStep * i, kStartLongitude + kStep * i});
    }
    if (zeroFixAt >= 0) {
        r->gpsFixes[static_cast<std::size_t>(zeroFixAt)] = {0.0, 127.0};
    }
    return r;
}

class MapPaneTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        gTiles = new TileServer;
        qputenv(kTileUrlVariable, gTiles->Template().toUtf8());
    }
    static void TearDownTestSuite()
    {
        delete gTiles;
        gTiles = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(gTiles->Port(), 0) << "the tile server did not start";
        ASSERT_FALSE(FindMapPage().isEmpty()) << "map/map.htm is not beside the test program";
        bus.AddListener(&markers);
        window.resize(1000, 600);
    }
    void TearDown() override
    {
        delete pane;
        bus.RemoveListener(&markers);
        qunsetenv(kProbeVariable);
    }

    // Makes the pane docked in the window and waits for its first probe (and page, when
    // connected). With browserNow false the web view comes when the pane itself decides.
    void MakePane(bool browserNow = true)
    {
        pane = new MapPane(engine, &window);
        pane->setGeometry(MapPane::DockedPlace(window.size()));
        QSignalSpy answered(pane, &MapPane::ConnectivityChanged);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (browserNow) {
            pane->StartBrowser();
        }
        WaitUntil([&] { return !answered.isEmpty(); }, "the first probe to answer");
        if (browserNow && pane->Connected()) {
            WaitUntil([&] { return pane->PageLoaded(); }, "map.htm to load");
        }
    }
    void Play(std::unique_ptr<VideoFileInfo> recording)
    {
        RecordingList list;
        list.push_back(std::move(recording));
        bus.Post(VIDEO_FILES_LOADED, std::make_unique<RecordingsPayload>(std::move(list)));
        bus.Post(VIDEO_METADATA_CREATED);
        Settle();
    }
    void PostPosition(float position)
    {
        bus.Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(position));
        Settle();
    }
    // Waits until the bus has delivered what was posted, then runs the pane's queued work.
    void Settle()
    {
        // The marker wait must serve the pane's blocking hops: wait on a helper thread.
        std::atomic<bool> drained{false};
        std::thread waiter([&] { drained = markers.Drain(bus); });
        WaitUntil([&] { return drained.load(); }, "the bus to deliver the marker");
        waiter.join();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QVariant Evaluate(const QString& script)
    {
        QVariant result;
        bool done = false;
        pane->Browser()->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        WaitUntil([&] { return done; }, "a script result from the page");
        return result;
    }
    std::pair<double, double> Marker()
    {
        const QVariantList at = Evaluate(QStringLiteral("velorinaMap.marker()")).toList();
        return at.size() == 2 ? std::pair{at[0].toDouble(), at[1].toDouble()} : std::pair{0.0, 0.0};
    }

    static inline TileServer* gTiles = nullptr;
    MessageBus bus;
    PlaybackEngine engine{bus}; // before the panes that follow it
    MarkerListener markers;
    QWidget window;
    MapPane* pane = nullptr;
};

TEST_F(MapPaneTest, TheMarkerFollowsThePlayingPositionAlongTheRoute)
{
    MakePane();
    ASSERT_TRUE(pane->Connected());
    EXPECT_EQ(pane->ShownArea(), MapPane::MapArea::Browser);
    EXPECT_EQ(Evaluate(QStringLiteral("velorinaMap.tileUrl()")).toString(), gTiles->Template());

    Play(Recording(60, 45));
    const QVariantList route = Evaluate(QStringLiteral("velorinaMap.route()")).toList();
    ASSERT_EQ(route.size(), 59); // the fix without a position is not drawn
    EXPECT_DOUBLE_EQ(route[0].toList()[0].toDouble(), kStartLatitude);

    PostPosition(0.5F); // fix 30
    const auto [latitude, longitude] = Marker();
    EXPECT_NEAR(latitude, kStartLatitude + kStep * 30, 1e-7);
    EXPECT_NEAR(longitude, kStartLongitude + kStep * 30, 1e-7);
    EXPECT_EQ(pane->LatitudeText(), QString::asprintf("%f", kStartLatitude + kStep * 30));
    EXPECT_EQ(pane->LongitudeText(), QString::asprintf("%f", kStartLongitude + kStep * 30));
    // The position ticks several times per fix; the page moves the marker once per fix.
    PostPosition(0.505F);
    PostPosition(0.51F);
    EXPECT_EQ(Evaluate(QStringLiteral("velorinaMap.markerMoves()")).toInt(), 1);
    PostPosition(0.55F); // fix 33
    EXPECT_EQ(Evaluate(QStringLiteral("velorinaMap.markerMoves()")).toInt(), 2);
    PostPosition(0.5F);

    PostPosition(0.75F); // fix 45: latitude 0
    // The camera maker's text in the Korean window, English in the English one.
    const QString noData = StringTable::CurrentLanguage() == Language::Korean
                               ? QStringLiteral("데이터없음")
                               : QStringLiteral("No data");
    EXPECT_EQ(pane->LatitudeText(), noData);
    EXPECT_EQ(pane->LongitudeText(), noData);
    EXPECT_EQ(Marker(), std::pair(latitude, longitude));

    bus.Post(VIDEO_STOP);
    Settle();
    EXPECT_EQ(pane->LatitudeText(), QStringLiteral("-"));

    WaitUntil(
        [&] {
            return Evaluate(
                       QStringLiteral("document.querySelectorAll('.leaflet-tile-loaded').length"))
                       .toInt() > 0;
        },
        "a tile from the local tile server");
}

// Recordings that follow each other are one trip: the page draws the whole trip under the
// playing recording's stretch and takes the whole trip in; a recording of its own has no trip
// line.
TEST_F(MapPaneTest, TheTripsRouteUnderTheRecordingsStretch)
{
    MakePane();
    const auto recording = [](int minute, int fixes, double from) {
        auto r = std::make_unique<VideoFileInfo>(
            AutomationDate::FromParts(2024, 5, 1, 10, minute, 0), TYPE_NORMAL,
            QStringLiteral("/card/%1.mp4").arg(minute), QStringLiteral("%1.mp4").arg(minute));
        r->durationSeconds = 60;
        r->metadataLoaded = true;
        for (int i = 0; i < fixes; ++i) {
            r->gpsFixes.push_back({from + kStep * i, kStartLongitude + kStep * i});
        }
        return r;
    };
    RecordingList card;
    card.push_back(recording(0, 60, kStartLatitude));
    card.push_back(recording(1, 60, kStartLatitude + kStep * 60));
    card.push_back(recording(30, 60, kStartLatitude)); // after a stop of half an hour
    bus.Post(VIDEO_FILES_LOADED, std::make_unique<RecordingsPayload>(std::move(card)));
    bus.Post(CHANGE_VIDEO_INDEX, IndexPayload(1));
    bus.Post(VIDEO_METADATA_CREATED);
    Settle();
    WaitUntil([&] { return Evaluate(QStringLiteral("velorinaMap.tripRoute()")).toInt() == 120; },
              "the trip's route");
    EXPECT_EQ(Evaluate(QStringLiteral("velorinaMap.route().length")).toInt(), 60);
    EXPECT_TRUE(
        Evaluate(QStringLiteral("map.getBounds().contains(L.latLngBounds(velorinaMap.route()))"
                                " && map.getBounds().contains([%1, %2])")
                     .arg(kStartLatitude)
                     .arg(kStartLongitude))
            .toBool())
        << "the view does not take the whole trip in";

    bus.Post(CHANGE_VIDEO_INDEX, IndexPayload(2));
    bus.Post(VIDEO_METADATA_CREATED);
    Settle();
    WaitUntil([&] { return Evaluate(QStringLiteral("velorinaMap.tripRoute()")).toInt() == 0; },
              "the trip line to go");
    EXPECT_EQ(Evaluate(QStringLiteral("velorinaMap.route().length")).toInt(), 60);
}

// The web view comes once the recording shows (its first position report): the route, the
// marker and "no GPS", decided before the page existed, show once it has loaded.
TEST_F(MapPaneTest, APageMadeAfterTheFirstPicturesShowsWhatWasDecidedBefore)
{
    for (const int fixes : {60, 0}) {
        SCOPED_TRACE(fixes);
        MakePane(false);
        EXPECT_EQ(pane->Browser(), nullptr) << "the web engine started with the pane";
        Play(Recording(fixes));
        PostPosition(0.5F);
        WaitUntil([&] { return pane->PageLoaded(); }, "the page after the first pictures",
                  MapPane::kBrowserLatestMs + kWaitMs);
        if (fixes > 0) {
            EXPECT_EQ(pane->ShownArea(), MapPane::MapArea::Browser);
            EXPECT_TRUE(pane->Browser()->isVisible());
            WaitUntil(
                [&] {
                    return Evaluate(QStringLiteral("velorinaMap.route().length")).toInt() == 60;
                },
                "the route in the page");
            WaitUntil(
                [&] { return std::abs(Marker().first - (kStartLatitude + kStep * 30)) < 1e-9; },
                "the marker at the fix");
        } else {
            EXPECT_EQ(pane->ShownArea(), MapPane::MapArea::NoGps);
            EXPECT_FALSE(pane->Browser()->isVisible());
        }
        delete pane;
        pane = nullptr;
    }
}

// A damaged fix whose coordinate is a finite number far off the globe: the metadata loader
// reads it as no fix, and the pane never sends such a value to the page (whose map would spin
// on it without end), whether a recording holds it or a position comes alone. A trip that
// holds one stays in view.
TEST_F(MapPaneTest, AFixOffTheGlobeNeverReachesThePage)
{
    using namespace testing_support;
    MakePane();
    ASSERT_TRUE(pane->Connected());
    const auto nmea = [](double degrees) {
        const double whole = std::floor(degrees);
        return whole * 100 + (degrees - whole) * 60;
    };
    QByteArray fram;
    for (int i = 0; i < 60; ++i) {
        QByteArray record = Le64(nmea(kStartLatitude + kStep * i)) +
                            Le64(i == 30 ? 1e298 : nmea(kStartLongitude + kStep * i));
        fram += record + QByteArray(88 - record.size(), '\0');
    }
    TempFolder folder;
    const QString name = QStringLiteral("2024-05-01-10-00-00normal_F_01.mp4");
    const QString path = WriteFile(
        folder.Path(name), Box("ftyp", QByteArray(12, 'a')) + Box("mdat", QByteArray(64, 'v')) +
                               Box("moov", {Mvhd(1000, 60000), Box("udta", {Box("fram", fram)})}));
    auto card =
        std::make_unique<VideoFileInfo>(CFileLoader::ParseNameDate(name), TYPE_NORMAL, path, name);
    MP4FileLoader loader;
    loader.GetMetadataFromMP4File(*card);
    loader.CloseFile();
    ASSERT_EQ(card->gpsFixes.size(), 60U);
    EXPECT_FALSE(card->gpsFixes[30].HasPosition());
    Play(std::move(card));
    WaitUntil([&] { return Evaluate(QStringLiteral("velorinaMap.route().length")).toInt() == 59; },
              "the route without the damaged fix");
    PostPosition(29.5F / 60);
    const auto before = Marker();
    PostPosition(30.5F / 60);
    EXPECT_EQ(Marker(), before);
    EXPECT_EQ(Evaluate(QStringLiteral("velorinaMap.markerMoves()")).toInt(), 1);

    // The same value past the loader (a recording made some other way): still nothing sent.
    auto made = Recording(60);
    made->gpsFixes[30].longitude = 1e298;
    made->gpsFixes[31].latitude = -1e298;
    Play(std::move(made));
    WaitUntil([&] { return Evaluate(QStringLiteral("velorinaMap.route().length")).toInt() == 58; },
              "the route without the values off the globe");
    for (const float p : {30.5F / 60, 31.5F / 60}) {
        PostPosition(p);
        EXPECT_EQ(Marker(), before);
    }
    const QVariantList center = Evaluate(QStringLiteral("velorinaMap.center()")).toList();
    ASSERT_EQ(center.size(), 2);
    EXPECT_NEAR(center[0].toDouble(), kStartLatitude, 0.1);
    EXPECT_NEAR(center[1].toDouble(), kStartLongitude, 0.1);

    // A trip of two recordings, the second with a latitude off the globe: the view takes the
    // trip in, not the whole world.
    const auto recording = [](int minute, double from) {
        auto r = std::make_unique<VideoFileInfo>(
            AutomationDate::FromParts(2024, 5, 1, 11, minute, 0), TYPE_NORMAL,
            QStringLiteral("/card/%1.mp4").arg(minute), QStringLiteral("%1.mp4").arg(minute));
        r->durationSeconds = 60;
        r->metadataLoaded = true;
        for (int i = 0; i < 60; ++i) {
            r->gpsFixes.push_back({from + kStep * i, kStartLongitude + kStep * i});
        }
        return r;
    };
    RecordingList trip;
    trip.push_back(recording(0, kStartLatitude));
    trip.push_back(recording(1, kStartLatitude + kStep * 60));
    trip.back()->gpsFixes[10].latitude = 1e298;
    bus.Post(VIDEO_FILES_LOADED, std::make_unique<RecordingsPayload>(std::move(trip)));
    bus.Post(CHANGE_VIDEO_INDEX, IndexPayload(1));
    bus.Post(VIDEO_METADATA_CREATED);
    Settle();
    WaitUntil([&] { return Evaluate(QStringLiteral("velorinaMap.tripRoute()")).toInt() == 119; },
              "the trip's route without the damaged fix");
    EXPECT_GE(Evaluate(QStringLiteral("map.getZoom()")).toInt(), 10);
}

TEST_F(MapPaneTest, ARecordingWithoutFixesShowsTheNoGpsPicture)
{
    MakePane();
    Play(Recording(0));
    EXPECT_EQ(pane->ShownArea(), MapPane::MapArea::NoGps);
    EXPECT_FALSE(pane->Browser()->isVisible());
    PostPosition(0.5F);
    EXPECT_EQ(pane->LatitudeText(), QStringLiteral("-"));
}

// Offline (nobody answers where the tiles come from) the page still shows the route, the
// marker and the scale on its plain background, with the note; once a tile server answers
// there, the tiles come without a new page.
TEST_F(MapPaneTest, OfflineThePageShowsTheRouteAndTheTilesComeWhenTheServerDoes)
{
    const int port = ClosedPort();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    qputenv(kProbeVariable, address.toUtf8());
    qputenv(kTileUrlVariable, QStringLiteral("http://%1/{z}/{x}/{y}.png").arg(address).toUtf8());
    MakePane();
    EXPECT_FALSE(pane->Connected());
    WaitUntil([&] { return pane->PageLoaded(); }, "map.htm to load offline");
    EXPECT_EQ(pane->ShownArea(), MapPane::MapArea::Browser);
    EXPECT_TRUE(pane->Browser()->isVisible());
    EXPECT_TRUE(pane->FloatButton()->isEnabled()) << "the map could not float offline";

    Play(Recording(60));
    PostPosition(0.5F);
    EXPECT_EQ(pane->LatitudeText(), QString::asprintf("%f", kStartLatitude + kStep * 30));
    WaitUntil([&] { return Evaluate(QStringLiteral("velorinaMap.route().length")).toInt() == 60; },
              "the route in the page");
    WaitUntil([&] { return std::abs(Marker().first - (kStartLatitude + kStep * 30)) < 1e-9; },
              "the marker at the fix");
    EXPECT_EQ(Evaluate(QStringLiteral("velorinaMap.scale()")).toInt(), 1);
    WaitUntil(
        [&] {
            return Evaluate(QStringLiteral("velorinaMap.offlineNote()")).toString() ==
                   QStringLiteral("Map tiles are offline");
        },
        "the offline note");
    EXPECT_EQ(Evaluate(QStringLiteral("velorinaMap.tilesLoaded()")).toInt(), 0);

    TileServer late(port);
    ASSERT_EQ(late.Port(), port);
    WaitUntil([&] { return pane->Connected(); }, "the probe to find the server",
              MapPane::kReprobeMs + kWaitMs);
    WaitUntil([&] { return Evaluate(QStringLiteral("velorinaMap.tilesLoaded()")).toInt() > 0; },
              "a tile from the server that came back");
    EXPECT_TRUE(Evaluate(QStringLiteral("velorinaMap.offlineNote()")).toString().isEmpty());
    EXPECT_EQ(pane->ShownArea(), MapPane::MapArea::Browser);
    qputenv(kTileUrlVariable, gTiles->Template().toUtf8());
}

// The picture is for a page that cannot be shown at all.
// What a script in the page can reach: only the page's own files and the tile server. Other
// local files cannot be read, and another server, even one on the tile server's host, is sent
// nothing at all.
TEST_F(MapPaneTest, ThePageReachesOnlyItsOwnFilesAndTheTileServer)
{
    // Answers anything at once, with leave to read it from any page; counts the connections.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&other, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = other.nextPendingConnection()) {
            ++connections;
            socket->write("HTTP/1.0 200 OK\r\nAccess-Control-Allow-Origin: *\r\n"
                          "Content-Length: 6\r\n\r\nsecret");
            socket->disconnectFromHost();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    MakePane();
    ASSERT_TRUE(pane->PageLoaded());
    Play(Recording(60));
    PostPosition(0.5F);
    WaitUntil([&] { return Evaluate(QStringLiteral("velorinaMap.tilesLoaded()")).toInt() > 0; },
              "a tile from the tile server");

    const QString elsewhere = QStringLiteral("http://127.0.0.1:%1/").arg(other.serverPort());
    const QStringList targets = {QStringLiteral("file:///etc/passwd"),
                                 QStringLiteral("file:///etc/"), elsewhere};
    Evaluate(QStringLiteral(R"js(
        window.reached = {};
        for (const url of %1) {
          fetch(url).then(r => r.text()).then(
              t => { reached["fetch " + url] = "read " + t.length; },
              () => { reached["fetch " + url] = "refused"; });
          const request = new XMLHttpRequest();
          request.onload = () => { reached["xhr " + url] = "read " + request.responseText.length; };
          request.onerror = () => { reached["xhr " + url] = "refused"; };
          try {
            request.open("GET", url);
            request.send();
          } catch (e) {
            reached["xhr " + url] = "refused";
          }
        }
        true;)js")
                 .arg(QStringLiteral("[\"%1\"]").arg(targets.join(QStringLiteral("\", \"")))));
    WaitUntil(
        [&] {
            return Evaluate(QStringLiteral("Object.keys(reached).length")).toInt() ==
                   2 * targets.size();
        },
        "every attempt to end");
    const QVariantMap reached = Evaluate(QStringLiteral("reached")).toMap();
    for (auto it = reached.begin(); it != reached.end(); ++it) {
        EXPECT_EQ(it.value().toString(), QStringLiteral("refused")) << it.key().toStdString();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(connections, 0);
    EXPECT_FALSE(other.hasPendingConnections());
    // The tile server still serves the page.
    EXPECT_GT(Evaluate(QStringLiteral("velorinaMap.tilesLoaded()")).toInt(), 0);
}

// The rule behind the page's request filter, for addresses the page above does not make.
TEST(MapPageRequests, OnlyThePagesFilesAndTheTileServersHostAndPort)
{
    const QString page = QStringLiteral("/opt/velorina/map/map.htm");
    const QString osm = QStringLiteral("https://{s}.tile.example.org/{z}/{x}/{y}.png");
    struct Case
    {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"file:///opt/velorina/map/leaflet.js", true},
        {"file:///opt/velorina/map/images/marker-icon.png", true},
        {"file:///opt/velorina/map/../../../etc/passwd", false},
        {"file:///opt/velorina/mapx/leaflet.js", false},
        {"file:///etc/passwd", false},
        {"https://a.tile.example.org/7/108/49.png", true},
        {"https://B.TILE.example.org/7/108/49.png", true},
        {"https://tile.example.org/7/108/49.png", false},
        {"https://a.b.tile.example.org/7/108/49.png", false},
        {"https://a.tile.example.org.evil.test/7/108/49.png", false},
        {"http://a.tile.example.org/7/108/49.png", false},
        {"https://a.tile.example.org:8443/7/108/49.png", false},
        {"https://elsewhere.test/", false},
        {"data:text/plain,x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapPageMayRequest(QUrl(QString::fromLatin1(c.url)), page, osm), c.allowed)
            << c.url;
    }
    // No page found: nothing local.
    EXPECT_FALSE(MapPageMayRequest(QUrl(QStringLiteral("file:///map/leaflet.js")), QString(), osm));
}

TEST_F(MapPaneTest, APageThatCannotLoadShowsTheNotConnectedPicture)
{
    MakePane();
    WaitUntil([&] { return pane->PageLoaded(); }, "map.htm to load");
    pane->Browser()->load(
        QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("none/map.htm"))));
    WaitUntil([&] { return pane->ShownArea() == MapPane::MapArea::NotConnected; },
              "the not-connected picture");
    EXPECT_FALSE(pane->Browser()->isVisible());
}

TEST_F(MapPaneTest, TheDispatcherIsNotHeldWhileTheProbeWaits)
{
    SilentServer silent;
    qputenv(kProbeVariable, QStringLiteral("127.0.0.1:%1").arg(silent.Port()).toUtf8());
    pane = new MapPane(engine, &window);
    window.show();
    ASSERT_TRUE(pane->ProbeRunning());
    bus.Post(VIDEO_FILES_OPENED);
    bus.Post(VIDEO_STOP);
    // Delivered while the connect is still unanswered.
    ASSERT_TRUE(markers.Drain(bus)) << "the dispatcher waited for the probe";
    EXPECT_TRUE(pane->ProbeRunning());
    QSignalSpy answered(pane, &MapPane::ConnectivityChanged);
    WaitUntil([&] { return !answered.isEmpty(); }, "the probe to give up");
    EXPECT_FALSE(pane->Connected());
    EXPECT_EQ(pane->ShownArea(), MapPane::MapArea::Browser); // the page needs no network
}

TEST_F(MapPaneTest, FloatingShowsThePlaceholderInTheDockedPlaceAndDockingHidesIt)
{
    MakePane();
    const QRect docked = MapPane::DockedPlace(window.size());
    EXPECT_EQ(docked, QRect(1000 - 285, 46, 280, 600 / 3 + 50));
    ASSERT_NE(pane->Placeholder(), nullptr);
    EXPECT_FALSE(pane->Placeholder()->isVisible());
    EXPECT_EQ(pane->HitTest(QPoint(100, 100)), MapPane::HitArea::Nowhere);

    pane->OnBnClickedPopup();
    EXPECT_TRUE(pane->IsFloating());
    EXPECT_TRUE(pane->isWindow());
    EXPECT_TRUE(pane->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(pane->size(), QSize(300, 400));
    EXPECT_TRUE(pane->Placeholder()->isVisible());
    EXPECT_EQ(pane->Placeholder()->geometry(), docked);
    pane->resize(120, 150);
    EXPECT_EQ(pane->size(), QSize(300, 400));

    const struct
    {
        QPoint at;
        MapPane::HitArea area;
    } hits[] = {
        {{295, 395}, MapPane::HitArea::BottomRight},
        {{100, 395}, MapPane::HitArea::Bottom},
        {{295, 100}, MapPane::HitArea::Right},
        {{100, 100}, MapPane::HitArea::Caption},
    };
    for (const auto& h : hits) {
        EXPECT_EQ(pane->HitTest(h.at), h.area) << h.at.x() << "," << h.at.y();
    }

    pane->OnBnClickedPopup();
    EXPECT_FALSE(pane->IsFloating());
    EXPECT_EQ(pane->parentWidget(), &window);
    EXPECT_EQ(pane->geometry(), docked);
    EXPECT_FALSE(pane->Placeholder()->isVisible());
    EXPECT_TRUE(pane->isVisible());
}

} // namespace
