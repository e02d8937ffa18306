// The real program on an X display (xvfb-run): a sample card playing in both channels, one
// copy at a time, a crashed copy's lock, no display; and the window closed during playback.

#include "app/app.h"
#include "app/instance_channel.h"
#include "app/main_window.h"
#include "app_test_support.h"
#include "base/viewer_options.h"
#include "catalogue/file_loader.h"
#include "playback/channel_view.h"
#include "playback/player_pane.h"
#include "support/native_named_files.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"
#include "telemetry/map_control.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace velorina;
using app_testing::BandPixelsNotBackground;
using app_testing::WaitUntil;

namespace {

constexpr int kWaitMs = 30000;

QString Card()
{
    return testing_support::TestCardsFolder() + QStringLiteral("/mixed");
}

struct Stats
{
    double luma = 0;
    double spread = 0;
};

Stats Measure(const QRect& area)
{
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    double sumSq = 0;
    const int n = image.width() * image.height();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double l = qGray(image.pixel(x, y));
            sum += l;
            sumSq += l * l;
        }
    }
    Stats s;
    if (n > 0) {
        s.luma = sum / n;
        s.spread = std::sqrt(std::max(0.0, sumSq / n - s.luma * s.luma));
    }
    return s;
}

QRect ParseRect(const QString& text)
{
    const QStringList p = text.split(u',');
    return p.size() == 4 ? QRect(p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt()) : QRect();
}

// The program, started with the state report on.
class Program
{
public:
    explicit Program(const QStringList& args, const QString& locale = {},
                     const QProcessEnvironment& extra = {},
                     const QString& program = QStringLiteral(VELORINA_PROGRAM))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELORINA_REPORT_STATE"), QStringLiteral("1"));
        env.insert(extra);
        if (!locale.isEmpty()) {
            env.remove(QStringLiteral("LC_ALL"));
            env.remove(QStringLiteral("LC_MESSAGES"));
            env.remove(QStringLiteral("LANGUAGE"));
            env.insert(QStringLiteral("LANG"), locale);
        }
        process_.setProcessEnvironment(env);
        // Started from a folder of its own, as a desktop starts it: nothing it needs may come
        // from the working directory.
        process_.setWorkingDirectory(QDir::tempPath());
        process_.setProgram(program);
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
    }
    ~Program()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Waits for a state line matching pattern; its captures.
    QRegularExpressionMatch WaitForState(const QString& pattern, int limitMs)
    {
        const QRegularExpression re(pattern);
        // The newest line counts: a state already reached need not change again.
        QRegularExpressionMatch match = re.match(last_);
        WaitUntil(
            [&] {
                process_.waitForReadyRead(20);
                while (process_.canReadLine()) {
                    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                    last_ = line;
                    if (const auto m = re.match(line); m.hasMatch()) {
                        match = m;
                    }
                }
                return match.hasMatch() || process_.state() == QProcess::NotRunning;
            },
            limitMs);
        return match;
    }
    // Reads what the program printed so far; the newest state line.
    const QString& Latest()
    {
        WaitForState(QStringLiteral("(?!)"), 0); // matches nothing: reads what is there
        return last_;
    }
    // A field of the newest state line ("volume" gives "30").
    QString Field(const QString& name)
    {
        const QRegularExpression re(QStringLiteral("(?:^| )%1=(\\S*)").arg(name));
        return re.match(Latest()).captured(1);
    }
    QProcess& Process() { return process_; }
    const QString& LastLine() const { return last_; }

private:
    QProcess process_;
    QString last_;
};

const QString kPlaying = QStringLiteral(
    R"(panes=1 recordings=([1-9]\d*) current=\d+ playing=1 first=(\S+) second=(\S+))");

