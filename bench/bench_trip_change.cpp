// Measures the change from one recording to the next on both channel panes: the longest time
// without a new picture on screen (a black or a frozen picture) around each change, at 30 fps.
// Two cards are played through in the same run: one drive cut into recordings that follow each
// other (one trip: the next recording is prepared while the current one plays) and recordings
// apart in time (not one trip: each channel rebuilds its player on the next file, as every
// change did before). The floor is one frame's time (33 ms) and the same measure taken over
// steady playback inside the recordings (what the screen grabs themselves can resolve).
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" velorina-trip-change-bench [--runs N]
//   xvfb-run -a -s "-screen 0 1920x1080x24" velorina-trip-change-bench --memory [CHANGES]
//
// With --memory it plays the trip card over and over at four times the speed (each pass: an
// open, two changes through the standby, the stop at the end of the list) and prints the
// process's resident memory after a number of changes of recording (default 300) beside the
// floor, the memory after the first recording.
//
// The cards (640x360, 30 fps, 3 recordings of 6 s) are written below build/bench-cards with
// make-sample-card when missing. The screen is read with the X server's own image call
// (QScreen::grabWindow of the root window, xcb_get_image) in a tight loop.

#include "base/malloc_arenas.h"
#include "bench_panes.h"
#include "bench_process.h"
#include "bus/message_bus.h"
#include "catalogue/file_loader.h"
#include "playback/channel_playback.h"
#include "playback/channel_view.h"
#include "playback/playback_engine.h"

#include <QApplication>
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

using namespace velorina;

namespace {

constexpr int kPaneWidth = 640;
constexpr int kPaneHeight = 360;
constexpr int kFps = 30;
constexpr double kFrameMs = 1000.0 / kFps;
constexpr int kRecordings = 3;
constexpr int kSeconds = 6;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// When the bus delivered the end of each recording and the stop at the end of the list.
class ChangeClock : public IListener
{
public:
    void OnMessage(unsigned code, const MessagePayload* /*payload*/) override
    {
        const std::lock_guard lock(mutex_);
        codes_.push_back(code);
        if (code == VIDEO_END_REACHED) {
            ends_.push_back(Clock::now());
        } else if (code == VIDEO_STOP) {
            stopped_ = true;
        }
    }
    std::size_t EndCount() const
    {
        const std::lock_guard lock(mutex_);
        return ends_.size();
    }
    // The last n message codes delivered, oldest first.
    std::vector<unsigned> LastCodes(std::size_t n) const
    {
        const std::lock_guard lock(mutex_);
        return {codes_.end() - static_cast<std::ptrdiff_t>(std::min(n, codes_.size())),
                codes_.end()};
    }
    void ClearStopped()
    {
        const std::lock_guard lock(mutex_);
        stopped_ = false;
    }
    std::vector<Clock::time_point> Ends() const
    {
        const std::lock_guard lock(mutex_);
        return ends_;
    }
    bool Stopped() const
    {
        const std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> ends_;
    std::vector<unsigned> codes_;
    bool stopped_ = false;
};

// A cheap print of one pane's picture: every 8th pixel of every 8th row, and its mean luma.
struct Print
{
    std::vector<QRgb> pixels;
    double luma = 0;
};

Print PrintOf(const QImage& image, int left)
{
    Print p;
    double sum = 0;
    for (int y = 4; y < kPaneHeight; y += 8) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = left + 4; x < left + kPaneWidth; x += 8) {
            p.pixels.push_back(line[x]);
            sum += qGray(line[x]);
        }
    }
    p.luma = p.pixels.empty() ? 0 : sum / static_cast<double>(p.pixels.size());
    return p;
}

// The times a channel showed a picture it had not shown in the grab before (not black).
using Fresh = std::vector<Clock::time_point>;

// Longest time between two fresh pictures within [from, to].
double LongestGap(const Fresh& fresh, Clock::time_point from, Clock::time_point to)
{
    double longest = 0;
    const Clock::time_point* last = nullptr;
    for (const Clock::time_point& t : fresh) {
        if (t < from || t > to) {
            continue;
        }
        if (last != nullptr) {
            longest = std::max(longest, Ms(*last, t));
        }
        last = &t;
    }
    return longest;
}

struct RunFigures
{
    std::vector<double> changes[2]; // per channel, one per change
    double steady[2] = {0, 0};      // longest gap inside the recordings
    double grabMs = 0;              // mean time of one grab
};

// The card's recordings in time order; empty when there is no card.
RecordingList CardRecordings(const QString& card)
{
    QFile manifest(card + QStringLiteral("/sample-card.json"));
    RecordingList records;
    if (!manifest.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no card in %s\n", qPrintable(card));
        return records;
    }
    for (const QJsonValue& v :
         QJsonDocument::fromJson(manifest.readAll()).object().value("recordings").toArray()) {
        records.push_back(
            CFileLoader::MakeRecord(card + u'/' + v.toObject().value("front").toString()));
    }
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a->recordedAt().Continuous() < b->recordedAt().Continuous();
    });
    return records;
}

