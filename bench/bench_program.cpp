// The whole program (the real velorina process) on a 1080p two-channel card, driven with real
// X input (xdotool), each figure printed beside its floor measured in the same run:
//  - start to first picture in both channels (the ALL view is chosen at start); floor: two
//    cvlc processes started on the same files, to the first picture (without a window manager
//    both their windows open at the screen's corner);
//  - CPU while both channels play with the map and the G-sensor curves live, over a window of
//    steady playback: the program and the X server; floor: two cvlc processes (sum) and the X
//    server;
//  - peak memory (VmHWM) after that; floors: two cvlc processes (sum) and a bare Qt window;
//  - a key press to the changed picture: Space (playing: the play button's picture changes)
//    and Right (paused: the front picture changes to the new place); floor: a bare Qt window
//    (this tool, --bare) whose colour flips on a key press, timed the same way;
//  - Ctrl+R while paused to both channels' pictures and their sidecar written; floor: the ffmpeg
//    program writing one picture of each channel.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" velorina-program-bench [CARD] [--runs N]
//        [--window SECONDS]
//
// CARD defaults to build/bench-cards/program-1080p30 (one 40 s recording, 1920x1080 at 30 fps,
// written with make-sample-card when missing). Needs xdotool and cvlc.

#include "bench_process.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace velorina;
using bench::PeakKiB;
using bench::ProcessCpuSeconds;
using bench::Pump;

namespace {

constexpr int kLimitMs = 60000;

double Since(const QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

QImage Grab(const QRect& area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Grey-level spread of an area: a picture, not a flat fill.
double Spread(const QImage& image)
{
    double sum = 0;
    double sumSq = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const double l = qGray(image.pixel(x, y));
            sum += l;
            sumSq += l * l;
            ++n;
        }
    }
    const double mean = n > 0 ? sum / n : 0;
    return n > 0 ? std::sqrt(std::max(0.0, sumSq / n - mean * mean)) : 0;
}

// Mean absolute grey difference of two grabs of the same area.
double Difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return 255;
    }
    double sum = 0;
    int n = 0;
    for (int y = 0; y < a.height(); y += 2) {
        for (int x = 0; x < a.width(); x += 2) {
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            ++n;
        }
    }
    return n > 0 ? sum / n : 0;
}

QRect ParseRect(const QString& text)
{
    const QStringList p = text.split(u',');
    return p.size() == 4 ? QRect(p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt()) : QRect();
}

// The children's home folder, removed when the benchmark ends.
QString ScratchHome()
{
    static const QTemporaryDir home;
    return home.path();
}

// How many files of the pattern the capture folder holds.
qsizetype Captured(const QString& pattern)
{
    return QDir(ScratchHome() + QStringLiteral("/Documents"))
        .entryList({pattern}, QDir::Files)
        .size();
}

void Xdo(const QStringList& args)
{
    QProcess::execute(QStringLiteral("xdotool"), args);
}

// A child process that prints state lines; the newest one and its fields.
class Child
{
public:
    Child(const QString& program, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELORINA_REPORT_STATE"), QStringLiteral("1"));
        // A home of its own: fresh options, and the capture folder (~/Documents) the still
        // pictures are counted in.
        env.insert(QStringLiteral("HOME"), ScratchHome());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, args);
    }
    ~Child()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Read()
    {
        process_.waitForReadyRead(1);
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (line.contains(QStringLiteral("window="))) {
                window_ = line.section(QStringLiteral("window="), 1).section(u' ', 0, 0);
            }
            last_ = line;
        }
    }
    QString Field(const QString& name)
    {
        Read();
        const QRegularExpression re(QStringLiteral("(?:^| )%1=(\\S*)").arg(name));
        return re.match(last_).captured(1);
    }
    // Reads until the newest line holds pattern; false after the limit.
    bool WaitFor(const QString& pattern, int limitMs = kLimitMs)
    {
        const QRegularExpression re(pattern);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < limitMs && process_.state() != QProcess::NotRunning) {
            Read();
            if (re.match(last_).hasMatch()) {
                return true;
            }
        }
        return false;
    }
    const QString& Window() const { return window_; }
    QProcess& Process() { return process_; }

private:
    QProcess process_;
    QString last_;
    QString window_;
};

// Presses keys in window and times until the picture in area differs; -1 on time-out.
double KeyToPicture(const QString& window, const QString& keys, const QRect& area, double threshold)
{
    const QImage before = Grab(area);
    QElapsedTimer t;
    t.start();
    Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("key"),
         keys});
    while (t.elapsed() < 5000) {
        if (Difference(before, Grab(area)) > threshold) {
            return Since(t);
        }
    }
    return -1;
}