TEST(VelorinaProgram, PlaysTheCardInBothChannelsAndRunsOnce)
{
    Program first({Card()});
    const QRegularExpressionMatch m = first.WaitForState(kPlaying, kWaitMs);
    ASSERT_TRUE(m.hasMatch()) << "waiting for the card to play; last line: "
                              << first.LastLine().toStdString();
    EXPECT_EQ(m.captured(1).toInt(),
              static_cast<int>(CFileLoader().LoadFiles({Card()}, {}).recordings.size()));
    const QRect front = ParseRect(m.captured(2));
    const QRect rear = ParseRect(m.captured(3));
    // The front pattern is bright bars, the rear one dark ramps; both move.
    Stats f;
    Stats r;
    const bool pictures = WaitUntil(
        [&] {
            f = Measure(front);
            r = Measure(rear);
            return f.spread > 20 && r.spread > 10 && f.luma > r.luma + 20;
        },
        kWaitMs);
    EXPECT_TRUE(pictures) << "front luma " << f.luma << " spread " << f.spread << ", rear luma "
                          << r.luma << " spread " << r.spread;

    // A second copy is refused; the first goes on.
    {
        Program second({Card()});
        EXPECT_TRUE(second.WaitForState(QStringLiteral("already-running"), kWaitMs).hasMatch());
    }
    EXPECT_EQ(first.Process().state(), QProcess::Running);
    EXPECT_TRUE(first.WaitForState(QStringLiteral("current="), kWaitMs).hasMatch() ||
                first.Process().state() == QProcess::Running);

    // Killed, it leaves its lock behind; the next copy takes it over.
    first.Process().kill();
    first.Process().waitForFinished(5000);
    Program third({});
    EXPECT_TRUE(third.WaitForState(QStringLiteral("panes=1"), kWaitMs).hasMatch())
        << "a stale lock was not taken over; last line: " << third.LastLine().toStdString();
}

// A card in a folder another system named (Latin-1 "caf\xe9"), given on the command line as a
// file manager or a shell gives it: the name's bytes in argv. The window lists and plays it.
TEST(VelorinaProgram, OpensAFolderNamedInLatin1FromTheCommandLine)
{
    testing_support::TempFolder parent;
    testing_support::NativeNamedFiles files;
    const QByteArray folder = files.MakeFolder(QFile::encodeName(parent.Path()), "caf\xe9");
    ASSERT_FALSE(folder.isEmpty());
    const RecordingList recordings = CFileLoader().LoadFiles({Card()}, {}).recordings;
    ASSERT_FALSE(files.CopyInto(recordings.front()->filePath(), folder).isEmpty());
    // QProcess would pass text; the shell's printf writes the byte itself.
    Program p({QStringLiteral("-c"), QStringLiteral(R"sh(exec "$0" "$1/$(printf 'caf\351')")sh"),
               QStringLiteral(VELORINA_PROGRAM), parent.Path()},
              {}, {}, QStringLiteral("/bin/sh"));
    const QRegularExpressionMatch m = p.WaitForState(kPlaying, kWaitMs);
    ASSERT_TRUE(m.hasMatch()) << "waiting for the card to play; last line: "
                              << p.LastLine().toStdString();
    EXPECT_EQ(m.captured(1).toInt(), 1);
}

// Real X input events (XTEST, through xdotool).
void Xdo(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(p.waitForFinished(10000)) << args.join(u' ').toStdString();
    EXPECT_EQ(p.exitCode(), 0) << args.join(u' ').toStdString()
                               << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
}

QPoint Centre(const QString& rect)
{
    return ParseRect(rect).center();
}

void Click(const QPoint& at, int button = 1)
{
    Xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
         QStringLiteral("click"), QString::number(button)});
}