// The two channel panes side by side in a window of their own, shown and settled, with the
// engine that plays recordings through them.
struct TwoPanes
{
    TwoPanes() { bench::Pump(500); }

    PlaybackEngine engine{MessageBus::Instance()};
    bench::ChannelPanePair pair{engine, kPaneWidth, kPaneHeight};
};

RunFigures PlayThrough(const QString& card)
{
    RunFigures figures;
    RecordingList records = CardRecordings(card);
    if (records.empty()) {
        return figures;
    }

    TwoPanes panes;
    auto& [engine, pair] = panes;
    auto* const first = pair.firstView;
    ChangeClock changes;
    MessageBus::Instance().AddListener(&changes);

    const QPoint origin = first->mapToGlobal(QPoint(0, 0));
    QScreen* screen = QGuiApplication::primaryScreen();
    Fresh fresh[2];
    Print last[2];
    const Clock::time_point start = Clock::now();
    engine.Open(std::move(records));
    int grabs = 0;
    double grabTotal = 0;
    while (!changes.Stopped() && Ms(start, Clock::now()) < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const Clock::time_point before = Clock::now();
        const QImage image =
            screen->grabWindow(0, origin.x(), origin.y(), 2 * kPaneWidth, kPaneHeight)
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const Clock::time_point now = Clock::now();
        grabTotal += Ms(before, now);
        ++grabs;
        for (int c = 0; c < 2; ++c) {
            Print p = PrintOf(image, c * kPaneWidth);
            if (p.luma > 12 && p.pixels != last[c].pixels) {
                fresh[c].push_back(now);
            }
            last[c] = std::move(p);
        }
    }
    MessageBus::Instance().RemoveListener(&changes);
    pair.window.reset();
    MessageBus::Instance().FlushQueue();

    const std::vector<Clock::time_point> ends = changes.Ends();
    const auto second1 = std::chrono::seconds(1);
    for (int c = 0; c < 2; ++c) {
        // Each change but the last (the end of the list): a second before the end to two after.
        for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
            figures.changes[c].push_back(
                LongestGap(fresh[c], ends[i] - second1, ends[i] + 2 * second1));
        }
        // Inside each recording, away from its changes.
        Clock::time_point from = start + 2 * second1;
        for (const Clock::time_point& end : ends) {
            figures.steady[c] =
                std::max(figures.steady[c], LongestGap(fresh[c], from, end - second1));
            from = end + 2 * second1;
        }
    }
    figures.grabMs = grabs > 0 ? grabTotal / grabs : 0;
    return figures;
}

// Resident memory of this process in KiB (VmRSS); -1 when unknown.
long RssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// Plays the card over and over at four times the speed until it has changed recordings
// `changes` times; prints the resident memory after the first recording (the floor) and
// after a number of changes.
void MemoryOverChanges(const QString& card, int changes)
{
    if (CardRecordings(card).empty()) {
        return;
    }
    TwoPanes panes;
    auto& [engine, pair] = panes;
    ChannelPlayback* const first = pair.first;
    ChannelPlayback* const second = pair.second;
    ChangeClock clock;
    MessageBus::Instance().AddListener(&clock);
    MessageBus::Instance().Post(CHANGE_VIDEO_SPEED, RatePayload(4.0F));

    std::printf("resident memory over %d changes of recording (the trip card at 4x, played "
                "over and over)\n",
                changes);
    const Clock::time_point start = Clock::now();
    engine.Open(CardRecordings(card));
    std::size_t seen = 0;
    Clock::time_point lastEnd = start;
    long floor = -1;
    const std::vector<std::size_t> marks = {1, 3, 10, 30, 50, 100, 150, 200, 250, 300, 400, 500};
    // A sample at a change moves with what is alive at that moment (a standby, a spare, both
    // decoders): the highest sample (every 50 ms) since the last printed mark says more.
    long peak = -1;
    while (seen < static_cast<std::size_t>(changes) && Ms(start, Clock::now()) < 30 * 60000.0) {
        bench::Pump(50);
        peak = std::max(peak, RssKiB());
        if (clock.Stopped()) {
            clock.ClearStopped();
            engine.Open(CardRecordings(card));
        }
        const std::size_t ends = clock.EndCount();
        if (ends == seen) {
            if (Ms(lastEnd, Clock::now()) > 15000) {
                std::printf("  no change of recording for 15 s after %zu; last messages:", seen);
                for (unsigned code : clock.LastCodes(40)) {
                    std::printf(" %u", code);
                }
                std::printf("\n");
                for (const ChannelPlayback* pane : {first, second}) {
                    libvlc_media_player_t* player = pane->Player();
                    std::printf("  channel %d: state %d, position %.3f\n", pane->Role().channel + 1,
                                player ? pane->Vlc()->mediaPlayerGetState(player) : -1,
                                player ? pane->Vlc()->mediaPlayerGetPosition(player) : -1.0F);
                }
                break;
            }
            continue;
        }
        lastEnd = Clock::now();
        seen = ends;
        if (std::find(marks.begin(), marks.end(), seen) == marks.end() &&
            seen != static_cast<std::size_t>(changes)) {
            continue;
        }
        const long rss = RssKiB();
        if (seen == 1) {
            floor = rss;
            std::printf("  after the first recording: %6.1f MiB (floor; highest meanwhile %6.1f "
                        "MiB)\n",
                        rss / 1024.0, peak / 1024.0);
        } else {
            std::printf("  after %3zu changes:        %6.1f MiB  %+5.1f %% of the floor; highest "
                        "since the last line %6.1f MiB   (%4.0f s; libvlc instances made %d + "
                        "%d, players %d + %d)\n",
                        seen, rss / 1024.0, 100.0 * static_cast<double>(rss - floor) / floor,
                        peak / 1024.0, Ms(start, Clock::now()) / 1000.0, first->InstancesMade(),
                        second->InstancesMade(), first->PlayersMade(), second->PlayersMade());
        }
        peak = -1;
        std::fflush(stdout);
    }
    MessageBus::Instance().Post(VIDEO_STOP);
    bench::Pump(500);
    MessageBus::Instance().RemoveListener(&clock);
    pair.window.reset();
    MessageBus::Instance().FlushQueue();
}

