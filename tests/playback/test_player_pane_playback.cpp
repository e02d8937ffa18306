// The player control pane with its real channel panes playing a two-channel sample recording
// through libvlc on an X display (xvfb-run): the slider, the labels, the G-sensor values and
// the speed follow the video, and the brightness set with the pane's slider survives a
// recording change.

#include "base/ui_thread.h"
#include "bus/message_bus.h"
#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"
#include "controls/control_ids.h"
#include "controls/enhanced_slider.h"
#include "playback/channel_playback.h"
#include "playback/playback_engine.h"
#include "playback/player_pane.h"
#include "playback/vlc_function_table.h"
#include "playback_test_support.h"
#include "support/native_named_files.h"
#include "support/temp_card.h"
#include "telemetry/gsensor_pane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace velorina;
using namespace playback_testing;
namespace pp = velorina::ids::player_pane;

namespace {

constexpr int kWaitMs = 30000;       // two cores, software decoding
constexpr int kAdjustBrightness = 2; // libvlc_adjust_Brightness

QStringList TwoChannelFronts()
{
    const QString root = testing_support::TestCardsFolder() + QStringLiteral("/mixed");
    QFile f(root + QStringLiteral("/sample-card.json"));
    QStringList fronts;
    if (!f.open(QIODevice::ReadOnly)) {
        return fronts;
    }
    const QJsonArray recordings =
        QJsonDocument::fromJson(f.readAll()).object().value("recordings").toArray();
    for (const QJsonValue& v : recordings) {
        const QJsonObject r = v.toObject();
        if (r.value("rear").isString() && r.value("gsensor").toArray().size() >= 2) {
            fronts << root + u'/' + r.value("front").toString();
        }
    }
    return fronts;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// The pane shown on the process's bus after the playback session, with a recorder
// of the messages; taken off the bus again, in that order, when the test ends.
struct PaneOnTheBus
{
    PaneOnTheBus()
    {
        pane = std::make_unique<PlayerPane>(engine, nullptr);
        gsensor = new GSensorPane(engine); // as the main window composes them
        pane->SetCurvesPane(gsensor);
        bus.AddListener(&recorder);
        pane->resize(1000, 640);
        pane->show();
    }
    ~PaneOnTheBus()
    {
        bus.RemoveListener(&recorder);
        pane.reset();
        bus.FlushQueue();
    }
    PaneOnTheBus(const PaneOnTheBus&) = delete;
    PaneOnTheBus& operator=(const PaneOnTheBus&) = delete;

    MessageBus& bus = MessageBus::Instance();
    PlaybackEngine engine{bus}; // before the panes that follow it
    BusRecorder recorder;
    std::unique_ptr<PlayerPane> pane;
    GSensorPane* gsensor = nullptr; // a child of the pane
};

} // namespace

TEST(PlayerPanePlayback, ControlsFollowTheVideoAndBrightnessSurvives)
{
    const QStringList fronts = TwoChannelFronts();
    ASSERT_GE(fronts.size(), 2) << "no two-channel sample recordings in VELORINA_TEST_CARDS";
    PaneOnTheBus setup;
    MessageBus& bus = setup.bus;
    PlaybackEngine& engine = setup.engine;
    BusRecorder& recorder = setup.recorder;
    const std::unique_ptr<PlayerPane>& pane = setup.pane;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));

    // Slow playing gives the checks time; brightness 1.5 from the pane's own slider.
    pane->SpeedSlider()->SetPos(2);
    pane->ChangeVideoPlaySpeedFromSpeedSlider();
    pane->BrightnessSlider()->SetPos(75);
    pane->ChangeVideoBrightnessFromBrightnessSlider();

    std::size_t mark = recorder.Mark();
    RecordingList records;
    for (const QString& front : fronts.mid(0, 2)) {
        records.push_back(CFileLoader::MakeRecord(front));
    }
    engine.Open(std::move(records));

    ASSERT_TRUE(WaitUntil([&] { return recorder.SeenSince(mark, VIDEO_METADATA_CREATED); }))
        << "the first recording to open";
    const RecordingPtr record = bus.CurrentRecording();
    ASSERT_TRUE(record && record->ChannelCount() == 2);
    EXPECT_TRUE(WaitUntil([&] { return pane->LabelText(pp::kTotal) != "00:00"; }))
        << "the total time";
    EXPECT_TRUE(WaitUntil([&] { return !pane->Control(pp::kAllChannels)->isHidden(); }))
        << "the channel buttons of a two-channel recording";
    EXPECT_TRUE(WaitUntil([&] { return pane->Control(pp::kForward)->isEnabled(); }))
        << "forward enabled once playing";

    // Past the middle: the slider, the elapsed time, and the G-sensor sample and the fix's
    // speed of the slider's position.
    GSensorPane* gsensor = setup.gsensor;
    const auto sampleAtSlider = [&] {
        const float p = static_cast<float>(pane->PositionSlider()->GetPos()) / 10000.0F;
        return GSensorForPosition(*record, p);
    };
    EXPECT_TRUE(WaitUntil([&] {
        const GSensorInfo* s = sampleAtSlider();
        return pane->PositionSlider()->GetPos() > 5000 && s != nullptr &&
               gsensor->ValueLabel(0)->text() == GSensorPane::ValueText(s->x) &&
               gsensor->ValueLabel(2)->text() == GSensorPane::ValueText(s->z);
    })) << "slider "
        << pane->PositionSlider()->GetPos() << ", X "
        << gsensor->ValueLabel(0)->text().toStdString();
    EXPECT_NE(pane->LabelText(pp::kElapsed), "00:00");
    if (!record->gpsFixes.empty()) {
        EXPECT_TRUE(WaitUntil([&] {
            const float p = static_cast<float>(pane->PositionSlider()->GetPos()) / 10000.0F;
            const GPSInfo* fix = GPSFixForPosition(*record, p);
            return p > 0.5F &&
                   gsensor->SpeedValue()->text() == GSensorPane::SpeedText(fix->speedKmh);
        })) << "speed "
            << gsensor->SpeedValue()->text().toStdString();
    }
    EXPECT_EQ(gsensor->Graph()->SeriesCount(), 4); // X, Y, Z and the speed (hidden)

    // The next recording: both rebuilt players carry the brightness.
    mark = recorder.Mark();
    pane->OnBnClickedNextBtn();
    ASSERT_TRUE(WaitUntil([&] { return recorder.SeenSince(mark, CHANGE_CHANNEL_BRIGHTNESS); }))
        << "the second recording's second channel to play";
    std::atomic<bool> done{false};
    float one = 0;
    float two = 0;
    const auto readBack = [&] {
        done.store(false);
        recorder.Probe([&] {
            const auto read = [](const ChannelPlayback* c) {
                return c->Vlc()->videoGetAdjustFloat(c->Player(), kAdjustBrightness);
            };
            one = read(pane->Channel(0));
            two = read(pane->Channel(1));
            done.store(true);
        });
        bus.Post(kProbe);
        return WaitUntil([&] { return done.load(); });
    };
    EXPECT_TRUE(WaitUntil([&] { return readBack() && one == 1.5F && two == 1.5F; }))
        << "brightness read back " << one << " and " << two;

    bus.Post(VIDEO_STOP);
    EXPECT_TRUE(WaitUntil([&] { return !pane->SliderEnabled(); })) << "the stop reset";
}