// A map tile server on this machine (tests/support/tile_server.py): every tile one plain colour.
class TileServer
{
public:
    // Started at once on any free port; or, given a port, only when Start() is called.
    // Its tiles are not to be stored, unless maxAge gives them a lifetime in seconds.
    explicit TileServer(int maxAge = 0) : maxAge_(maxAge) { Start(); }
    static std::unique_ptr<TileServer> Later(int port)
    {
        return std::unique_ptr<TileServer>(new TileServer(0, port));
    }
    void Start()
    {
        process_.start(QStringLiteral("python3"),
                       {QStringLiteral(VELORINA_TILE_SERVER), QStringLiteral("--colour"),
                        QStringLiteral("220,40,220"), QStringLiteral("--port"),
                        QString::number(port_), QStringLiteral("--max-age"),
                        QString::number(maxAge_)});
        port_ = 0;
        if (process_.waitForReadyRead(10000)) {
            port_ = QString::fromLatin1(process_.readLine()).trimmed().toInt();
        }
    }
    ~TileServer()
    {
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        process_.closeWriteChannel(); // it stops when its input closes
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    TileServer(const TileServer&) = delete;
    TileServer& operator=(const TileServer&) = delete;
    TileServer(TileServer&&) = delete;
    TileServer& operator=(TileServer&&) = delete;

    int Port() const { return port_; }
    // What the program is pointed at: its tiles and the address its connectivity probe tries.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("VELORINA_TILE_URL"),
                   QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port_));
        env.insert(QStringLiteral("VELORINA_MAP_PROBE"), QStringLiteral("127.0.0.1:%1").arg(port_));
        return env;
    }

private:
    TileServer(int maxAge, int port) : port_(port), maxAge_(maxAge) {}

    QProcess process_;
    int port_ = 0;
    int maxAge_ = 0;
};

// A port on 127.0.0.1 that nobody listens on (free a moment ago).
int FreePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// The share of an area of the screen in the tiles' magenta (after the page's tile filter).
double TileShare(const QRect& area)
{
    if (!area.isValid()) {
        return 0;
    }
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    int magenta = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            magenta += qRed(p) > 140 && qBlue(p) > 140 && qGreen(p) < 90 ? 1 : 0;
        }
    }
    return static_cast<double>(magenta) / std::max(1, image.width() * image.height());
}

// The whole program, as installed, driven as a user would, in English and then in Korean
// (chosen by LANG): mouse clicks and key presses from the X server, what changed read from the
// state report and the screen. Once with the map online (a tile server on this machine), once
// offline (the probe finds nobody).
class EndToEnd : public testing::TestWithParam<bool>
{};

INSTANTIATE_TEST_SUITE_P(VelorinaProgram, EndToEnd, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "Online" : "Offline";
                         });

