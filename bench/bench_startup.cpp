// Start-up and opening figures of the viewer, each printed beside its floor measured in the
// same run:
//  - start to window shown and start to channel 1's first picture, for the real program on a
//    sample card; floor: a bare Qt program (this one, --bare) showing one window;
//  - peak memory (VmHWM) while the card plays; floor: the bare Qt window;
//  - a card of 4,000 files opened by drop: time to channel 1's first picture, and the longest
//    gap between ticks of a 5 ms timer on the UI thread meanwhile (the time this tool spends
//    grabbing the screen to see the picture is left out); floors: the catalogue's bare walk
//    with an open and a 64 KiB read of every file, and the longest gap while idle. Dropped
//    twice: right after the panes are made (as the command line opens, the map page loading),
//    then on a settled window.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" velorina-startup-bench CARD [--runs N]
//
// CARD is a sample card (make-sample-card). The 4,000-file card is made beside it from hard
// links to CARD's first recording. Must run on an X display.

#include "app/main_window.h"
#include "bench_big_card.h"
#include "bench_ui_gaps.h"
#include "bus/message_bus.h"
#include "playback/channel_view.h"
#include "playback/player_pane.h"
#include "telemetry/map_control.h"

#include <QApplication>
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
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace velorina;

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Luma spread of a screen area: a test pattern has a large one, an empty pane none.
double Spread(const QRect& area)
{
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    double sum = 0;
    double sumSq = 0;
    const int n = std::max(1, image.width() * image.height() / 16);
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const double l = qGray(image.pixel(x, y));
            sum += l;
            sumSq += l * l;
        }
    }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sumSq / n - mean * mean));
}

QRect ParseRect(const QString& text)
{
    const QStringList p = text.split(u',');
    return p.size() == 4 ? QRect(p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt()) : QRect();
}

long PeakKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

struct Run
{
    double shownMs = -1;
    double pictureMs = -1;
    long peakKiB = -1;
};

// Starts program with args; times the "shown" line and, when a picture is asked for, the
// first picture in channel 1's place; reads the peak memory after playSeconds of playing.
Run TimeProgram(const QString& program, const QStringList& args, bool picture, int playSeconds)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELORINA_REPORT_STATE"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    Run run;
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    QRect first;
    const QRegularExpression playing(QStringLiteral(R"(playing=1 first=(\S+))"));
    while (clock.elapsed() < 60000 && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(1);
        while (p.canReadLine()) {
            const QString line = QString::fromUtf8(p.readLine());
            if (line.contains(QStringLiteral("shown")) && run.shownMs < 0) {
                run.shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            }
            if (const auto m = playing.match(line); m.hasMatch()) {
                first = ParseRect(m.captured(1));
            }
        }
        if (run.shownMs >= 0 && !picture) {
            break;
        }
        if (picture && first.isValid() && Spread(first) > 20) {
            run.pictureMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (playSeconds > 0) {
        QThread::sleep(playSeconds);
        run.peakKiB = PeakKiB(p.processId());
    }
    p.kill();
    p.waitForFinished(5000);
    return run;
}

// --bare: the floor program, one window, says "shown" at its first paint.
class BareWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent* /*e*/) override
    {
        if (!said_) {
            said_ = true;
            std::printf("shown\n");
            std::fflush(stdout);
        }
    }

private:
    bool said_ = false;
};

int RunBare(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.resize(1065, 758);
    window.show();
    return app.exec();
}

using bench::Gaps;

