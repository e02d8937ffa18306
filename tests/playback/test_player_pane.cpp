// The player control pane driven by bus messages and mouse events on the offscreen platform:
// the state of its buttons, sliders and labels through a recording's life, and what it posts.
// Channel 1's player never gets a file here (no reload is posted), so nothing plays.

#include "bus/message_bus.h"
#include "catalogue/recording.h"
#include "controls/bitmap_button.h"
#include "controls/bitmap_slider.h"
#include "controls/control_ids.h"
#include "controls/enhanced_slider.h"
#include "playback/channel_view.h"
#include "playback/playback_engine.h"
#include "playback/player_arithmetic.h"
#include "playback/player_pane.h"
#include "playback_test_support.h"
#include "support/temp_card.h"
#include "telemetry/gsensor_pane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace velorina;
using namespace playback_testing;
namespace pp = velorina::ids::player_pane;

namespace {

// Limit for WaitUntil and for each Settle; a wait that runs past it fails the test instead of
// hanging it.
constexpr int kWaitMs = 10000;

// Positional aggregate in the order seconds, channels, fileExists, chunks, recovered, so {60, 2,
// false} is a 60-second, two-channel recording whose file is not created.
struct RecordSpec
{
    int seconds = 60;
    int channels = 1;
    bool fileExists = true;
    // Becomes videoChunkCount. The paused forward step in RewindAndForwardPostTheStep expects one
    // chunk to be 16 of the slider's 10000 units: 10000 / 600 with the fraction dropped.
    int chunks = 600;
    // Adds "_recovered" to the end of the file name, before ".mp4".
    bool recovered = false; // named as a recovered recording
};

// Each test gets its own bus, engine, pane and scratch folder. Messages reach the pane only
// through the bus, and what it posts back is read from the recorder.
class PlayerPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pane has no parent, so the fixture owns it through the unique_ptr and destroys it in
        // TearDown.
        pane = std::make_unique<PlayerPane>(engine, nullptr);
        gsensor = new GSensorPane(engine); // as the main window composes them
        pane->SetCurvesPane(gsensor);
        // ChannelViews depends on this size: two grid views split the 1000-pixel width into 500
        // each.
        pane->resize(1000, 640);
        pane->show();
        // Mouse clicks and widget geometry are only meaningful once the window is really shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        // The recorder is added after the pane is built. Its marks therefore count only what the
        // tests cause.
        bus.AddListener(&recorder);
    }
    void TearDown() override
    {
        // The recorder is removed first and the pane destroyed next, together with its child
        // curves pane. Both happen while the bus and engine members still exist.
        bus.RemoveListener(&recorder);
        pane.reset();
    }

    // Installs recordings; the files of those that exist are empty files in a scratch folder.
    void Install(const std::vector<RecordSpec>& specs)
    {
        RecordingList list;
        int n = 0;
        for (const RecordSpec& s : specs) {
            // The name uses 10 + n before n is incremented. The first recording is named
            // ...-10normal_F_01.mp4, and the second gets the suffix only if its spec is recovered.
            const QString name = QStringLiteral("2014-03-21-18-05-%1normal_F_01%2.mp4")
                                     .arg(10 + n++)
                                     .arg(s.recovered ? QStringLiteral("_recovered") : QString());
            const QString path = folder.Path(name);
            if (s.fileExists) {
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            }
            auto r = std::make_unique<VideoFileInfo>(
                AutomationDate::FromParts(2014, 3, 21, 18, 5, 10 + n), TYPE_NORMAL, path, name);
            r->durationSeconds = s.seconds;
            r->videoChunkCount = s.chunks;
            r->metadataLoaded = true;
            // Each channel's file is the front one: what is read of a rear file is the same.
            r->channels.assign(static_cast<std::size_t>(s.channels), {NativePath(r->nativePath())});
            list.push_back(std::move(r));
        }
        // The list is moved into the payload, so the recordings are owned by the message from here
        // on. Settle makes sure the engine has taken them before the test goes on.
        Post(VIDEO_FILES_LOADED, std::make_unique<RecordingsPayload>(std::move(list)));
        Settle();
    }

    // This overload posts a payload passed by reference. The other overload hands over an owned
    // payload, or posts the bare code when it is null.
    void Post(unsigned code, const MessagePayload& payload) { bus.Post(code, payload); }
    void Post(unsigned code, std::unique_ptr<MessagePayload> payload = nullptr)
    {
        if (payload) {
            bus.Post(code, std::move(payload));
        } else {
            bus.Post(code);
        }
    }

    // Polls the condition every 5 ms while running the event loop via qWait. It returns false once
    // kWaitMs has passed without the condition holding.
    static bool WaitUntil(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > kWaitMs) {
                return false;
            }
            QTest::qWait(5);
        }
        return true;
    }
    // Waits until every message posted so far has been delivered and the pane's widget
    // changes have run.
    void Settle()
    {
        // A play, stop or change of recording drops what is queued behind it: the probe goes
        // again until it is delivered.
        std::atomic<bool> done{false};
        // The callback is handed to the recorder, and the loop below posts kProbe until done is
        // set. The flag is atomic because the callback may run on a thread other than this one.
        recorder.Probe([&] { done.store(true); });
        QElapsedTimer timer;
        timer.start();
        while (!done.load()) {
            // A fatal assertion inside a void helper returns only from Settle. The test is marked
            // failed, but the caller carries on.
            ASSERT_LT(timer.elapsed(), kWaitMs) << "the bus to deliver a probe";
            // Each pass posts another probe and then waits up to 20 × 5 ms, about 100 ms. This way
            // a probe that was dropped behind a move gets replaced.
            bus.Post(kProbe);
            for (int i = 0; i < 20 && !done.load(); ++i) {
                QTest::qWait(5);
            }
        }
        // Deliveries reach the pane's widgets as queued events. The second pass also runs events
        // that handlers queued during the first pass.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The open sequence as the pane sees it, without the reload that would start a player.
    void Load(float position = -1)
    {
        Post(VIDEO_FILES_OPENED);
        // Metadata and playing are posted only after a Settle. Posted right behind NEW_VIDEO_PLAY,
        // they could be dropped together with whatever else was queued behind it.
        Post(NEW_VIDEO_PLAY);
        Settle(); // the player opens the file, then reports
        Post(VIDEO_METADATA_CREATED);
        Post(VIDEO_PLAYING);
        // The default of -1 means no position report is sent. Zero is a real position and is
        // posted.
        if (position >= 0) {
            Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(position));
        }
        Settle();
    }

    // Control may yield null for an id. Enabled treats null as disabled, so a missing control
    // fails the expectation instead of crashing.
    QWidget* W(int id) const { return pane->Control(id); }
    QString Text(int id) const { return pane->LabelText(id); }
    // Settles first so that everything posted before the call has been recorded when the entries
    // after mark are read.
    std::vector<Delivered> PostedSince(std::size_t mark)
    {
        Settle();
        return recorder.Since(mark);
    }
    std::vector<unsigned> CodesSince(std::size_t mark)
    {
        Settle();
        return recorder.CodesSince(mark);
    }
    // With no position given, QTest clicks the centre of the widget.
    void Click(int id) { QTest::mouseClick(W(id), Qt::LeftButton); }

    testing_support::TempFolder folder;
    MessageBus bus;
    PlaybackEngine engine{bus}; // before the panes that follow it
    BusRecorder recorder;
    std::unique_ptr<PlayerPane> pane;
    GSensorPane* gsensor = nullptr; // a child of the pane
};