TEST_P(EndToEnd, InEnglishAndKorean)
{
    const bool online = GetParam();
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "xdotool is missing (scripts/install-deps.sh installs it)";
    }
    const QString card = testing_support::TestCardsFolder() + QStringLiteral("/long");
    // The program's own option file (its config folder is named after it).
    const QString options =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/velorina/option.ini");
    const QString shots = QStringLiteral(VELORINA_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    // The capture folder of the options is the Documents folder when it exists (else the
    // working directory, which differs between the program and this test).
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    std::unique_ptr<TileServer> tiles;
    std::unique_ptr<TileServer> comeBack; // offline: started later, in the first run only
    QProcessEnvironment network;
    if (online) {
        tiles = std::make_unique<TileServer>();
        ASSERT_GT(tiles->Port(), 0) << "the tile server did not start";
        network = tiles->Environment();
    } else {
        // A port nobody listens on yet: the probe is refused at once. In the first run a tile
        // server starts there while the program runs.
        comeBack = TileServer::Later(FreePort());
        network = comeBack->Environment();
    }

    // Before anything is opened, Ctrl+P does nothing.
    {
        Program bare({}, QStringLiteral("en_US.UTF-8"), network);
        const auto shown = bare.WaitForState(QStringLiteral("shown window=(\\d+)"), kWaitMs);
        ASSERT_TRUE(shown.hasMatch()) << bare.LastLine().toStdString();
        ASSERT_TRUE(bare.WaitForState(QStringLiteral("panes=1"), kWaitMs).hasMatch());
        Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), shown.captured(1),
             QStringLiteral("key"), QStringLiteral("ctrl+p")});
        EXPECT_FALSE(bare.WaitForState(QStringLiteral("modal=[^-]"), 700).hasMatch())
            << bare.LastLine().toStdString();
    }

    struct Run
    {
        const char* locale;
        const char* name;
        const char* menuFirst;
    };
    for (const Run& run : {Run{"en_US.UTF-8", "en", "File_Open_(ctrl+o)"},
                           Run{"ko_KR.UTF-8", "ko", "파일오픈_(ctrl+o)"}}) {
        SCOPED_TRACE(run.name);
        Program p({card}, QString::fromLatin1(run.locale), network);
        const auto shown = p.WaitForState(QStringLiteral("shown window=(\\d+)"), kWaitMs);
        ASSERT_TRUE(shown.hasMatch()) << p.LastLine().toStdString();
        const QString window = shown.captured(1);
        const auto key = [&](const QString& keys) {
            Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                 QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), keys});
        };
        const auto waitFor = [&](const QString& pattern) {
            const bool seen = p.WaitForState(pattern, kWaitMs).hasMatch();
            EXPECT_TRUE(seen) << "waiting for " << pattern.toStdString() << "; last line "
                              << p.LastLine().toStdString();
            return seen;
        };
        ASSERT_TRUE(waitFor(kPlaying));
        ASSERT_TRUE(waitFor(QStringLiteral(" all=\\d")));

        // Both channels: the ALL button, then both pictures; the list shows the card.
        Click(Centre(p.Field(QStringLiteral("all"))));
        ASSERT_TRUE(waitFor(QStringLiteral(" view=3")));
        EXPECT_EQ(p.Field(QStringLiteral("list")), QStringLiteral("3"));
        const QRect front = ParseRect(p.Field(QStringLiteral("first")));
        const QRect rear = ParseRect(p.Field(QStringLiteral("second")));
        Stats f;
        Stats r;
        EXPECT_TRUE(WaitUntil(
            [&] {
                f = Measure(front);
                r = Measure(rear);
                return f.spread > 20 && r.spread > 10 && f.luma > r.luma + 20;
            },
            kWaitMs))
            << "front luma " << f.luma << " spread " << f.spread << ", rear luma " << r.luma
            << " spread " << r.spread;
        // Beside the pictures, now half as wide, only the background: no picture of the single
        // channel view is left there.
        for (const QRect& surface : {front, rear}) {
            int other = 0;
            EXPECT_TRUE(WaitUntil(
                [&] {
                    other = BandPixelsNotBackground(surface);
                    return other == 0;
                },
                3000))
                << other << " pixels beside the picture are not the background";
        }

        // The map's position and the G-sensor values move with the video.
        const QString lat = p.Field(QStringLiteral("lat"));
        const QString g = p.Field(QStringLiteral("g"));
        EXPECT_TRUE(WaitUntil(
            [&] {
                return p.Field(QStringLiteral("lat")) != lat && p.Field(QStringLiteral("g")) != g;
            },
            kWaitMs))
            << "map " << lat.toStdString() << ", G-sensor " << g.toStdString() << " stood still";
        // The page (made once the pictures show) has the route (read back from the page), a
        // scale and a marker that follows the video, online and offline alike.
        EXPECT_TRUE(WaitUntil(
            [&] { return p.Field(QStringLiteral("mapview")) != QStringLiteral("-"); }, kWaitMs))
            << "no map page; last line " << p.LastLine().toStdString();
        EXPECT_TRUE(
            WaitUntil([&] { return p.Field(QStringLiteral("route")).toInt() > 10; }, kWaitMs))
            << "the page has no route; last line " << p.LastLine().toStdString();
        EXPECT_EQ(p.Field(QStringLiteral("scale")), QStringLiteral("1"));
        QString marker;
        EXPECT_TRUE(WaitUntil(
            [&] {
                marker = p.Field(QStringLiteral("marker"));
                return marker != QStringLiteral("-") && !marker.isEmpty();
            },
            kWaitMs))
            << "the page has no marker";
        EXPECT_TRUE(WaitUntil(
            [&] {
                const QString now = p.Field(QStringLiteral("marker"));
                return now != marker && now != QStringLiteral("-");
            },
            kWaitMs))
            << "the marker stood still at " << marker.toStdString();
        const auto tilesCover = [&](double least) {
            double share = 0;
            const bool covered = WaitUntil(
                [&] {
                    share = TileShare(ParseRect(p.Field(QStringLiteral("mapview"))));
                    return share > least;
                },
                kWaitMs);
            EXPECT_TRUE(covered) << "tiles cover " << share << " of the map view; last line "
                                 << p.LastLine().toStdString();
        };
        if (online) {
            tilesCover(0.3);
            EXPECT_EQ(p.Field(QStringLiteral("offline")), QStringLiteral("0"));
        } else {
            // A plain background and the note; no tile anywhere.
            EXPECT_TRUE(WaitUntil(
                [&] { return p.Field(QStringLiteral("offline")) == QStringLiteral("1"); }, kWaitMs))
                << p.LastLine().toStdString();
            EXPECT_LT(TileShare(ParseRect(p.Field(QStringLiteral("mapview")))), 0.01);
            if (comeBack) {
                // The tile server starts where the program looks: the tiles come, no restart.
                comeBack->Start();
                ASSERT_GT(comeBack->Port(), 0) << "the tile server did not start";
                tilesCover(0.3);
                EXPECT_TRUE(WaitUntil(
                    [&] { return p.Field(QStringLiteral("offline")) == QStringLiteral("0"); },
                    kWaitMs))
                    << p.LastLine().toStdString();
            }
        }
        QGuiApplication::primaryScreen()
            ->grabWindow(window.toULongLong())
            .save(QStringLiteral("%1/velorina-%2%3.png")
                      .arg(shots, QString::fromLatin1(run.name),
                           online ? QStringLiteral("") : QStringLiteral("-offline")));

        // Space pauses and resumes; Page Down plays the next recording.
        key(QStringLiteral("space"));
        waitFor(QStringLiteral(" play=0"));
        key(QStringLiteral("space"));
        waitFor(QStringLiteral(" play=1"));
        key(QStringLiteral("Next"));
        waitFor(QStringLiteral("current=1 playing=1"));

        // The recording brakes hard half way: one event mark there; Ctrl+Right goes to it.
        const auto events =
            p.WaitForState(QStringLiteral(" events=(0\\.[45]\\d\\d)/(\\d\\.\\d\\d) "), kWaitMs);
        ASSERT_TRUE(events.hasMatch()) << p.LastLine().toStdString();
        EXPECT_GE(events.captured(2).toDouble(), 0.5);
        const double event = events.captured(1).toDouble();
        key(QStringLiteral("ctrl+Right"));
        EXPECT_TRUE(WaitUntil(
            [&] {
                const double now = p.Field(QStringLiteral("position")).toDouble();
                return now >= event - 0.01 && now < event + 0.1;
            },
            kWaitMs))
            << "no jump to the event at " << event << "; last line " << p.LastLine().toStdString();

        // Right seeks forward: one report to the next jumps further than playing moves.
        double previous = p.Field(QStringLiteral("position")).toDouble();
        key(QStringLiteral("Right"));
        EXPECT_TRUE(WaitUntil(
            [&] {
                const double now = p.Field(QStringLiteral("position")).toDouble();
                const bool jumped = now > previous + 0.08;
                previous = now;
                return jumped;
            },
            kWaitMs))
            << "no jump forward; position " << previous;

        // Up at 100 stays 100.
        Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("key"),
             QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("--repeat"),
             QStringLiteral("110"), QStringLiteral("Up")});
        waitFor(QStringLiteral(" volume=100 "));
        key(QStringLiteral("Up"));
        QThread::msleep(300);
        EXPECT_EQ(p.Field(QStringLiteral("volume")), QStringLiteral("100"));

        // The context menu in the language of the run: Speed > Fast; then F resets the speed.
        Click(front.center(), 3);
        waitFor(QStringLiteral(" menu=%1")
                    .arg(QRegularExpression::escape(QString::fromUtf8(run.menuFirst))));
        // The menu, which opens at the mouse, is as dark as the window.
        QThread::msleep(300);
        const Stats menu = Measure(QRect(front.center() + QPoint(4, 4), QSize(120, 60)));
        EXPECT_LT(menu.luma, 100) << "the context menu is light";
        // Down past the five commands (the two event jumps among them) and Brightness.
        QStringList toFast{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")};
        for (int i = 0; i < 8; ++i) {
            toFast << QStringLiteral("Down");
        }
        Xdo(toFast << QStringLiteral("Right") << QStringLiteral("Return"));
        waitFor(QStringLiteral(" speed=5 "));
        key(QStringLiteral("f"));
        waitFor(QStringLiteral(" speed=4 "));

        // Escape twice: full window and back. Ctrl+M floats the map and docks it again.
        key(QStringLiteral("Escape"));
        waitFor(QStringLiteral(" maximised=1 "));
        key(QStringLiteral("Escape"));
        waitFor(QStringLiteral(" maximised=0 "));
        key(QStringLiteral("ctrl+m"));
        waitFor(QStringLiteral(" map=floating "));
        key(QStringLiteral("ctrl+m"));
        waitFor(QStringLiteral(" map=docked "));

        // Settings, cancelled: option.ini is written again with the same values.
        const ViewerOptions kept = ViewerOptions::Load(options);
        QFile::remove(options);
        Click(Centre(p.Field(QStringLiteral("settings"))));
        const auto dialog =
            p.WaitForState(QStringLiteral(" modal=velorina::CKelOptionDlg:(\\d+):"), kWaitMs);
        ASSERT_TRUE(dialog.hasMatch()) << p.LastLine().toStdString();
        Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog.captured(1),
             QStringLiteral("key"), QStringLiteral("Escape")});
        waitFor(QStringLiteral(" modal=- "));
        EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(options); }, kWaitMs));
        EXPECT_EQ(ViewerOptions::Load(options), kept);

        // About: opens, and its OK button closes it.
        Click(Centre(p.Field(QStringLiteral("about"))));
        const auto about =
            p.WaitForState(QStringLiteral(" modal=velorina::AboutBox:\\d+:(\\S+) "), kWaitMs);
        ASSERT_TRUE(about.hasMatch()) << p.LastLine().toStdString();
        Click(ParseRect(about.captured(1)).topLeft() + QPoint(190 + 30, 120 + 12));
        waitFor(QStringLiteral(" modal=- "));

        // The close button ends the process promptly and releases the lock.
        QElapsedTimer closing;
        closing.start();
        Click(Centre(p.Field(QStringLiteral("close"))));
        EXPECT_TRUE(p.Process().waitForFinished(5000));
        std::printf("[ %s ] closed %lld ms after the click\n", run.name,
                    static_cast<long long>(closing.elapsed()));
        EXPECT_EQ(p.Process().exitCode(), 0);
        QLockFile lock(InstanceLockPath(PrivateRuntimeFolder().path));
        EXPECT_TRUE(lock.tryLock(0)) << "the lock was left behind";
        comeBack.reset(); // the second run is offline throughout
    }
}

