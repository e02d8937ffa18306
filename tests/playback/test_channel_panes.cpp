// Both channel panes with real libvlc playing sample recordings into real X windows, driven by
// the real message bus. Runs on its own X display (xvfb-run).

#include "base/ui_thread.h"
#include "bus/message_bus.h"
#include "bus/playback_state.h"
#include "catalogue/file_loader.h"
#include "playback/channel_playback.h"
#include "playback/channel_view.h"
#include "playback/playback_engine.h"
#include "playback/vlc_arguments.h"
#include "playback_test_support.h"
#include "support/native_named_files.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

using namespace velorina;
using namespace playback_testing;

namespace {

constexpr int kWaitMs = 30000; // generous: two cores, software decoding and drawing

struct Pair
{
    QString front;
    QString rear;
};

// The two-channel recordings of one of the shared sample cards, in time order.
std::vector<Pair> CardPairs(const QString& card = QStringLiteral("mixed"))
{
    const QString root = testing_support::TestCardsFolder() + u'/' + card;
    QFile f(root + QStringLiteral("/sample-card.json"));
    std::vector<Pair> pairs;
    if (!f.open(QIODevice::ReadOnly)) {
        return pairs;
    }
    const QJsonArray recordings =
        QJsonDocument::fromJson(f.readAll()).object().value("recordings").toArray();
    for (const QJsonValue& v : recordings) {
        const QJsonObject r = v.toObject();
        if (r.value("rear").isString()) {
            pairs.push_back({root + u'/' + r.value("front").toString(),
                             root + u'/' + r.value("rear").toString()});
        }
    }
    return pairs;
}

// Holds the two panes, as the player pane will; like any pane it takes the presses it gets.
class PlayerPaneStandIn : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

// Mean colour and luma spread of a grabbed picture.
struct PictureStats
{
    double r = 0, g = 0, b = 0, spread = 0;
    double Luma() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

PictureStats Measure(const QImage& image)
{
    PictureStats s;
    double sumSq = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            const QRgb p = image.pixel(x, y);
            s.r += qRed(p);
            s.g += qGreen(p);
            s.b += qBlue(p);
            const double l = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
            sumSq += l * l;
            ++n;
        }
    }
    if (n == 0) {
        return s;
    }
    s.r /= n;
    s.g /= n;
    s.b /= n;
    s.spread = std::sqrt(std::max(0.0, sumSq / n - s.Luma() * s.Luma()));
    return s;
}

// The front test pattern: bright bars, mean about 120 grey. The rear one: dark colour ramps.
// The idle picture and an empty surface are flat.
bool LooksLikeFront(const PictureStats& s)
{
    return s.spread > 30 && s.Luma() > 85 && s.Luma() < 170;
}
bool LooksLikeRear(const PictureStats& s)
{
    return s.spread > 20 && s.Luma() > 15 && s.Luma() < 80;
}

PictureStats Grab(QWidget* surface)
{
    const QPixmap pixmap = QGuiApplication::primaryScreen()->grabWindow(surface->winId());
    return Measure(pixmap.toImage());
}

// What the screen shows where the pane is, whichever of its windows is on top.
PictureStats GrabScreen(QWidget* pane)
{
    const QPoint at = pane->mapToGlobal(QPoint(0, 0));
    const QPixmap pixmap = QGuiApplication::primaryScreen()->grabWindow(
        0, at.x(), at.y(), pane->width(), pane->height());
    return Measure(pixmap.toImage());
}

// State of one channel's player, read on the dispatcher between two messages.
struct ChannelProbe
{
    bool playing = false;
    float position = -1;
    float rate = 0;
    int volume = -2;
};

ChannelProbe ProbeChannel(const ChannelPlayback& pane)
{
    ChannelProbe p;
    libvlc_media_player_t* player = pane.Player();
    const VlcFunctionTable* vlc = pane.Vlc();
    if (player == nullptr || vlc == nullptr) {
        return p;
    }
    p.playing = vlc->mediaPlayerIsPlaying(player) == 1;
    p.position = vlc->mediaPlayerGetPosition(player);
    p.rate = vlc->mediaPlayerGetRate(player);
    p.volume = vlc->audioGetVolume(player);
    return p;
}