// Null counts as disabled, so loops over button ids work even when a control is absent.
bool Enabled(const QWidget* w)
{
    return w != nullptr && w->isEnabled();
}

} // namespace

TEST_F(PlayerPaneTest, ControlsThroughARecordingsLife)
{
    // Opened: nothing to press yet.
    for (int id : {pp::kPrevious, pp::kRewind, pp::kPlay, pp::kForward, pp::kNext}) {
        EXPECT_FALSE(Enabled(W(id))) << id;
    }
    EXPECT_FALSE(pane->SliderEnabled());
    EXPECT_TRUE(W(pp::kChannel1)->isHidden());
    EXPECT_EQ(Text(pp::kRate), "1.00 x");

    // Two recordings: 60 s with two channels, then 30 s with one. The second one is what hides the
    // channel buttons after Next.
    Install({{60, 2}, {30, 1}});
    // Once the list is opened, Play and Next become pressable even though nothing is loaded yet.
    Post(VIDEO_FILES_OPENED);
    Settle();
    EXPECT_TRUE(Enabled(W(pp::kPlay)));
    EXPECT_TRUE(Enabled(W(pp::kNext)));

    // Marked before Load so that the volume re-applied on playing falls within the range that is
    // read.
    const std::size_t mark = recorder.Mark();
    Load(0.5F);
    EXPECT_TRUE(engine.VideoLoaded());
    EXPECT_TRUE(pane->SliderEnabled());
    EXPECT_TRUE(Enabled(W(pp::kForward)));
    EXPECT_FALSE(W(pp::kChannel1)->isHidden()) << "a two-channel recording shows CH1 CH2 ALL";
    // A reported position of 0.5 becomes 5000 on the position slider.
    EXPECT_EQ(pane->PositionSlider()->GetPos(), 5000);
    // 0.5 of the 60-second duration is 30 s, shown as "00:30".
    EXPECT_EQ(Text(pp::kElapsed), "00:30");
    EXPECT_EQ(Text(pp::kTotal), "01:00");
    // The recording is dated 18:05:11, and 30 s into it gives 18:05:41.
    EXPECT_EQ(Text(pp::kTimeOfDay), "18:05:41");
    // Playing re-applies the volume control's value.
    bool volumePosted = false;
    for (const Delivered& d : PostedSince(mark)) {
        volumePosted = volumePosted || d.code == CHANGE_VIDEO_VOLUME;
    }
    EXPECT_TRUE(volumePosted);

    Post(VIDEO_PAUSE);
    Settle();
    EXPECT_TRUE(engine.Paused());

    Post(VIDEO_END_REACHED);
    Settle();
    // End reached puts the slider at its maximum and the elapsed label at the full "01:00".
    EXPECT_EQ(pane->PositionSlider()->GetPos(), kPositionSliderMax);
    EXPECT_EQ(Text(pp::kElapsed), "01:00");

    // Next: the second recording has one channel, so the channel buttons go.
    const std::size_t next = recorder.Mark();
    Click(pp::kNext);
    // ContainsInOrder checks that these codes appear in this order among the posted codes,
    // allowing others in between.
    EXPECT_TRUE(ContainsInOrder(CodesSince(next), {CHANGE_VIDEO_INDEX, VIDEO_RELOAD, VIDEO_NEXT}));
    // The bus keeps the current index, and it follows the CHANGE_VIDEO_INDEX that Next posted.
    EXPECT_EQ(bus.CurrentIndex(), 1);
    Post(VIDEO_METADATA_CREATED);
    Settle();
    EXPECT_TRUE(W(pp::kChannel1)->isHidden());
    EXPECT_EQ(Text(pp::kTotal), "00:30");
    EXPECT_EQ(pane->PositionSlider()->GetPos(), 0) << "the next recording starts at its start";
    EXPECT_EQ(Text(pp::kElapsed), "00:00");

    // Stopped: back to the start, nothing to step.
    Post(VIDEO_STOP);
    Settle();
    EXPECT_FALSE(engine.VideoLoaded());
    EXPECT_FALSE(pane->SliderEnabled());
    EXPECT_EQ(pane->PositionSlider()->GetPos(), 0);
    EXPECT_FALSE(Enabled(W(pp::kRewind)));
    EXPECT_FALSE(Enabled(W(pp::kForward)));
    EXPECT_TRUE(Enabled(W(pp::kPlay)));
    EXPECT_EQ(Text(pp::kElapsed), "00:00");
    EXPECT_EQ(Text(pp::kTotal), "00:00");
}

