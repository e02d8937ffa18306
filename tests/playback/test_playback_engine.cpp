// The playback engine on a bus of its own, without players: the messages the players and
// their event handlers would post are posted by the test, and what the engine makes of them
// (its state, its typed signals, what it posts) is checked.

#include "playback/playback_engine.h"
#include "bus/bus_test_support.h"
#include "catalogue/recording.h"
#include "support/temp_card.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace velorina;
using namespace bus_testing;

namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "test_playback_engine";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until done holds (the engine's signals arrive queued); false after the
// wait limit.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        // What a view sees, in the order it sees it.
        QObject::connect(&engine, &PlaybackEngine::filesOpened, &context,
                         [this](const std::vector<RecordingPtr>& r) {
                             seen.push_back("opened " + std::to_string(r.size()));
                         });
        QObject::connect(&engine, &PlaybackEngine::currentChanged, &context,
                         [this](const RecordingPtr& r, int index, bool found) {
                             seen.push_back("current " + std::to_string(index) +
                                            (found ? " found " : " missing ") +
                                            (r ? r->fileName().toStdString() : "-"));
                         });
        QObject::connect(&engine, &PlaybackEngine::positionChanged, &context,
                         [this](float p) { seen.push_back("position " + std::to_string(p)); });
        QObject::connect(&engine, &PlaybackEngine::playingChanged, &context,
                         [this](bool p) { seen.push_back(p ? "playing" : "paused"); });
        QObject::connect(&engine, &PlaybackEngine::stopped, &context,
                         [this] { seen.push_back("stopped"); });
        QObject::connect(&engine, &PlaybackEngine::fileNotFound, &context,
                         [this] { seen.push_back("not found"); });
        QObject::connect(&engine, &PlaybackEngine::cardUnreadable, &context,
                         [this](const QString&) { seen.push_back("unreadable"); });
        QObject::connect(&engine, &PlaybackEngine::currentIndexChanged, &context,
                         [this] { ++moves; });
        bus.AddListener(&after);
    }
    void TearDown() override
    {
        bus.RemoveListener(&after);
        bus.Shutdown();
    }

    // Recordings named after the camera's pattern; those in missing have no file.
    RecordingList Records(int count, const std::vector<int>& missing = {})
    {
        RecordingList list;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("2014-03-21-18-05-%1normal_F_01.mp4").arg(10 + i);
            const QString path = folder.Path(name);
            if (std::find(missing.begin(), missing.end(), i) == missing.end()) {
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            }
            auto r = std::make_unique<VideoFileInfo>(
                AutomationDate::FromParts(2014, 3, 21, 18, 5, 10 + i), TYPE_NORMAL, path, name);
            r->durationSeconds = 60;
            list.push_back(std::move(r));
        }
        return list;
    }
    // Waits for the engine to report a play, stop or change of recording: it drops whatever
    // was queued behind such a move (older seeks and reports), so a marker goes in after it.
    bool Moved(int before)
    {
        return PumpUntil([&] { return moves > before; });
    }
    // Waits until the listener after the engine has seen everything posted so far.
    bool Drain()
    {
        const auto markers = [this] {
            const auto entries = after.log.Entries();
            return std::count_if(entries.begin(), entries.end(),
                                 [](const DeliveryLog::Entry& e) { return e.code == kMarker; });
        };
        const auto before = markers();
        bus.Post(kMarker);
        return PumpUntil([&] { return markers() > before; });
    }
    bool Saw(const std::string& what)
    {
        return PumpUntil([&] { return std::find(seen.begin(), seen.end(), what) != seen.end(); });
    }

    struct After final : IListener
    {
        DeliveryLog log;
        void OnMessage(unsigned code, const MessagePayload* /*payload*/) override
        {
            log.Add("after", code);
        }
    };

    testing_support::TempFolder folder;
    MessageBus bus;
    PlaybackEngine engine{bus};
    After after;
    QObject context; // the views' thread: this one
    std::vector<std::string> seen;
    int moves = 0;
};

} // namespace