class ChannelPanes : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { pairs = CardPairs(); }

    void SetUp() override
    {
        ASSERT_GE(pairs.size(), 2U) << "no sample card in VELORINA_TEST_CARDS";
        MakePanes();
        MessageBus::Instance().AddListener(&recorder);
    }

    void TearDown() override
    {
        DestroyPanes();
        MessageBus::Instance().RemoveListener(&recorder);
        MessageBus::Instance().FlushQueue();
    }

    void MakePanes()
    {
        window = std::make_unique<QWidget>();
        window->resize(660, 200);
        auto* outer = new QHBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        auto* playerPane = new PlayerPaneStandIn(window.get());
        outer->addWidget(playerPane);
        auto* layout = new QHBoxLayout(playerPane);
        layout->setContentsMargins(0, 0, 0, 0);
        firstView = new ChannelView(true, playerPane);
        secondView = new ChannelView(false, playerPane);
        first = &engine.AddChannel(ChannelRole{.channel = 0, .leader = true, .brightnessSlot = 0},
                                   *firstView, [this] { return flip.load(); });
        second = &engine.AddChannel(ChannelRole{.channel = 1, .leader = false, .brightnessSlot = 1},
                                    *secondView);
        layout->addWidget(firstView);
        layout->addWidget(secondView);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(first->Initialised()) << qPrintable(first->LoadError());
        ASSERT_TRUE(second->Initialised());
    }

    // The channels go before their views, the last made first.
    void DestroyPanes()
    {
        engine.RemoveChannels();
        second = nullptr;
        first = nullptr;
        window.reset();
        firstView = nullptr;
        secondView = nullptr;
    }

    static void Post(unsigned code, const MessagePayload& payload)
    {
        MessageBus::Instance().Post(code, payload);
    }
    static void Post(unsigned code, std::unique_ptr<MessagePayload> payload = nullptr)
    {
        if (payload) {
            MessageBus::Instance().Post(code, std::move(payload));
        } else {
            MessageBus::Instance().Post(code);
        }
    }

    // The open sequence: 0, 1, 10 (index 0), 11, 16.
    void Open(const QStringList& paths)
    {
        RecordingList records;
        for (const QString& p : paths) {
            records.push_back(CFileLoader::MakeRecord(p));
        }
        engine.Open(std::move(records));
    }
    static void Choose(int index, unsigned how)
    {
        Post(CHANGE_VIDEO_INDEX, IndexPayload(index));
        Post(VIDEO_RELOAD);
        Post(how);
    }

    // Waits, serving the panes' window calls, until done() holds; false on time-out.
    static bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs) {
                return false;
            }
            QTest::qWait(20);
        }
        return true;
    }
    bool WaitFor(unsigned code, std::size_t mark, int timeoutMs = kWaitMs)
    {
        return WaitUntil([&] { return recorder.SeenSince(mark, code); }, timeoutMs);
    }

    // Both players' state, read on the dispatcher once the messages posted so far are handled.
    std::pair<ChannelProbe, ChannelProbe> Probe()
    {
        std::atomic<bool> done{false};
        std::pair<ChannelProbe, ChannelProbe> result;
        recorder.Probe([&] {
            result = {ProbeChannel(*first), ProbeChannel(*second)};
            done.store(true);
        });
        // A play, stop or change of recording drops what is queued behind it: the probe goes
        // again until it is delivered.
        EXPECT_TRUE(WaitUntil([&] {
            Post(kProbe);
            return WaitUntil([&] { return done.load(); }, 200);
        }));
        return result;
    }
    // Probes until pred holds for both channels' state.
    bool ProbeUntil(const std::function<bool(const ChannelProbe&, const ChannelProbe&)>& pred)
    {
        return WaitUntil([&] {
            const auto [one, two] = Probe();
            return pred(one, two);
        });
    }

    static inline std::vector<Pair> pairs;
    std::atomic<int> flip{FLIP_NONE}; // channel 1's picture transform (option CH1_FLIP)
    // The engine the program plays through (its session first on the bus, then the engine);
    // its channels are made by MakePanes.
    PlaybackEngine engine{MessageBus::Instance()};
    PlaybackState& state = engine.State();
    BusRecorder recorder;
    std::unique_ptr<QWidget> window;
    ChannelView* firstView = nullptr;  // owned by window
    ChannelView* secondView = nullptr; // owned by window
    ChannelPlayback* first = nullptr;  // the engine's
    ChannelPlayback* second = nullptr;
};

} // namespace