// Tiles the server let the web engine keep (Cache-Control max-age) show again from its disk
// cache when the program starts once more with the server gone.
TEST(VelorinaProgram, TilesSeenOnlineShowOfflineFromTheCache)
{
    const QString card = testing_support::TestCardsFolder() + QStringLiteral("/long");
    const auto tileShare = [](Program& p) {
        return TileShare(ParseRect(p.Field(QStringLiteral("mapview"))));
    };
    const auto started = [&](Program& p) {
        const bool playing =
            p.WaitForState(QStringLiteral("shown window=(\\d+)"), kWaitMs).hasMatch() &&
            p.WaitForState(kPlaying, kWaitMs).hasMatch();
        EXPECT_TRUE(playing) << p.LastLine().toStdString();
        return playing;
    };
    QProcessEnvironment network;
    {
        const TileServer tiles(24 * 3600);
        ASSERT_GT(tiles.Port(), 0) << "the tile server did not start";
        network = tiles.Environment();
        Program online({card}, QStringLiteral("en_US.UTF-8"), network);
        ASSERT_TRUE(started(online));
        double share = 0;
        EXPECT_TRUE(WaitUntil(
            [&] {
                share = tileShare(online);
                return share > 0.3;
            },
            kWaitMs))
            << "online, tiles cover " << share << " of the map view";
        Click(Centre(online.Field(QStringLiteral("close"))));
        ASSERT_TRUE(online.Process().waitForFinished(kWaitMs));
    } // the tile server stops: nobody answers at its address any more

    Program offline({card}, QStringLiteral("en_US.UTF-8"), network);
    ASSERT_TRUE(started(offline));
    EXPECT_TRUE(WaitUntil(
        [&] { return offline.Field(QStringLiteral("offline")) == QStringLiteral("1"); }, kWaitMs))
        << offline.LastLine().toStdString();
    double share = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            share = tileShare(offline);
            return share > 0.3;
        },
        kWaitMs))
        << "offline, tiles from the cache cover " << share << " of the map view";
}