double Median(std::vector<double> v)
{
    v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Row(const char* what, double value, double floor, const char* unit)
{
    if (value < 0 || floor <= 0) {
        std::printf("  %-44s %9.1f %s   floor %9.1f %s\n", what, value, unit, floor, unit);
        return;
    }
    std::printf("  %-44s %9.1f %s   floor %9.1f %s   ratio %5.2f\n", what, value, unit, floor, unit,
                value / floor);
}

// --bare: one black window that turns white on a key press (and back on the next).
class BareWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent* /*e*/) override
    {
        QPainter(this).fillRect(rect(), white_ ? Qt::white : Qt::black);
        if (!said_) {
            said_ = true;
            std::printf("velorina-state shown window=%llu\n",
                        static_cast<unsigned long long>(winId()));
            std::fflush(stdout);
        }
    }
    void keyPressEvent(QKeyEvent* /*e*/) override
    {
        white_ = !white_;
        update();
    }

private:
    bool said_ = false;
    bool white_ = false;
};

int RunBare(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow w;
    w.setGeometry(0, 0, 400, 300);
    w.show();
    return QApplication::exec();
}

QString DefaultCard()
{
    const QString card = QStringLiteral(VELORINA_BINARY_DIR "/bench-cards/program-1080p30");
    if (!QFileInfo::exists(card + QStringLiteral("/sample-card.json"))) {
        std::printf("writing %s ...\n", qPrintable(card));
        std::fflush(stdout);
        QProcess::execute(QStringLiteral("python3"),
                          {QStringLiteral(VELORINA_SOURCE_DIR "/tools/make-sample-card"), card,
                           QStringLiteral("--recordings"), QStringLiteral("1"),
                           QStringLiteral("--seconds"), QStringLiteral("40"),
                           QStringLiteral("--size"), QStringLiteral("1920x1080"),
                           QStringLiteral("--fps"), QStringLiteral("30"), QStringLiteral("--plain"),
                           QStringLiteral("--quiet")});
    }
    return card;
}