TEST_F(ChannelPanes, OpeningPlaysBothChannelsThroughTheList)
{
    // A slower rate gives the grabs time; it must survive every rebuild.
    Post(CHANGE_VIDEO_SPEED, RatePayload(0.5F));
    const std::size_t mark = recorder.Mark();
    Open({pairs[0].front, pairs[1].front});

    // Both surfaces show their channel's pictures, the rear one silent.
    PictureStats front, rear;
    EXPECT_TRUE(WaitUntil([&] {
        front = Grab(firstView->Surface());
        rear = Grab(secondView->Surface());
        return LooksLikeFront(front) && LooksLikeRear(rear);
    })) << "front luma "
        << front.Luma() << " spread " << front.spread << ", rear luma " << rear.Luma() << " spread "
        << rear.spread;
    EXPECT_TRUE(firstView->IsShowingVideo());
    const auto [one, two] = Probe();
    EXPECT_EQ(two.volume, 0);
    EXPECT_EQ(one.volume, 30);

    // The second recording keeps the rate on both channels.
    ASSERT_TRUE(WaitFor(VIDEO_NEXT, mark));
    const std::size_t next = recorder.IndexOf(VIDEO_NEXT, mark);
    ASSERT_TRUE(WaitFor(CHANGE_CHANNEL_BRIGHTNESS, next));
    EXPECT_TRUE(ProbeUntil([](const ChannelProbe& a, const ChannelProbe& b) {
        return a.playing && b.playing && a.rate == 0.5F && b.rate == 0.5F;
    }));

    // At the end of the list: back to the first recording, stopped.
    ASSERT_TRUE(WaitFor(VIDEO_STOP, next));
    EXPECT_TRUE(WaitUntil([&] { return !firstView->IsShowingVideo(); }));
    EXPECT_TRUE(ProbeUntil(
        [](const ChannelProbe& a, const ChannelProbe& b) { return !a.playing && !b.playing; }));

    const std::vector<unsigned> codes = recorder.CodesSince(mark);
    const std::vector<unsigned> expected = {VIDEO_FILES_LOADED,
                                            VIDEO_FILES_OPENED,
                                            CHANGE_VIDEO_INDEX,
                                            VIDEO_RELOAD,
                                            NEW_VIDEO_PLAY,
                                            VIDEO_METADATA_CREATE,
                                            VIDEO_METADATA_CREATED,
                                            VIDEO_PLAYING,
                                            CHANGE_VIDEO_BRIGHTNESS,
                                            VIDEO_FRAME_POSITION_CHANGED,
                                            VIDEO_END_REACHED,
                                            CHANGE_VIDEO_INDEX,
                                            VIDEO_RELOAD,
                                            VIDEO_NEXT,
                                            VIDEO_METADATA_CREATE,
                                            VIDEO_METADATA_CREATED,
                                            VIDEO_PLAYING,
                                            CHANGE_VIDEO_BRIGHTNESS,
                                            VIDEO_FRAME_POSITION_CHANGED,
                                            VIDEO_END_REACHED,
                                            CHANGE_VIDEO_INDEX,
                                            VIDEO_RELOAD,
                                            VIDEO_STOP};
    EXPECT_TRUE(ContainsInOrder(codes, expected))
        << "expected, in this order: " << testing::PrintToString(Names(expected))
        << "\ndelivered: " << testing::PrintToString(Names(codes));
    // Channel 2 starts only once channel 1 has opened the file and the metadata is loaded.
    const auto firstOf = [&](unsigned code) {
        return std::find(codes.begin(), codes.end(), code) - codes.begin();
    };
    EXPECT_LT(firstOf(VIDEO_METADATA_CREATED), firstOf(CHANGE_CHANNEL_BRIGHTNESS));
    // The end of each recording is reported once, and position reports stay below 1.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), VIDEO_END_REACHED), 2);
    for (const Delivered& d : recorder.Since(mark)) {
        if (d.code == VIDEO_FRAME_POSITION_CHANGED) {
            EXPECT_LT(d.position, 1.0F);
        }
    }
}