TEST(VelorinaProgram, WithoutADisplayOneLineAndAnExitStatus)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELORINA_PROGRAM), {Card()});
    ASSERT_TRUE(p.waitForFinished(kWaitMs));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    EXPECT_EQ(err.count(u'\n'), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("display"))) << err.toStdString();
}

TEST(VelorinaProgram, CommandLine)
{
    struct Case
    {
        QStringList args;
        int exitCode;
        const char* out;
    };
    const Case cases[] = {{{"--version"}, 0, "velorina 0.1"},
                          {{"--help"}, 0, "--lang"},
                          {{"--help"}, 0, "Usage: velorina [options]"},
                          {{"--bogus"}, 2, "bogus"},
                          {{"--lang", "fr"}, 2, "en or ko"}};
    for (const Case& c : cases) {
        QProcess p;
        p.start(QStringLiteral(VELORINA_PROGRAM), c.args);
        ASSERT_TRUE(p.waitForFinished(kWaitMs));
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        const QString out =
            QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_TRUE(out.contains(QString::fromLatin1(c.out))) << out.toStdString();
    }
}

// Closing while both channels play and messages pour in never hangs, fifty times in a row.
TEST(MainWindowPlayback, CloseDuringPlaybackNeverHangs)
{
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        auto bus = std::make_unique<MessageBus>();
        auto window = std::make_unique<MainWindow>(*bus);
        window->OnInitDialog();
        window->show();
        window->CreatePanes();
        ASSERT_NE(window->Player(), nullptr);
        CFileLoader loader;
        window->InstallRecordings(loader.LoadFiles({Card()}, {}).recordings);
        ASSERT_TRUE(WaitUntil([&] { return window->Player()->View(0)->IsShowingVideo(); }, kWaitMs))
            << "waiting for channel 1 to play";
        // A burst: positions, index changes and reloads, as the panes post them.
        for (int i = 0; i < 200; ++i) {
            bus->Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(static_cast<float>(i) / 400));
            if (i % 50 == 0) {
                bus->Post(CHANGE_VIDEO_INDEX, IndexPayload(i / 50));
                bus->Post(VIDEO_RELOAD);
                bus->Post(NEW_VIDEO_PLAY);
            }
        }
        QSignalSpy closed(window.get(), &MainWindow::closed);
        window->close();
        ASSERT_TRUE(WaitUntil([&] { return !closed.isEmpty(); }, kWaitMs))
            << "waiting for the close";
        EXPECT_FALSE(bus->IsRunning());
        window.reset();
        bus->Shutdown();
    }
}

} // namespace