TEST_F(EngineTest, MessagesBecomeItsStateAndSignalsInOrder)
{
    engine.Open(Records(2));
    ASSERT_TRUE(Saw("current 0 found 2014-03-21-18-05-10normal_F_01.mp4"));
    bus.Post(VIDEO_PLAYING);
    bus.Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(0.25F));
    engine.SetVolume(40);
    bus.Post(VIDEO_PAUSE);
    ASSERT_TRUE(Saw("paused"));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "opened 2", "current 0 found 2014-03-21-18-05-10normal_F_01.mp4", "playing",
                        "position " + std::to_string(0.25F), "paused"}));
    EXPECT_EQ(engine.ReportedPosition(), 0.25F);
    EXPECT_EQ(engine.Volume(), 40);
    EXPECT_TRUE(engine.Paused());
    // Without a player the place on screen is not known: no report stands in for it.
    EXPECT_FALSE(engine.Place().has_value());
    EXPECT_DOUBLE_EQ(engine.PlaySeconds(), 0.0);
}

TEST_F(EngineTest, EveryMoveOfTheListIsOnePlayOfARecording)
{
    engine.Open(Records(3));
    ASSERT_TRUE(Moved(0));
    ASSERT_TRUE(Drain());
    struct Case
    {
        const char* what;
        std::function<void()> act;
        int index;    // current afterwards
        unsigned how; // the message that starts it
    };
    const std::vector<Case> cases = {
        {"chosen", [&] { engine.Play(2); }, 2, NEW_VIDEO_PLAY},
        {"past the last: the first", [&] { engine.Next(); }, 0, VIDEO_NEXT},
        {"on", [&] { engine.Next(); }, 1, VIDEO_NEXT},
        {"back", [&] { engine.Previous(); }, 0, VIDEO_PREVIOUS},
        {"before the first: stopped", [&] { EXPECT_FALSE(engine.Previous()); }, 0, VIDEO_STOP},
    };
    for (const Case& c : cases) {
        const std::size_t mark = after.log.Entries().size();
        const int before = moves;
        c.act();
        ASSERT_TRUE(Moved(before)) << c.what;
        ASSERT_TRUE(Drain()) << c.what;
        std::vector<unsigned> codes;
        const auto entries = after.log.Entries();
        for (std::size_t i = mark; i < entries.size(); ++i) {
            codes.push_back(entries[i].code);
        }
        EXPECT_EQ(codes, (std::vector<unsigned>{CHANGE_VIDEO_INDEX, VIDEO_RELOAD, c.how, kMarker}))
            << c.what;
        EXPECT_EQ(engine.CurrentIndex(), c.index) << c.what;
    }
}

TEST_F(EngineTest, AMissingFrontFileEmptiesTheListAndHoldsUntilTheUserHasRead)
{
    engine.SetHoldOnFileNotFound(true);
    engine.Open(Records(2, {0}));
    ASSERT_TRUE(Saw("not found"));
    EXPECT_NE(
        std::find(seen.begin(), seen.end(), "current 0 missing 2014-03-21-18-05-10normal_F_01.mp4"),
        seen.end());
    EXPECT_EQ(engine.List().Count(), 0);
    EXPECT_EQ(engine.State().frontFileFound.load(), 0);
    // Held: what is posted meanwhile waits for the box to close.
    bus.Post(kMarker);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto held = after.log.Entries();
    EXPECT_TRUE(std::none_of(held.begin(), held.end(),
                             [](const DeliveryLog::Entry& e) { return e.code == kMarker; }));
    engine.ReleaseHold();
    EXPECT_TRUE(after.log.WaitFor("after", kMarker));
}

TEST_F(EngineTest, ACardThatStopsAnsweringStopsPlaybackOnce)
{
    engine.Open(Records(1));
    ASSERT_TRUE(Moved(0));
    bus.Post(VIDEO_METADATA_CREATED);
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(engine.VideoLoaded());
    EXPECT_FALSE(engine.StopIfCardUnreadable()) << "the file reads";
    // The reader is pulled.
    ASSERT_TRUE(QFile::remove(engine.Current()->filePath()));
    EXPECT_TRUE(engine.StopIfCardUnreadable());
    EXPECT_TRUE(engine.StopIfCardUnreadable());
    ASSERT_TRUE(Saw("stopped"));
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "unreadable"), 1) << "told once";
    EXPECT_FALSE(engine.VideoLoaded());
}