void BigDrop(const QString& card)
{
    QTemporaryDir scratch;
    const QString big = bench::MakeBigCard(card, scratch.path() + QStringLiteral("/big"));
    if (big.isEmpty()) {
        std::printf("4,000-file drop: could not make the card (hard links in %s)\n",
                    qPrintable(scratch.path()));
        return;
    }
    std::vector<char> buffer(64 * 1024);
    QElapsedTimer floorClock;
    floorClock.start();
    bench::WalkAndRead(QFile::encodeName(big), buffer);
    const double floorMs = static_cast<double>(floorClock.nsecsElapsed()) / 1e6;

    // Twice: dropped right after the panes are made, as the command line does, while the map
    // page still loads (the first web view of the process), then on a settled window.
    for (const bool early : {true, false}) {
        MessageBus bus;
        MainWindow window(bus);
        window.OnInitDialog();
        window.show();
        window.CreatePanes();
        Gaps idle;
        if (!early) {
            MapPane* map = window.Map();
            bench::WatchUiGaps([map] { return map->PageLoaded(); }, 30000);
            bench::WatchUiGaps([] { return false; }, 500); // let the window and libvlc settle
            idle = bench::WatchUiGaps([] { return false; }, 1000);
        }
        const ChannelView* first = window.Player()->View(0);
        QElapsedTimer clock;
        clock.start();
        window.OpenDropped({big});
        double pictureMs = -1;
        const Gaps busy = bench::WatchUiGaps(
            [&] {
                if (first->IsShowingVideo()) {
                    const QRect area(first->Surface()->mapToGlobal(QPoint(0, 0)),
                                     first->Surface()->size());
                    if (Spread(area) > 20) {
                        pictureMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                        return true;
                    }
                }
                return false;
            },
            60000);
        if (!early) {
            std::printf("4,000-file card by drop on a settled window (%d recordings installed)\n",
                        bus.RecordingCount());
            std::printf("  drop to first picture:        %8.1f ms   floor (walk + open + 64 KiB "
                        "read): %8.1f ms\n",
                        pictureMs, floorMs);
            std::printf("  longest UI-thread gap:        %8.1f ms   floor (same timer, idle "
                        "window):    %8.1f ms\n",
                        busy.longestMs, idle.longestMs);
        } else {
            std::printf("the same dropped as the window's panes are made (the map page loading)\n");
            std::printf("  drop to first picture:        %8.1f ms\n", pictureMs);
            std::printf("  longest UI-thread gap:        %8.1f ms\n", busy.longestMs);
        }
        window.close();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare") {
        return RunBare(argc, argv);
    }
    PrepareWebEngine(); // the window made in this process has the map's web engine
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: velorina-startup-bench CARD [--runs N]\n");
        return 2;
    }
    const QString card = QFileInfo(args[1]).absoluteFilePath();
    const int runs = args.size() > 3 && args[2] == QStringLiteral("--runs") ? args[3].toInt() : 5;
    const QString program = QStringLiteral(VELORINA_PROGRAM);
    const QString self = QCoreApplication::applicationFilePath();

    // Each program with its own runtime folder, so the copies never meet at the lock.
    QTemporaryDir userDirs;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(userDirs.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(userDirs.path() + QStringLiteral("/config")));

    std::vector<double> bareShown;
    std::vector<double> shown;
    std::vector<double> picture;
    for (int i = 0; i < runs; ++i) {
        bareShown.push_back(TimeProgram(self, {QStringLiteral("--bare")}, false, 0).shownMs);
        const Run r = TimeProgram(program, {card}, true, 0);
        shown.push_back(r.shownMs);
        picture.push_back(r.pictureMs);
    }
    const double floor = Median(bareShown);
    std::printf("start-up, median of %d runs (floor: a bare Qt program showing one window)\n",
                runs);
    std::printf("  start to window shown:        %8.1f ms   floor %8.1f ms   (%.2fx)\n",
                Median(shown), floor, Median(shown) / floor);
    std::printf("  start to channel 1 picture:   %8.1f ms   floor %8.1f ms   (%.2fx)\n",
                Median(picture), floor, Median(picture) / floor);

    const Run bare = TimeProgram(self, {QStringLiteral("--bare")}, false, 2);
    const Run playing = TimeProgram(program, {card}, true, 5);
    std::printf(
        "peak memory (VmHWM) while the card plays: %ld KiB   floor (bare Qt window): %ld KiB\n",
        playing.peakKiB, bare.peakKiB);

    BigDrop(card);
    return 0;
}