QStringList Files(const QString& card, const QString& pattern)
{
    QStringList out;
    QDirIterator it(card, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out << it.next();
    }
    out.sort();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--bare") == 0) {
            return RunBare(argc, argv);
        }
    }
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int runs = 3;
    int window = 10;
    QString card;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--runs") && i + 1 < args.size()) {
            runs = args[++i].toInt();
        } else if (args[i] == QStringLiteral("--window") && i + 1 < args.size()) {
            window = args[++i].toInt();
        } else {
            card = args[i];
        }
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        std::printf("xdotool is missing (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    if (card.isEmpty()) {
        card = DefaultCard();
    }
    const QStringList fronts = Files(card, QStringLiteral("*_F*.mp4"));
    const QStringList rears = Files(card, QStringLiteral("*_R*.mp4"));
    if (fronts.isEmpty() || rears.isEmpty()) {
        std::printf("no front and rear file under %s\n", qPrintable(card));
        return 1;
    }
    const QString program = QStringLiteral(VELORINA_PROGRAM);
    const qint64 xPid = bench::XServerPid();
    std::printf("card %s; %d runs; CPU window %d s; %d CPU cores\n\n", qPrintable(card), runs,
                window, QThread::idealThreadCount());

    std::vector<double> start, startFloor, cpu, cpuX, cpuFloor, cpuFloorX, peak, peakFloor,
        peakBare, space, right, keyFloor, stills, stillsFloor;
    for (int run = 0; run < runs; ++run) {
        // The program: start, ALL view, both pictures.
        {
            QElapsedTimer t;
            t.start();
            Child p(program, {card});
            if (!p.WaitFor(QStringLiteral(" all=\\d"))) {
                std::printf("  the program did not come up\n");
                return 1;
            }
            Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), p.Window()});
            // The ALL button shows once the recording's second channel is known: click until
            // the view changes.
            const QRect all = ParseRect(p.Field(QStringLiteral("all")));
            do {
                Xdo({QStringLiteral("mousemove"), QString::number(all.center().x()),
                     QString::number(all.center().y()), QStringLiteral("click"),
                     QStringLiteral("1")});
            } while (!p.WaitFor(QStringLiteral(" view=3"), 200) && t.elapsed() < kLimitMs);
            // The surfaces' places from the newest line: the line that first says view=3 may
            // still carry the places before the layout.
            QRect front = ParseRect(p.Field(QStringLiteral("first")));
            QRect rear = ParseRect(p.Field(QStringLiteral("second")));
            while (t.elapsed() < kLimitMs &&
                   !(Spread(Grab(front)) > 20 && Spread(Grab(rear)) > 5)) {
                p.Read();
                front = ParseRect(p.Field(QStringLiteral("first")));
                rear = ParseRect(p.Field(QStringLiteral("second")));
            }
            start.push_back(Since(t));

            // CPU with the map and curves live, then the peak.
            Pump(2000);
            const double c0 = ProcessCpuSeconds(p.Process().processId());
            const double x0 = ProcessCpuSeconds(xPid);
            QElapsedTimer w;
            w.start();
            Pump(window * 1000);
            const double wall = static_cast<double>(w.elapsed()) / 1000.0;
            cpu.push_back(100.0 * (ProcessCpuSeconds(p.Process().processId()) - c0) / wall);
            cpuX.push_back(100.0 * (ProcessCpuSeconds(xPid) - x0) / wall);
            peak.push_back(static_cast<double>(PeakKiB(p.Process().processId())) / 1024.0);

            // Space while playing: the play button's picture changes.
            p.Read();
            const QRect play = ParseRect(p.Field(QStringLiteral("playbutton")));
            space.push_back(KeyToPicture(p.Window(), QStringLiteral("space"), play, 2));
            p.WaitFor(QStringLiteral(" play=0"));
            Pump(1000); // the last pictures before the pause are shown
            // Right while paused: the front picture changes to the new place (a still
            // picture, so any change is the seek's).
            right.push_back(KeyToPicture(p.Window(), QStringLiteral("Right"), front, 0.3));
            // Ctrl+R while paused: both channels' pictures and the moment's sidecar written
            // (they appear together, renamed from temporary names).
            const qsizetype before = Captured(QStringLiteral("*.json"));
            QElapsedTimer k;
            k.start();
            Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), p.Window(),
                 QStringLiteral("key"), QStringLiteral("ctrl+r")});
            while (k.elapsed() < kLimitMs && Captured(QStringLiteral("*.json")) <= before) {
                QThread::msleep(1);
            }
            stills.push_back(Captured(QStringLiteral("*.json")) > before ? Since(k) : -1);
        }

        // Floor of the still pictures: the ffmpeg program writing one picture of each channel
        // at the same place, one after the other.
        {
            const QTemporaryDir out;
            QElapsedTimer t;
            t.start();
            bool ok = true;
            for (const QString& file : {fronts.first(), rears.first()}) {
                ok = ok &&
                     QProcess::execute(
                         QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"),
                          QStringLiteral("5"), QStringLiteral("-i"), file,
                          QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-y"),
                          out.filePath(QFileInfo(file).baseName() + QStringLiteral(".png"))}) == 0;
            }
            stillsFloor.push_back(ok ? Since(t) : -1);
        }

        // Floor: two cvlc processes on the same files.
        {
            QElapsedTimer t;
            t.start();
            const bench::CvlcPair cvlc(fronts.first(), rears.first(), 960);
            // Without a window manager both windows open at the screen's corner: the first
            // picture of either is what can be seen.
            const QRect corner(0, 0, 960, 540);
            while (t.elapsed() < kLimitMs && Spread(Grab(corner)) <= 5) {
                QThread::msleep(1);
            }
            startFloor.push_back(cvlc.Started() ? Since(t) : -1);
            Pump(2000);
            const double c0 = cvlc.CpuSeconds();
            const double x0 = ProcessCpuSeconds(xPid);
            QElapsedTimer w;
            w.start();
            Pump(window * 1000);
            const double wall = static_cast<double>(w.elapsed()) / 1000.0;
            cpuFloor.push_back(100.0 * (cvlc.CpuSeconds() - c0) / wall);
            cpuFloorX.push_back(100.0 * (ProcessCpuSeconds(xPid) - x0) / wall);
            peakFloor.push_back(static_cast<double>(cvlc.PeakKiB()) / 1024.0);
        }

        // Floor: a bare Qt window, its start and a key press to its new colour.
        {
            Child bare(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")});
            if (bare.WaitFor(QStringLiteral("shown window="))) {
                Pump(300);
                keyFloor.push_back(KeyToPicture(bare.Window(), QStringLiteral("space"),
                                                QRect(0, 0, 400, 300), 100));
                peakBare.push_back(static_cast<double>(PeakKiB(bare.Process().processId())) /
                                   1024.0);
            }
        }
    }

    std::printf("medians of %d runs:\n", runs);
    Row("start to a picture in both channels", Median(start), Median(startFloor), "ms");
    std::printf(
        "    (floor: two cvlc processes started on the same files, to the first picture)\n");
    Row("CPU while playing, map and curves live", Median(cpu), Median(cpuFloor), "% ");
    Row("  the X server meanwhile", Median(cpuX), Median(cpuFloorX), "% ");
    std::printf("    (floor: two cvlc processes, sum)\n");
    Row("peak memory (VmHWM)", Median(peak), Median(peakFloor), "MB");
    std::printf("    (floor: two cvlc processes, sum; a bare Qt window: %.1f MB)\n",
                Median(peakBare));
    Row("Space to the changed play button", Median(space), Median(keyFloor), "ms");
    Row("Right (paused) to the changed picture", Median(right), Median(keyFloor), "ms");
    std::printf("    (floor: a bare Qt window's key press to its new colour, same timing)\n");
    Row("Ctrl+R (paused) to both pictures written", Median(stills), Median(stillsFloor), "ms");
    std::printf("    (floor: the ffmpeg program writing one picture of each channel)\n");
    return 0;
}