// One drive cut into two recordings that follow each other: each channel holds the second
// ready while the first plays, and the change shows no black picture on either channel, read
// from the screen where the user sees it. The messages are those of any change.
TEST_F(ChannelPanes, ATripPlaysOnWithoutABlackPicture)
{
    const std::vector<Pair> trip = CardPairs(QStringLiteral("trip"));
    ASSERT_EQ(trip.size(), 2U) << "no trip card in VELORINA_TEST_CARDS";
    const std::size_t mark = recorder.Mark();
    Open({trip[0].front, trip[1].front});
    PictureStats front, rear;
    ASSERT_TRUE(WaitUntil([&] {
        front = GrabScreen(firstView);
        rear = GrabScreen(secondView);
        return LooksLikeFront(front) && LooksLikeRear(rear);
    })) << "front luma "
        << front.Luma() << ", rear luma " << rear.Luma();

    // Sampled until the end of the second recording.
    int samples = 0;
    int samplesAfterChange = 0;
    std::vector<double> blackFront, blackRear;
    const auto ends = [&] {
        const std::vector<unsigned> codes = recorder.CodesSince(mark);
        return std::count(codes.begin(), codes.end(), VIDEO_END_REACHED);
    };
    EXPECT_TRUE(WaitUntil([&] {
        front = GrabScreen(firstView);
        rear = GrabScreen(secondView);
        ++samples;
        samplesAfterChange += recorder.SeenSince(mark, CHANGE_CHANNEL_BRIGHTNESS) &&
                                      recorder.SeenSince(recorder.IndexOf(VIDEO_NEXT, mark),
                                                         CHANGE_CHANNEL_BRIGHTNESS)
                                  ? 1
                                  : 0;
        if (front.Luma() < 16) {
            blackFront.push_back(front.Luma());
        }
        if (rear.Luma() < 8) {
            blackRear.push_back(rear.Luma());
        }
        return ends() >= 2;
    })) << "the trip did not play to its end";
    EXPECT_GT(samplesAfterChange, 0) << "no sample after the change; " << samples << " in all";
    EXPECT_TRUE(blackFront.empty())
        << blackFront.size() << " of " << samples << " front samples black";
    EXPECT_TRUE(blackRear.empty())
        << blackRear.size() << " of " << samples << " rear samples black";

    const std::vector<unsigned> codes = recorder.CodesSince(mark);
    const std::vector<unsigned> expected = {
        VIDEO_END_REACHED, CHANGE_VIDEO_INDEX,        VIDEO_RELOAD,
        VIDEO_NEXT,        VIDEO_METADATA_CREATE,     VIDEO_METADATA_CREATED,
        VIDEO_PLAYING,     CHANGE_CHANNEL_BRIGHTNESS, VIDEO_FRAME_POSITION_CHANGED,
        VIDEO_END_REACHED};
    EXPECT_TRUE(ContainsInOrder(codes, expected))
        << "expected, in this order: " << testing::PrintToString(Names(expected))
        << "\ndelivered: " << testing::PrintToString(Names(codes));
    const std::size_t next = recorder.IndexOf(VIDEO_NEXT, mark);
    int index = -1;
    for (const Delivered& d : recorder.Since(mark)) {
        if (d.code == CHANGE_VIDEO_INDEX) {
            index = d.index; // the last one before the change
        }
        if (d.code == VIDEO_NEXT) {
            break;
        }
    }
    EXPECT_EQ(index, 1) << "the change went to the second recording";
    // Each report of the change once, whether the next recording started at the end report or
    // ahead of it: one opening, and each channel playing once.
    std::map<unsigned, int> counts;
    for (const unsigned code : recorder.CodesSince(next)) {
        if (code == VIDEO_END_REACHED) {
            break;
        }
        ++counts[code];
    }
    EXPECT_EQ(counts[VIDEO_METADATA_CREATE], 1);
    EXPECT_EQ(counts[VIDEO_METADATA_CREATED], 1);
    EXPECT_EQ(counts[VIDEO_PLAYING], 2);
    EXPECT_EQ(counts[CHANGE_VIDEO_BRIGHTNESS], 1);
    EXPECT_EQ(counts[CHANGE_CHANNEL_BRIGHTNESS], 1);
    EXPECT_LT(recorder.IndexOf(VIDEO_METADATA_CREATED, next),
              recorder.IndexOf(CHANGE_CHANNEL_BRIGHTNESS, next))
        << "channel 2 starts after channel 1's metadata";
    Post(VIDEO_STOP);
}

namespace {

// Where each channel's player is when it takes the next recording over: channel 1 on 11, channel
// 2 on 13 (listening after both panes, it hears each message once they have handled it).
class TakeOverPositions : public IListener
{
public:
    TakeOverPositions(const ChannelPlayback& first, const ChannelPlayback& second)
        : first_(first), second_(second)
    {}
    void OnMessage(unsigned code, const MessagePayload* /*payload*/) override
    {
        const ChannelPlayback* pane = code == VIDEO_RELOAD             ? &first_
                                      : code == VIDEO_METADATA_CREATED ? &second_
                                                                       : nullptr;
        if (pane == nullptr || pane->Player() == nullptr) {
            return;
        }
        const float position = pane->Vlc()->mediaPlayerGetPosition(pane->Player());
        const std::lock_guard lock(mutex_);
        (pane == &first_ ? firstChannel : secondChannel).push_back(position);
    }
    std::mutex mutex_;
    std::vector<float> firstChannel, secondChannel; // in order; guarded by mutex_

private:
    const ChannelPlayback& first_;
    const ChannelPlayback& second_;
};

} // namespace