// A card written by another system: the recording's name is not UTF-8. It is found by its
// name's bytes, not reported missing, and the controls come up for it.
TEST(PlayerPanePlayback, RecordingWhoseNameIsNotUtf8IsFound)
{
    const QStringList fronts = TwoChannelFronts();
    ASSERT_FALSE(fronts.isEmpty()) << "no sample recordings in VELORINA_TEST_CARDS";
    testing_support::TempFolder folder;
    testing_support::NativeNamedFiles files;
    ASSERT_FALSE(files.CopyWithSuffix(fronts[0], folder.Path(), "caf\xE9").isEmpty());
    LoadResult loaded = CFileLoader().LoadFiles({folder.Path()}, {});
    ASSERT_EQ(loaded.recordings.size(), 1U);

    PaneOnTheBus setup;
    MessageBus& bus = setup.bus;
    PlaybackEngine& engine = setup.engine;
    BusRecorder& recorder = setup.recorder;
    const std::unique_ptr<PlayerPane>& pane = setup.pane;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));

    const std::size_t mark = recorder.Mark();
    engine.Open(std::move(loaded.recordings));
    EXPECT_TRUE(WaitUntil([&] { return recorder.SeenSince(mark, VIDEO_METADATA_CREATED); }))
        << "the recording to open";
    // Whatever the pane posted on the choice is delivered before this probe.
    std::atomic<bool> probed{false};
    recorder.Probe([&] { probed.store(true); });
    bus.Post(kProbe);
    ASSERT_TRUE(WaitUntil([&] { return probed.load(); })) << "the probe";
    EXPECT_FALSE(recorder.SeenSince(mark, VIDEO_FILE_NOT_FOUND));
    EXPECT_TRUE(WaitUntil([&] { return pane->SliderEnabled(); })) << "the position slider";

    bus.Post(VIDEO_STOP);
    EXPECT_TRUE(WaitUntil([&] { return !pane->SliderEnabled(); })) << "the stop reset";
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