TEST_F(PlayerPaneTest, MissingFileStopsAndIsReported)
{
    Install({{60, 2, false}});
    Post(VIDEO_FILES_OPENED);
    // Marked after the open, so only the play and the pane's reaction to it are examined.
    const std::size_t mark = recorder.Mark();
    Post(NEW_VIDEO_PLAY);
    Settle();
    Settle(); // the pane's own VIDEO_FILE_NOT_FOUND
    // No further Settle is needed here: the two Settles above have already run.
    EXPECT_TRUE(ContainsInOrder(recorder.CodesSince(mark), {NEW_VIDEO_PLAY, VIDEO_FILE_NOT_FOUND}));
    for (int id : {pp::kPrevious, pp::kRewind, pp::kPlay, pp::kForward, pp::kNext}) {
        EXPECT_FALSE(Enabled(W(id))) << id;
    }
    EXPECT_FALSE(pane->SliderEnabled());
    // A recording whose file is missing draws no curves in the sensor pane.
    EXPECT_EQ(gsensor->Graph()->SeriesCount(), 0);
}

TEST_F(PlayerPaneTest, HourLongRecordingsShowHours)
{
    // 75 minutes is 4500 s, so at 0.5 the elapsed time is 2250 s, which is 37 min 30 s.
    Install({{75 * 60, 1}});
    Load(0.5F);
    EXPECT_EQ(Text(pp::kTotal), "1:15:00");
    // Once the total needs hours, the elapsed label uses the same H:MM:SS form even though it is
    // under an hour.
    EXPECT_EQ(Text(pp::kElapsed), "0:37:30");
}