TEST_F(ChannelPanes, TheNextRecordingOfATripStartsAtItsStart)
{
    const std::vector<Pair> trip = CardPairs(QStringLiteral("trip"));
    ASSERT_EQ(trip.size(), 2U) << "no trip card in VELORINA_TEST_CARDS";
    TakeOverPositions positions(*first, *second);
    MessageBus::Instance().AddListener(&positions);
    const std::size_t mark = recorder.Mark();
    Open({trip[0].front, trip[1].front});
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<unsigned> codes = recorder.CodesSince(mark);
        return std::count(codes.begin(), codes.end(), VIDEO_END_REACHED) >= 2;
    })) << "the trip did not play to its end";
    Post(VIDEO_STOP);
    MessageBus::Instance().RemoveListener(&positions);

    // The prepared player has played a little on its hidden surface before it paused; the
    // change must not skip those pictures. (A change made ahead of the end report has played
    // a few tens of ms by then.)
    const std::lock_guard lock(positions.mutex_);
    ASSERT_GE(positions.firstChannel.size(), 2U); // the open, the change (and the end's 11)
    ASSERT_GE(positions.secondChannel.size(), 2U);
    EXPECT_LT(positions.firstChannel[1], 0.05F) << "channel 1 took the next recording over there";
    EXPECT_LT(positions.secondChannel[1], 0.05F) << "channel 2 took the next recording over there";
}

TEST_F(ChannelPanes, PauseSeekResumeStopAndPlayAgain)
{
    Post(CHANGE_VIDEO_SPEED, RatePayload(0.25F));
    std::size_t mark = recorder.Mark();
    Open({pairs[0].front});
    ASSERT_TRUE(WaitFor(CHANGE_CHANNEL_BRIGHTNESS, mark));
    ASSERT_TRUE(ProbeUntil(
        [](const ChannelProbe& a, const ChannelProbe& b) { return a.playing && b.playing; }));

    // Play/pause toggles both channels.
    Post(VIDEO_PLAY);
    ASSERT_TRUE(ProbeUntil(
        [](const ChannelProbe& a, const ChannelProbe& b) { return !a.playing && !b.playing; }));

    // A seek moves both, also while paused.
    Post(CHANGE_VIDEO_FRAME_POSITION, PositionPayload(0.6F));
    EXPECT_TRUE(ProbeUntil([](const ChannelProbe& a, const ChannelProbe& b) {
        return std::abs(a.position - 0.6F) < 0.1F && std::abs(b.position - 0.6F) < 0.1F;
    }));

    mark = recorder.Mark();
    Post(VIDEO_PLAY);
    ASSERT_TRUE(ProbeUntil(
        [](const ChannelProbe& a, const ChannelProbe& b) { return a.playing && b.playing; }));
    EXPECT_TRUE(WaitUntil([&] {
        for (const Delivered& d : recorder.Since(mark)) {
            if (d.code == VIDEO_FRAME_POSITION_CHANGED && d.position >= 0.6F) {
                return true;
            }
        }
        return false;
    }));

    // Stop, then play: both start again from the beginning.
    Post(VIDEO_STOP);
    ASSERT_TRUE(ProbeUntil(
        [](const ChannelProbe& a, const ChannelProbe& b) { return !a.playing && !b.playing; }));
    EXPECT_TRUE(WaitUntil([&] { return !firstView->IsShowingVideo(); }));
    mark = recorder.Mark();
    Post(VIDEO_PLAY);
    EXPECT_TRUE(ProbeUntil(
        [](const ChannelProbe& a, const ChannelProbe& b) { return a.playing && b.playing; }));
    EXPECT_TRUE(firstView->IsShowingVideo());
    EXPECT_TRUE(WaitUntil([&] {
        for (const Delivered& d : recorder.Since(mark)) {
            if (d.code == VIDEO_FRAME_POSITION_CHANGED && d.position < 0.5F) {
                return true;
            }
        }
        return false;
    }));
    Post(VIDEO_STOP);
}