bool WriteCard(const QString& card, bool trip)
{
    if (QFileInfo::exists(card + QStringLiteral("/sample-card.json"))) {
        return true;
    }
    std::printf("writing %s ...\n", qPrintable(card));
    QStringList args{QStringLiteral(VELORINA_SOURCE_DIR "/tools/make-sample-card"),
                     card,
                     QStringLiteral("--plain"),
                     QStringLiteral("--recordings"),
                     QString::number(kRecordings),
                     QStringLiteral("--seconds"),
                     QString::number(kSeconds),
                     QStringLiteral("--size"),
                     QStringLiteral("%1x%2").arg(kPaneWidth).arg(kPaneHeight),
                     QStringLiteral("--fps"),
                     QString::number(kFps),
                     QStringLiteral("--quiet")};
    if (trip) {
        args << QStringLiteral("--trip");
    }
    return QProcess::execute(QStringLiteral("python3"), args) == 0;
}

void PrintRun(const char* what, const RunFigures& f)
{
    for (int c = 0; c < 2; ++c) {
        std::printf("  %-22s channel %d: changes", what, c + 1);
        double worst = 0;
        for (double g : f.changes[c]) {
            std::printf(" %5.0f", g);
            worst = std::max(worst, g);
        }
        std::printf(" ms   worst %5.0f ms = %4.1f frames   (steady playback %3.0f ms)\n", worst,
                    worst / kFrameMs, f.steady[c]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    velorina::LimitMallocArenas(); // as the program does
    QApplication app(argc, argv);
    int runs = 1;
    int memoryChanges = 0;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--memory")) {
            memoryChanges = 300;
            if (i + 1 < args.size() && args[i + 1].toInt() > 0) {
                memoryChanges = args[++i].toInt();
            }
        }
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display: run it under xvfb-run\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("ALSA_CONFIG_PATH")) {
        qputenv("ALSA_CONFIG_PATH", VELORINA_SOURCE_DIR "/tests/playback/asound-null.conf");
    }
    const QString trip = QStringLiteral(VELORINA_SOURCE_DIR "/build/bench-cards/trip-30fps");
    const QString apart = QStringLiteral(VELORINA_SOURCE_DIR "/build/bench-cards/apart-30fps");
    if (!WriteCard(trip, true) || !WriteCard(apart, false)) {
        std::fprintf(stderr, "make-sample-card failed\n");
        return 1;
    }

    if (memoryChanges > 0) {
        MemoryOverChanges(trip, memoryChanges);
        return 0;
    }
    std::printf("velorina-trip-change-bench: %d recordings of %d s, %dx%d at %d fps, both "
                "channels\n",
                kRecordings, kSeconds, kPaneWidth, kPaneHeight, kFps);
    std::printf("longest time without a new picture around each change (black or frozen)\n");
    std::printf("floor: one frame = %.1f ms; goal: at most 2 frames (%.0f ms)\n\n", kFrameMs,
                2 * kFrameMs);
    for (int r = 0; r < runs; ++r) {
        const RunFigures apartRun = PlayThrough(apart);
        PrintRun("apart (rebuilt)", apartRun);
        const RunFigures tripRun = PlayThrough(trip);
        PrintRun("one trip (standby)", tripRun);
        std::printf("  one grab of both panes: %.1f ms\n\n", tripRun.grabMs);
    }
    return 0;
}