TEST_F(PlayerPaneTest, RewindAndForwardPostTheStep)
{
    Install({{60, 1}});
    Load(0.5F);
    std::size_t mark = recorder.Mark();
    Click(pp::kForward);
    Settle();
    Click(pp::kRewind);
    std::vector<float> asked;
    for (const Delivered& d : PostedSince(mark)) {
        if (d.code == CHANGE_VIDEO_FRAME_POSITION) {
            asked.push_back(d.position);
        }
    }
    // The pane's own seek moves its slider too, so rewind steps back from the new place.
    ASSERT_EQ(asked.size(), 2U);
    // Forward from 5000 of 10000 adds 166 units per second of a 60-second recording (10000 / 60
    // without the fraction) times 5: 5830, or 0.583.
    EXPECT_FLOAT_EQ(asked[0], (5000 + 166 * 5) / 10000.0F);
    // Rewind starts from 5830 and takes back the same 830 units, landing on 0.5.
    EXPECT_FLOAT_EQ(asked[1], 0.5F);

    // The step follows the interval message; paused, it is one chunk.
    Post(VIDEO_FRAME_POSITION_SLIDER_INTERVAL_VALUE_CHANGED, IntervalPayload(10));
    Post(VIDEO_PAUSE);
    Settle();
    // The interval payload sets the engine's step to 10 seconds.
    EXPECT_EQ(engine.StepSeconds(), 10);
    mark = recorder.Mark();
    Click(pp::kForward);
    const std::vector<Delivered> paused = PostedSince(mark);
    ASSERT_FALSE(paused.empty());
    // While paused, the step is one chunk: 16 units above 5000 gives 0.5016.
    EXPECT_FLOAT_EQ(paused.front().position, (5000 + 16) / 10000.0F);

    // Inert in the last 1 %.
    Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(0.995F));
    Settle();
    mark = recorder.Mark();
    Click(pp::kForward);
    // At 0.995 the forward button posts nothing at all.
    EXPECT_TRUE(CodesSince(mark).empty());
}

TEST_F(PlayerPaneTest, SpeedBrightnessAndTheirDefaults)
{
    const std::size_t mark = recorder.Mark();
    // SetPos alone does not apply the speed. The handler is called directly, as the slider's
    // signal would call it.
    pane->SpeedSlider()->SetPos(1);
    pane->ChangeVideoPlaySpeedFromSpeedSlider();
    // Speed-slider position 1 gives 0.10 x and position 7 gives 2.00 x; the default button returns
    // to 1.00 x.
    EXPECT_EQ(Text(pp::kRate), "0.10 x");
    pane->SpeedSlider()->SetPos(7);
    pane->ChangeVideoPlaySpeedFromSpeedSlider();
    EXPECT_EQ(Text(pp::kRate), "2.00 x");
    Click(pp::kSpeedDefault);
    EXPECT_EQ(Text(pp::kRate), "1.00 x");
    // Brightness position 100 posts 2.0, and the default button posts 1.0.
    pane->BrightnessSlider()->SetPos(100);
    pane->ChangeVideoBrightnessFromBrightnessSlider();
    Click(pp::kBrightnessDefault);

    std::vector<float> rates, brightness;
    for (const Delivered& d : PostedSince(mark)) {
        if (d.code == CHANGE_VIDEO_SPEED) {
            rates.push_back(d.rate);
        } else if (d.code == CHANGE_VIDEO_BRIGHTNESS) {
            brightness.push_back(d.brightness);
        }
    }
    EXPECT_EQ(rates, (std::vector<float>{0.1F, 2.0F, 1.0F}));
    EXPECT_EQ(brightness, (std::vector<float>{2.0F, 1.0F}));
}