// A brightness other than 1.0 reaches the rebuilt players of the next recording, and 1.0
// gives the pictures back as recorded: read from the pictures themselves (the front pattern
// is about 120 grey at 1.0, the rear one below 80; 1.5 lifts both well above that).
TEST_F(ChannelPanes, BrightnessSurvivesARecordingChange)
{
    Post(CHANGE_VIDEO_SPEED, RatePayload(0.25F));
    std::size_t mark = recorder.Mark();
    Open({pairs[0].front, pairs[1].front});
    ASSERT_TRUE(WaitFor(CHANGE_CHANNEL_BRIGHTNESS, mark));
    PictureStats front;
    PictureStats rear;
    const auto pictures =
        [&](const std::function<bool(const PictureStats&, const PictureStats&)>& wanted) {
            return WaitUntil([&] {
                front = Grab(firstView->Surface());
                rear = Grab(secondView->Surface());
                return wanted(front, rear);
            });
        };
    const auto asRecorded = [](const PictureStats& f, const PictureStats& r) {
        return LooksLikeFront(f) && LooksLikeRear(r);
    };
    const auto brightened = [](const PictureStats& f, const PictureStats& r) {
        return f.spread > 20 && f.Luma() > 170 && r.spread > 20 && r.Luma() > 110;
    };
    ASSERT_TRUE(pictures(asRecorded)) << "front " << front.Luma() << ", rear " << rear.Luma();

    Post(CHANGE_VIDEO_BRIGHTNESS, BrightnessPayload(1.5F));
    EXPECT_TRUE(pictures(brightened)) << "front " << front.Luma() << ", rear " << rear.Luma();

    mark = recorder.Mark();
    Choose(1, VIDEO_NEXT);
    ASSERT_TRUE(WaitFor(CHANGE_CHANNEL_BRIGHTNESS, mark));
    EXPECT_TRUE(pictures(brightened))
        << "after the change: front " << front.Luma() << ", rear " << rear.Luma();

    Post(CHANGE_VIDEO_BRIGHTNESS, BrightnessPayload(1.0F));
    EXPECT_TRUE(pictures(asRecorded))
        << "back at 1.0: front " << front.Luma() << ", rear " << rear.Luma();
    Post(VIDEO_STOP);
}

// Column profile of a picture (mean luma of 16 vertical stripes), to tell it from its mirror.
std::vector<double> Columns(const QImage& image)
{
    std::vector<double> columns(16, 0.0);
    for (int x = 0; x < image.width(); ++x) {
        double sum = 0;
        for (int y = 0; y < image.height(); y += 4) {
            sum += qGray(image.pixel(x, y));
        }
        columns[static_cast<std::size_t>(x * 16 / image.width())] += sum;
    }
    return columns;
}
double Distance(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        d += std::abs(a[i] - b[i]);
    }
    return d;
}

// A change of recording gives channel 1's player the next file, and both channels keep their
// libvlc instance; a new flip makes a new instance (the flip is an argument of the instance)
// and player, which shows the picture turned.
TEST_F(ChannelPanes, AChangeKeepsThePlayersUntilTheFlipChanges)
{
    Post(CHANGE_VIDEO_SPEED, RatePayload(0.25F));
    std::size_t mark = recorder.Mark();
    Open({pairs[0].front, pairs[1].front});
    ASSERT_TRUE(WaitFor(CHANGE_CHANNEL_BRIGHTNESS, mark));
    const int instances[2] = {first->InstancesMade(), second->InstancesMade()};
    const int players = first->PlayersMade();
    PictureStats front, rear;
    const auto bothPlay = [&] {
        return WaitUntil([&] {
            front = Grab(firstView->Surface());
            rear = Grab(secondView->Surface());
            return LooksLikeFront(front) && LooksLikeRear(rear);
        });
    };
    ASSERT_TRUE(bothPlay());
    const auto profile = [&] {
        return Columns(
            QGuiApplication::primaryScreen()->grabWindow(firstView->Surface()->winId()).toImage());
    };
    const std::vector<double> upright = profile();

    mark = recorder.Mark();
    Choose(1, VIDEO_NEXT);
    ASSERT_TRUE(WaitFor(CHANGE_CHANNEL_BRIGHTNESS, mark));
    EXPECT_TRUE(bothPlay()) << "front luma " << front.Luma() << ", rear luma " << rear.Luma();
    EXPECT_EQ(first->InstancesMade(), instances[0]);
    EXPECT_EQ(second->InstancesMade(), instances[1]);
    // Channel 2 stops its player until the next rear file is known, which lets go of the
    // audio output its silence is set on: it gets a new player, on the same instance.
    EXPECT_EQ(first->PlayersMade(), players);

    flip.store(FLIP_HORIZONTAL);
    mark = recorder.Mark();
    Choose(0, VIDEO_NEXT);
    ASSERT_TRUE(WaitFor(CHANGE_CHANNEL_BRIGHTNESS, mark));
    EXPECT_TRUE(bothPlay()) << "front luma " << front.Luma() << ", rear luma " << rear.Luma();
    EXPECT_EQ(first->InstancesMade(), instances[0] + 1);
    EXPECT_EQ(first->PlayersMade(), players + 1);
    EXPECT_EQ(second->InstancesMade(), instances[1]);
    // The same recording's picture, mirrored: closer to the upright one turned round.
    std::vector<double> mirrored = upright;
    std::reverse(mirrored.begin(), mirrored.end());
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<double> turned = profile();
        return Distance(turned, mirrored) < Distance(turned, upright);
    })) << "the front picture is not mirrored";
    Post(VIDEO_STOP);
}

TEST_F(ChannelPanes, OneChannelRecordingAndMissingFile)
{
    // A front file without its rear partner, and one that is gone.
    testing_support::TempFolder folder;
    const QString single = folder.Path(QFileInfo(pairs[0].front).fileName());
    ASSERT_TRUE(QFile::copy(pairs[0].front, single));
    const QString missing = folder.Path(QFileInfo(pairs[1].front).fileName());

    Post(CHANGE_VIDEO_SPEED, RatePayload(0.5F)); // time to look before the end
    std::size_t mark = recorder.Mark();
    Open({single, missing});
    ASSERT_TRUE(WaitFor(VIDEO_METADATA_CREATED, mark));
    ASSERT_TRUE(WaitFor(VIDEO_FRAME_POSITION_CHANGED, mark));
    auto [one, two] = Probe();
    EXPECT_TRUE(one.playing);
    EXPECT_FALSE(two.playing);
    EXPECT_FALSE(recorder.SeenSince(mark, CHANGE_CHANNEL_BRIGHTNESS));

    mark = recorder.Mark();
    Choose(1, VIDEO_NEXT);
    EXPECT_TRUE(ProbeUntil(
        [](const ChannelProbe& a, const ChannelProbe& b) { return !a.playing && !b.playing; }));
    EXPECT_FALSE(recorder.SeenSince(mark, VIDEO_METADATA_CREATE));
    Post(VIDEO_FILE_NOT_FOUND); // as the player pane does for a missing file
    EXPECT_TRUE(WaitUntil([&] { return !firstView->IsShowingVideo(); }));
}

// Cards written by other systems hold names that are not UTF-8, and names may hold characters
// that mean something in a URI. Opened as the program opens a card, both channels play them.
TEST_F(ChannelPanes, PlaysNamesThatAreNotUtf8OrHoldUriCharacters)
{
    struct Case
    {
        const char* what;
        QByteArray frontSuffix;
        QByteArray rearSuffix;
    };
    const Case cases[] = {
        {"Latin-1 front, lone 0xFF rear", "caf\xE9", "\xFF"},
        {"space, '#', '%', '?' and Korean", " #1 %41 ?카드", "#%25 ?"},
        {"percent escapes beside bad bytes", "%E9\xE9", "%\xC3("},
    };
    Post(CHANGE_VIDEO_SPEED, RatePayload(0.5F)); // time to look before the end
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempFolder folder;
        testing_support::NativeNamedFiles files;
        const QByteArray front = files.CopyWithSuffix(pairs[0].front, folder.Path(), c.frontSuffix);
        ASSERT_FALSE(front.isEmpty());
        ASSERT_FALSE(files.CopyWithSuffix(pairs[0].rear, folder.Path(), c.rearSuffix).isEmpty());
        LoadResult loaded = CFileLoader().LoadFiles({folder.Path()}, {});
        ASSERT_EQ(loaded.recordings.size(), 1U);
        ASSERT_EQ(loaded.recordings[0]->nativePath(), front);

        const std::size_t mark = recorder.Mark();
        engine.Open(std::move(loaded.recordings));
        // Channel 2 reported playing, so its picture is not the one a stopped player leaves
        // on the surface from an earlier case.
        PictureStats f, r;
        bool secondPlaying = false;
        EXPECT_TRUE(WaitUntil([&] {
            secondPlaying = recorder.SeenSince(mark, CHANGE_CHANNEL_BRIGHTNESS);
            f = Grab(firstView->Surface());
            r = Grab(secondView->Surface());
            return secondPlaying && LooksLikeFront(f) && LooksLikeRear(r);
        })) << "channel 2 playing "
            << secondPlaying << ", front luma " << f.Luma() << " spread " << f.spread
            << ", rear luma " << r.Luma() << " spread " << r.spread;

        Post(VIDEO_STOP);
        ASSERT_TRUE(ProbeUntil([](const ChannelProbe& a, const ChannelProbe& b) {
            return !a.playing && !b.playing;
        })) << "both channels stopped";
    }
}