TEST_F(PlayerPaneTest, MuteRestoresAndTheVolumeControlUnmutes)
{
    // Counts CHANGE_VIDEO_VOLUME messages since mark. PostedSince settles first, so each click's
    // post is counted.
    const auto volumes = [&](std::size_t mark) {
        std::size_t n = 0;
        for (const Delivered& d : PostedSince(mark)) {
            n += d.code == CHANGE_VIDEO_VOLUME ? 1 : 0;
        }
        return n;
    };
    std::size_t mark = recorder.Mark();
    Click(pp::kMute);
    EXPECT_TRUE(pane->Muted());
    // Muting moves the control to 0 and posts a volume.
    EXPECT_EQ(pane->VolumeControl()->GetPos(), 0);
    Click(pp::kMute);
    EXPECT_FALSE(pane->Muted());
    // Un-muting restores the value held before muting, which is kDefaultVolume since the control
    // was never moved. This posts the second of the two volumes.
    EXPECT_EQ(pane->VolumeControl()->GetPos(), kDefaultVolume);
    EXPECT_EQ(volumes(mark), 2U);

    // Moving the control while muted un-mutes with the new value.
    Click(pp::kMute);
    // SetPos alone does not un-mute. The moved signal is what the pane reacts to.
    pane->VolumeControl()->SetPos(55);
    emit pane->VolumeControl()->moved(55); // as a key on the control does
    EXPECT_FALSE(pane->Muted());
    EXPECT_EQ(pane->VolumeControl()->GetPos(), 55);
    Settle();
    mark = recorder.Mark();

    // VolumeStep clamps: 55 + 50 stops at 100, and 100 - 200 stops at 0.
    pane->VolumeStep(+50);
    EXPECT_EQ(pane->VolumeControl()->GetPos(), 100);
    pane->VolumeStep(-200);
    EXPECT_EQ(pane->VolumeControl()->GetPos(), 0);
}

TEST_F(PlayerPaneTest, ChannelViews)
{
    Install({{60, 2}, {60, 1}, {60, 2}});
    Load();
    // View 1 is the default: only the first channel's view is shown.
    EXPECT_EQ(pane->ChannelView(), 1);
    EXPECT_TRUE(pane->View(0)->isVisible());
    EXPECT_FALSE(pane->View(1)->isVisible());

    Click(pp::kAllChannels);
    EXPECT_EQ(pane->ChannelView(), 3);
    // All channels shows channels 0 and 1 in a grid. Each view is half of the 1000-pixel pane, and
    // the second starts at x 500.
    EXPECT_EQ(pane->ShownChannels(), (ChannelSelection{{0, 1}, ChannelLayout::Grid}));
    const QRect one = pane->View(0)->geometry();
    const QRect two = pane->View(1)->geometry();
    EXPECT_EQ(one.width(), 500);
    EXPECT_EQ(two.left(), 500);
    EXPECT_EQ(one.height(), 640 - 245);

    Click(pp::kChannel2);
    EXPECT_EQ(pane->ChannelView(), 2);
    EXPECT_FALSE(pane->View(0)->isVisible());
    // A single chosen channel takes the full 1000-pixel width.
    EXPECT_EQ(pane->View(1)->width(), 1000);

    // A two-channel recording keeps the view; a one-channel one forces channel 1.
    Post(CHANGE_VIDEO_INDEX, IndexPayload(2));
    Post(VIDEO_METADATA_CREATED);
    Settle();
    // Index 2 is a two-channel recording, so the channel-2 view survives the change.
    EXPECT_EQ(pane->ChannelView(), 2);
    Post(CHANGE_VIDEO_INDEX, IndexPayload(1));
    Post(VIDEO_METADATA_CREATED);
    Settle();
    // Index 1 has one channel, which forces view 1 and hides the channel-2 button.
    EXPECT_EQ(pane->ChannelView(), 1);
    EXPECT_TRUE(W(pp::kChannel2)->isHidden());
}