TEST_F(ChannelPanes, ReloadWhilePlayingPostsNoPause)
{
    Post(CHANGE_VIDEO_SPEED, RatePayload(0.5F));
    std::size_t mark = recorder.Mark();
    Open({pairs[0].front});
    ASSERT_TRUE(WaitFor(VIDEO_FRAME_POSITION_CHANGED, mark));

    // The rebuild marks itself until the new player opens the file, so that the pause it
    // makes is not reported.
    mark = recorder.Mark();
    Post(CHANGE_VIDEO_INDEX, IndexPayload(0));
    Post(VIDEO_RELOAD);
    std::atomic<int> reloading{-1};
    recorder.Probe([&] { reloading.store(state.reloading.load() ? 1 : 0); });
    Post(kProbe);
    ASSERT_TRUE(WaitUntil([&] { return reloading.load() >= 0; }));
    EXPECT_EQ(reloading.load(), 1);
    Post(NEW_VIDEO_PLAY);
    ASSERT_TRUE(WaitFor(VIDEO_METADATA_CREATED, mark));
    EXPECT_FALSE(state.reloading.load());
    ASSERT_TRUE(WaitFor(VIDEO_FRAME_POSITION_CHANGED, mark));
    EXPECT_FALSE(recorder.SeenSince(mark, VIDEO_PAUSE));
    Post(VIDEO_STOP);
}

TEST_F(ChannelPanes, SwitchingRecordingsQuickly)
{
    Post(CHANGE_VIDEO_SPEED, RatePayload(0.5F));
    Open({pairs[0].front, pairs[1].front});
    for (int i = 0; i < 100; ++i) {
        Choose(i % 2, i % 3 == 0 ? NEW_VIDEO_PLAY : VIDEO_NEXT);
    }
    // The last choice plays on both channels once the storm has passed.
    Choose(1, NEW_VIDEO_PLAY);
    EXPECT_TRUE(ProbeUntil(
        [](const ChannelProbe& a, const ChannelProbe& b) { return a.playing && b.playing; }));
    Post(VIDEO_STOP);
}

TEST_F(ChannelPanes, DestroyedWhilePlayingAndWhileTheBusHolds)
{
    const std::size_t mark = recorder.Mark();
    Open({pairs[0].front});
    ASSERT_TRUE(WaitFor(CHANGE_CHANNEL_BRIGHTNESS, mark));

    // A hold, as while the window's "Could Not Find File." box is open.
    std::atomic<bool> inHandler{false};
    recorder.Probe([&] {
        MessageBus::Instance().HoldDelivery();
        inHandler.store(true);
    });
    Post(kProbe);
    while (!inHandler.load()) {
        QThread::msleep(1);
    }
    DestroyPanes(); // the panes unregister while the bus holds
    MessageBus::Instance().ReleaseDelivery();

    // The bus still delivers, to what is left.
    std::atomic<bool> delivered{false};
    recorder.Probe([&] { delivered.store(true); });
    Post(kProbe);
    EXPECT_TRUE(WaitUntil([&] { return delivered.load(); }));
}

TEST_F(ChannelPanes, PressOnTheVideoGoesToTheWindow)
{
    struct Counter : QObject
    {
        int presses = 0;
        bool eventFilter(QObject* /*o*/, QEvent* e) override
        {
            presses += e->type() == QEvent::MouseButtonPress ? 1 : 0;
            return false;
        }
    } counter;
    window->installEventFilter(&counter);
    QTest::mousePress(firstView->Surface(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mousePress(secondView, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(counter.presses, 2);
}

// The program's shutdown order: delivery stops, then the panes go while libvlc still plays.
// Last in its own process, since the process's bus does not start again.
TEST_F(ChannelPanes, ShutdownWhilePlaying)
{
    const std::size_t mark = recorder.Mark();
    Open({pairs[0].front});
    ASSERT_TRUE(WaitFor(CHANGE_CHANNEL_BRIGHTNESS, mark));
    ASSERT_TRUE(MessageBus::Instance().StopDelivery());
    DestroyPanes();
    MessageBus::Instance().Shutdown();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