TEST_F(PlayerPaneTest, RecoveredRecordingShowsItsLabelWhileItPlays)
{
    // Every field is given so that the last one can mark the second recording, of 30 s with its
    // file, as recovered.
    Install({{60, 1}, {30, 1, true, 600, true}});
    const QWidget* label = W(pp::kRecovered);
    ASSERT_NE(label, nullptr);
    Load();
    EXPECT_TRUE(label->isHidden());
    Post(CHANGE_VIDEO_INDEX, IndexPayload(1));
    Post(VIDEO_METADATA_CREATED);
    Settle();
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(Text(pp::kRecovered), "Recovered video file.");
    // A positive width shows the label is laid out, not merely visible with zero size.
    EXPECT_GT(label->width(), 0);
    Post(CHANGE_VIDEO_INDEX, IndexPayload(0));
    Post(VIDEO_METADATA_CREATED);
    Settle();
    EXPECT_TRUE(label->isHidden());
    Post(CHANGE_VIDEO_INDEX, IndexPayload(1));
    Post(VIDEO_METADATA_CREATED);
    Post(VIDEO_STOP);
    Settle();
    // A stop hides the label even for a recovered recording.
    EXPECT_TRUE(label->isHidden());
}

TEST_F(PlayerPaneTest, PositionSliderSeeksFlushesAndItsEndActsAsNext)
{
    // Neither file exists, so no player plays; enabling the slider UI makes it usable without a
    // load.
    Install({{60, 1, false}, {60, 1, false}});
    pane->EnablePlayerSliderUi(true);
    CMySliderControl* slider = pane->PositionSlider();
    const QRect channel = slider->ChannelRect();

    std::size_t mark = recorder.Mark();
    // The middle of the slider's channel rectangle, not of the whole widget, is what maps to 0.5.
    // The check allows 0.02 either way.
    const QPoint middle(channel.center().x(), slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, middle);
    std::vector<Delivered> seeks = PostedSince(mark);
    ASSERT_FALSE(seeks.empty());
    EXPECT_EQ(seeks.front().code, static_cast<unsigned>(CHANGE_VIDEO_FRAME_POSITION));
    EXPECT_NEAR(seeks.front().position, 0.5, 0.02);

    // The right end of the bar is the next button.
    mark = recorder.Mark();
    // The last pixel column of the widget lies past the channel. A click there posts the Next
    // sequence instead of a seek.
    const QPoint end(slider->width() - 1, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, end);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, end);
    EXPECT_TRUE(ContainsInOrder(CodesSince(mark), {CHANGE_VIDEO_INDEX, VIDEO_RELOAD, VIDEO_NEXT}));
}

TEST_F(PlayerPaneTest, NewRecordingEndsADragWithoutSeeking)
{
    Install({{60, 1}});
    pane->EnablePlayerSliderUi(true);
    CMySliderControl* slider = pane->PositionSlider();
    const QRect channel = slider->ChannelRect();
    // Pressing 40 pixels into the channel starts a drag that is still open when the new recording
    // arrives.
    QTest::mousePress(slider, Qt::LeftButton, {},
                      QPoint(channel.left() + 40, slider->height() / 2));
    ASSERT_TRUE(slider->IsDragging());

    // A new recording arriving ends the drag, so the release below belongs to no drag.
    Post(NEW_VIDEO_PLAY);
    Settle();
    EXPECT_FALSE(slider->IsDragging());
    const std::size_t mark = recorder.Mark();
    QTest::mouseRelease(slider, Qt::LeftButton, {},
                        QPoint(channel.right() - 40, slider->height() / 2));
    EXPECT_TRUE(CodesSince(mark).empty()) << "the release of an ended drag must not seek";
}

TEST_F(PlayerPaneTest, PreviousAtTheFirstRecordingStops)
{
    Install({{60, 1}, {60, 1}});
    Load();
    std::size_t mark = recorder.Mark();
    Click(pp::kPrevious);
    // Previous at index 0 has nothing before it, so it posts a stop in place of a previous play.
    EXPECT_TRUE(ContainsInOrder(CodesSince(mark), {CHANGE_VIDEO_INDEX, VIDEO_RELOAD, VIDEO_STOP}));

    // Next at the last recording of an unfiltered list starts the first again.
    Post(CHANGE_VIDEO_INDEX, IndexPayload(1));
    Settle();
    mark = recorder.Mark();
    Click(pp::kNext);
    const std::vector<Delivered> next = PostedSince(mark);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.front().code, static_cast<unsigned>(CHANGE_VIDEO_INDEX));
    // The first message Next posts moves the index to 0, the start of the list.
    EXPECT_EQ(next.front().index, 0);
}

int main(int argc, char** argv)
{
    // Widgets need a QApplication, and it must exist before any test builds a pane.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
