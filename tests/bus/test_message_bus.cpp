#include "base/ui_thread.h"
#include "bus/message_bus.h"
#include "bus/playback_session.h"
#include "bus_test_support.h"
#include "catalogue/file_loader.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QCoreApplication>
#include <QDir>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace velorina;
using namespace bus_testing;

namespace {

using Entry = DeliveryLog::Entry;

std::unique_ptr<VideoFileInfo> Record(RecordingType type, int day = 1, int hour = 0,
                                      const QString& name = {})
{
    return std::make_unique<VideoFileInfo>(AutomationDate::FromParts(2014, 3, day, hour, 0, 0),
                                           type, QStringLiteral("/card/") + name, name);
}

RecordingList Records(const std::vector<int>& types)
{
    RecordingList list;
    for (int t : types) {
        list.push_back(Record(static_cast<RecordingType>(t)));
    }
    return list;
}

// Three listeners registered in order A, B, C, then the marker listener.
class BusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (Recorder* r : {&a, &b, &c, &end}) {
            bus.AddListener(r);
        }
    }
    void TearDown() override { bus.Shutdown(); }

    // Waits until everything posted so far has been delivered.
    void Drain()
    {
        bus.Post(kMarker);
        log.WaitFor("end", kMarker);
    }
    // The entries without the marker listener's and the markers.
    std::vector<Entry> Delivered()
    {
        std::vector<Entry> out;
        for (const Entry& e : log.Entries()) {
            if (e.listener != "end" && e.code != kMarker) {
                out.push_back(e);
            }
        }
        return out;
    }

    DeliveryLog log;
    Recorder a{"A", log}, b{"B", log}, c{"C", log}, end{"end", log};
    MessageBus bus;
};

} // namespace

TEST_F(BusTest, DeliversEveryMessageToEveryListenerInOrderOnOneThread)
{
    int seenIndex = -1;
    a.hook = [&](unsigned code, const MessagePayload* p) {
        if (code == CHANGE_VIDEO_INDEX) {
            seenIndex = p->index;
        }
    };
    bus.Post(VIDEO_FILES_LOADED);
    bus.Post(VIDEO_FILES_OPENED);
    bus.Post(CHANGE_VIDEO_INDEX, IndexPayload(4));
    Drain();
    const std::vector<Entry> expected = {{"A", 0}, {"B", 0},  {"C", 0},  {"A", 1}, {"B", 1},
                                         {"C", 1}, {"A", 10}, {"B", 10}, {"C", 10}};
    EXPECT_EQ(Delivered(), expected);
    EXPECT_EQ(seenIndex, 4);
    for (std::thread::id id : log.Threads()) {
        EXPECT_EQ(id, log.Threads().front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

// A message for one listener reaches it alone, not before it is due, in turn with what is
// queued by then; one for a listener removed meanwhile, or flushed, never arrives.
TEST_F(BusTest, AMessageForOneListenerComesWhenDueToItAlone)
{
    using Clock = std::chrono::steady_clock;
    // Far enough ahead that the removal and the flush below come first.
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(500);
    Clock::time_point deliveredAt;
    int ticket = 0;
    b.hook = [&](unsigned code, const MessagePayload* p) {
        if (code == 1001) {
            deliveredAt = Clock::now();
            ticket = p->index;
        }
    };
    bus.PostTo(&b, 1001, IndexPayload(3), due);
    bus.PostTo(&c, 1002, IndexPayload(4), due);
    bus.PostTo(&a, 1003, IndexPayload(5), due);
    bus.RemoveListener(&c);
    bus.FlushQueue(); // drops all but the one for b, posted again
    bus.PostTo(&b, 1001, IndexPayload(3), due);
    bus.Post(VIDEO_PLAY);
    log.WaitFor("B", 1001);
    Drain();
    const std::vector<Entry> expected = {{"A", 2}, {"B", 2}, {"B", 1001}};
    EXPECT_EQ(Delivered(), expected);
    EXPECT_GE(deliveredAt, due);
    EXPECT_EQ(ticket, 3);
}

TEST_F(BusTest, FileNotFoundCarriesNoPayloadAndOthersAnEmptyOne)
{
    std::vector<bool> hadPayload;
    a.hook = [&](unsigned, const MessagePayload* p) {
        hadPayload.push_back(p != nullptr);
    };
    bus.Post(VIDEO_FILE_NOT_FOUND);
    bus.Post(VIDEO_PLAY);
    Drain();
    EXPECT_EQ(hadPayload, (std::vector<bool>{false, true, true})); // the marker has one too
    EXPECT_STREQ(MessageName(VIDEO_FILE_NOT_FOUND), "VIDEO_FILE_NOT_FOUND");
    EXPECT_STREQ(MessageName(CHANGE_VIDEO_INDEX), "CHANGE_VIDEO_INDEX");
    EXPECT_STREQ(MessageName(7), "");
    EXPECT_STREQ(MessageName(24), "");
}

// A handler's hold keeps the rest of its message and everything after it from every listener
// until it is released, and leaves listeners free to change meanwhile (the dispatcher waits
// without their lock); stopping ends a hold.
TEST_F(BusTest, AHoldDeliversNothingMoreUntilReleasedAndListenersStayFree)
{
    std::atomic<bool> heard{false};
    a.hook = [&](unsigned code, const MessagePayload*) {
        if (code == VIDEO_FILE_NOT_FOUND) {
            bus.HoldDelivery();
            heard.store(true);
        }
    };
    bus.Post(VIDEO_FILE_NOT_FOUND);
    bus.Post(VIDEO_PLAY);
    while (!heard.load()) {
        std::this_thread::yield();
    }
    bus.RemoveListener(&b); // would wait for ever if the hold kept the listener lock
    Recorder late{"late", log};
    bus.AddListener(&late);
    bus.ReleaseDelivery();
    Drain();
    const std::vector<Entry> expected = {{"A", 23}, {"C", 23}, {"A", 2}, {"C", 2}, {"late", 2}};
    EXPECT_EQ(Delivered(), expected);
    bus.RemoveListener(&late);

    a.hook = [&](unsigned, const MessagePayload*) {
        bus.HoldDelivery();
    };
    bus.Post(VIDEO_PLAY);
    EXPECT_TRUE(bus.StopDelivery());
    EXPECT_FALSE(bus.IsRunning());
}

TEST_F(BusTest, FlushFromAHandlerDropsOnlyWhatWasQueuedAfterTheCurrentMessage)
{
    Gate gate;
    a.hook = [&](unsigned code, const MessagePayload*) {
        if (code == VIDEO_PAUSE) {
            gate.Wait(); // the test queues 2, 4 and 5 meanwhile
        }
        if (code == VIDEO_PLAY) {
            bus.FlushQueue();
        }
    };
    bus.Post(VIDEO_PAUSE);
    bus.Post(VIDEO_PLAY);
    bus.Post(VIDEO_STOP);
    bus.Post(VIDEO_END_REACHED);
    gate.Open();
    log.WaitFor("C", VIDEO_PLAY);
    Drain();
    const std::vector<Entry> expected = {{"A", 3}, {"B", 3}, {"C", 3},
                                         {"A", 2}, {"B", 2}, {"C", 2}};
    EXPECT_EQ(Delivered(), expected);
}

TEST_F(BusTest, ListenersRemovedDuringADeliveryAreSkippedAndTheRestStillServed)
{
    a.hook = [&](unsigned code, const MessagePayload*) {
        if (code == VIDEO_PLAY) {
            bus.RemoveListener(&a); // itself
            bus.RemoveListener(&b); // a later one
        }
    };
    bus.Post(VIDEO_PLAY);
    bus.Post(VIDEO_STOP);
    Drain();
    const std::vector<Entry> expected = {{"A", 2}, {"C", 2}, {"C", 4}};
    EXPECT_EQ(Delivered(), expected);
}

TEST_F(BusTest, PayloadsAreDestroyedWhetherDeliveredFlushedOrDropped)
{
    std::atomic<int> destroyed{0};
    Gate gate;
    int destroyedInsideHandler = -1;
    a.hook = [&](unsigned code, const MessagePayload*) {
        if (code == VIDEO_PAUSE) {
            gate.Wait();
            bus.Shutdown(); // from a handler: stops delivery and drops the queue
            destroyedInsideHandler = destroyed.load();
        }
    };
    bus.Post(VIDEO_PLAY, std::make_unique<ObservedPayload>(destroyed));
    log.WaitFor("C", VIDEO_PLAY);
    bus.Post(VIDEO_PAUSE, std::make_unique<ObservedPayload>(destroyed));
    bus.Post(VIDEO_STOP, std::make_unique<ObservedPayload>(destroyed));
    bus.Post(VIDEO_STOP, std::make_unique<ObservedPayload>(destroyed));
    gate.Open();
    log.WaitFor("A", VIDEO_PAUSE);
    bus.Shutdown();                       // waits for the delivery in progress
    EXPECT_EQ(destroyedInsideHandler, 3); // the first delivered, two flushed
    EXPECT_EQ(destroyed.load(), 4);       // and the one being delivered
    // The rest of the delivery was cut short.
    EXPECT_EQ(Delivered().back(), (Entry{"A", VIDEO_PAUSE}));

    bus.Post(VIDEO_PLAY, std::make_unique<ObservedPayload>(destroyed));
    EXPECT_EQ(destroyed.load(), 5);
    EXPECT_FALSE(bus.IsRunning());
}

TEST(PlayList, IndexFollowsTheListItDesignates)
{
    PlayList list;
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.ChangeCurrentIndex(0));
    EXPECT_FALSE(list.LoadCurrentMetadata());

    list.Replace(Records({1, 2, 3}));
    const std::vector<RecordingPtr> copy = list.Records();
    ASSERT_EQ(copy.size(), 3U);
    EXPECT_EQ(list.CurrentIndex(), 0);
    EXPECT_EQ(list.Current(), copy[0]);

    struct Case
    {
        int index;
        bool changed;
        int current;
    };
    const Case cases[] = {{2, true, 2}, {3, false, 2}, {7, false, 2}, {-1, false, 2}, {1, true, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(list.ChangeCurrentIndex(c.index), c.changed) << c.index;
        EXPECT_EQ(list.CurrentIndex(), c.current) << c.index;
    }
    EXPECT_EQ(list.Current(), copy[1]);

    // A new list starts at 0; records of the old one are still readable by a pane that has
    // not moved over yet.
    list.Replace(Records({5}));
    EXPECT_EQ(list.CurrentIndex(), 0);
    EXPECT_EQ(copy[1]->type(), TYPE_NORMAL);

    // Clearing hands the records over and keeps the index.
    ASSERT_TRUE(list.ChangeCurrentIndex(0));
    const RecordingPtr only = list.Current();
    const std::vector<RecordingPtr> taken = list.Clear();
    ASSERT_EQ(taken.size(), 1U);
    EXPECT_EQ(taken[0], only);
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.CurrentIndex(), 0);
    EXPECT_TRUE(list.Records().empty());
    EXPECT_FALSE(list.LoadCurrentMetadata());
}

TEST(PlayList, PreviousAndNextKeepToTheTypeFilter)
{
    struct Case
    {
        std::vector<int> types;
        int current;
        int filter;
        bool next;
        int nextOut;
        bool previous;
        int previousOut;
    };
    const Case cases[] = {
        // Unfiltered: plain steps, no wrapping.
        {{2, 2, 2}, 2, 0, false, 0, true, 1},
        {{2, 2, 2}, 0, 0, true, 1, false, 0},
        {{}, 0, 0, false, 0, false, 0},
        // Event: the next one, wrapping to the first one before; previous does not wrap.
        {{1, 2, 1, 2}, 0, 1, true, 2, false, 0},
        {{1, 2, 1, 2}, 2, 1, true, 0, true, 0},
        {{1}, 0, 1, true, 0, false, 0},
        // Only the current record is of the type: next stays on it.
        {{2, 2, 1}, 2, 1, true, 2, false, 2},
        {{}, 0, 1, false, 0, false, 0},
        // Previous with nothing before goes to the first match from the current one on.
        {{2, 1, 2, 1}, 0, 1, true, 1, true, 1},
        // Parking (3) also takes type 4; type 4 alone never wraps.
        {{1, 4, 3, 2}, 0, 3, true, 1, true, 1},
        {{3, 1, 1}, 2, 3, true, 0, true, 0},
        {{4, 1, 1}, 2, 4, true, 2, true, 0},
        {{4, 3, 1}, 0, 4, true, 0, false, 0},
        {{3, 4}, 0, 4, true, 1, true, 1},
        // A filter outside 0..5.
        {{1, 2}, 1, 7, false, 0, false, 1},
    };
    for (const Case& c : cases) {
        PlayList list;
        list.Replace(Records(c.types));
        if (c.current != 0) {
            ASSERT_TRUE(list.ChangeCurrentIndex(c.current));
        }
        list.SetTypeFilter(c.filter);
        int out = -99;
        const std::string where = "types of " + std::to_string(c.types.size()) + " records, at " +
                                  std::to_string(c.current) + ", filter " +
                                  std::to_string(c.filter);
        EXPECT_EQ(list.NextIndex(out), c.next) << where;
        EXPECT_EQ(out, c.nextOut) << where;
        out = -99;
        EXPECT_EQ(list.PreviousIndex(out), c.previous) << where;
        EXPECT_EQ(out, c.previousOut) << where;
    }
}

TEST(PlayList, AnIndexLeftBeyondAClearedListGivesNoStep)
{
    PlayList list;
    list.Replace(Records({1, 1, 1}));
    ASSERT_TRUE(list.ChangeCurrentIndex(2));
    (void)list.Clear();
    for (int filter : {0, 1, 4}) {
        list.SetTypeFilter(filter);
        int out = -1;
        EXPECT_FALSE(list.NextIndex(out)) << filter;
        EXPECT_EQ(out, 0);
        EXPECT_FALSE(list.PreviousIndex(out)) << filter;
    }
}

// The event keys' search through the list: the nearest wanted record that way, under the type
// filter, never wrapping round.
TEST(PlayList, FindNeighbourGoesOneWayUnderTheFilter)
{
    struct Case
    {
        std::vector<int> types;
        std::vector<bool> wanted;
        int from;
        int filter;
        int forward;
        int backward;
    };
    const Case cases[] = {
        {{2, 2, 2, 2}, {true, false, false, true}, 1, 0, 3, 0},
        // No wrap: nothing after the last wanted one, nothing before the first.
        {{2, 2, 2}, {true, true, false}, 1, 0, -1, 0},
        {{2, 2, 2}, {false, false, true}, 0, 0, 2, -1},
        // The filter passes over records of other types even when wanted.
        {{2, 1, 2, 1}, {true, true, true, true}, 0, 1, 1, -1},
        {{2, 1, 2, 1}, {true, true, true, true}, 3, 1, -1, 1},
        // From outside the list (after a change of list): backwards starts at its end.
        {{2, 2}, {true, true}, 5, 0, -1, 1},
        {{}, {}, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        PlayList list;
        RecordingList records = Records(c.types);
        std::vector<const VideoFileInfo*> wanted;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (c.wanted[i]) {
                wanted.push_back(records[i].get());
            }
        }
        list.Replace(std::move(records));
        list.SetTypeFilter(c.filter);
        const auto isWanted = [&](const VideoFileInfo& r) {
            return std::find(wanted.begin(), wanted.end(), &r) != wanted.end();
        };
        const std::string where = std::to_string(c.types.size()) + " records, from " +
                                  std::to_string(c.from) + ", filter " + std::to_string(c.filter);
        EXPECT_EQ(list.FindNeighbour(c.from, true, isWanted), c.forward) << where;
        EXPECT_EQ(list.FindNeighbour(c.from, false, isWanted), c.backward) << where;
    }
}

TEST(PlayList, SortsAreStableAndKeepTheCurrentRecording)
{
    const auto fill = [](PlayList& list) {
        RecordingList records;
        records.push_back(Record(TYPE_MANUAL, 3, 1, QStringLiteral("a")));
        records.push_back(Record(TYPE_EVENT, 2, 9, QStringLiteral("b")));
        records.push_back(Record(TYPE_MANUAL, 2, 1, QStringLiteral("c")));
        records.push_back(Record(TYPE_EVENT, 10, 5, QStringLiteral("d")));
        list.Replace(std::move(records));
    };
    const auto names = [](const PlayList& list) {
        QString out;
        for (const RecordingPtr& r : list.Records()) {
            out += r->fileName();
        }
        return out;
    };
    struct Step
    {
        void (PlayList::*sort)();
        const char* order;
    };
    const Step steps[] = {
        // "2014-03-02" < "2014-03-03" < "2014-03-10", b before c as they came
        {&PlayList::SortByDate, "bcad"},
        {&PlayList::SortByTime, "cadb"}, // 01:00 (c, a), 05:00, 09:00
        {&PlayList::SortByType, "dbca"}, // events (d, b), then manual (c, a)
    };
    // Whichever recording is current, it is current after every sort, at its new place.
    for (const QString& current : QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                              QStringLiteral("c"), QStringLiteral("d")}) {
        PlayList list;
        fill(list);
        ASSERT_TRUE(list.ChangeCurrentIndex(static_cast<int>(names(list).indexOf(current))));
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string("current ") + current.toStdString() + ", order " + step.order);
            (list.*step.sort)();
            EXPECT_EQ(names(list), QString::fromLatin1(step.order));
            EXPECT_EQ(list.Current()->fileName(), current);
            EXPECT_EQ(list.CurrentIndex(), names(list).indexOf(current));
            list.Renumber();
            EXPECT_EQ(list.Current()->fileName(), current);
            int expected = 1;
            for (const RecordingPtr& r : list.Records()) {
                EXPECT_EQ(r->listNumber, expected++);
            }
        }
    }

    // After a Clear the index lies outside the list; a sort leaves it there.
    PlayList cleared;
    fill(cleared);
    ASSERT_TRUE(cleared.ChangeCurrentIndex(2));
    (void)cleared.Clear();
    cleared.SortByType();
    EXPECT_EQ(cleared.CurrentIndex(), 2);
    EXPECT_EQ(cleared.Current(), nullptr);

    for (int size : {0, 1}) {
        PlayList small;
        small.Replace(size == 0 ? RecordingList{} : Records({5}));
        small.SortByDate();
        small.SortByTime();
        small.SortByType();
        small.Renumber();
        EXPECT_EQ(small.Count(), size);
        if (size == 1) {
            EXPECT_EQ(small.Current()->listNumber, 1);
            EXPECT_EQ(small.Current()->type(), TYPE_MANUAL);
        }
    }
}

TEST(PlayList, LoadCurrentMetadataReadsTheCurrentRecording)
{
    const QString folder =
        testing_support::TestCardsFolder() + QStringLiteral("/mixed/CL_BLACKBOX/MP4_INFINITE");
    ASSERT_TRUE(QDir(folder).exists()) << folder.toStdString();
    CFileLoader loader;
    LoadResult loaded = loader.LoadFiles({folder}, {});
    ASSERT_FALSE(loaded.recordings.empty());
    loaded.recordings.push_back(Record(TYPE_EVENT, 1, 0, QStringLiteral("missing_F_01.mp4")));
    const int missing = static_cast<int>(loaded.recordings.size()) - 1;

    PlayList list;
    list.Replace(std::move(loaded.recordings));
    ASSERT_TRUE(list.LoadCurrentMetadata());
    {
        const auto lock = list.Lock();
        EXPECT_TRUE(list.Current()->metadataLoaded);
        EXPECT_EQ(list.Current()->durationSeconds, 2);
    }
    ASSERT_TRUE(list.ChangeCurrentIndex(missing));
    EXPECT_FALSE(list.LoadCurrentMetadata());
}

// A record handed out is a snapshot: loading metadata, renumbering or a new list publish
// other records and leave the one a pane holds as it was.
TEST(PlayList, HandedOutRecordsNeverChangeUnderTheirHolder)
{
    const QString folder =
        testing_support::TestCardsFolder() + QStringLiteral("/mixed/CL_BLACKBOX/MP4_INFINITE");
    CFileLoader loader;
    LoadResult loaded = loader.LoadFiles({folder}, {});
    ASSERT_FALSE(loaded.recordings.empty());

    PlayList list;
    list.Replace(std::move(loaded.recordings));
    const RecordingPtr before = list.Current();
    ASSERT_TRUE(list.LoadCurrentMetadata());
    const RecordingPtr after = list.Current();
    EXPECT_FALSE(before->metadataLoaded);
    EXPECT_EQ(before->durationSeconds, 0);
    EXPECT_TRUE(after->metadataLoaded);
    EXPECT_EQ(after->filePath(), before->filePath());

    // A second load finds the record complete and publishes nothing new.
    ASSERT_TRUE(list.LoadCurrentMetadata());
    EXPECT_EQ(list.Current(), after);

    list.Replace(Records({1}));
    EXPECT_TRUE(after->metadataLoaded); // still readable after the list moved on
    EXPECT_NE(list.Current(), after);
}

// The session is the one writer of what plays: a pane registered after it sees, in each
// message, the change that message makes, and the list arrives with the message that installs
// it.
TEST(PlaybackSession, EveryChangeOfWhatPlaysIsMadeBeforeThePanesSeeIt)
{
    MessageBus bus;
    PlaybackSession session(bus);
    DeliveryLog log;
    Recorder pane("pane", log);
    std::vector<std::pair<unsigned, int>> seen; // code, recording count or index seen then
    pane.hook = [&](unsigned code, const MessagePayload* /*payload*/) {
        if (code == VIDEO_FILES_LOADED || code == VIDEO_FILE_NOT_FOUND) {
            seen.emplace_back(code, bus.RecordingCount());
        } else if (code == CHANGE_VIDEO_INDEX) {
            seen.emplace_back(code, bus.CurrentIndex());
        }
    };
    bus.AddListener(&pane);

    session.Open(Records({1, 2, 3}));
    ASSERT_TRUE(log.WaitFor("pane", NEW_VIDEO_PLAY));
    bus.Post(CHANGE_VIDEO_INDEX, IndexPayload(2));
    bus.Post(kMarker);
    ASSERT_TRUE(log.WaitFor("pane", kMarker));

    session.SetTypeFilter(TYPE_EVENT);
    session.Sort(PlaybackSession::SortKey::Type);
    std::vector<int> order;
    for (const RecordingPtr& r : bus.CopyRecordings()) {
        order.push_back(r->listNumber * 10 + r->type());
    }
    EXPECT_EQ(order, (std::vector<int>{11, 22, 33})); // sorted by type, numbered again
    EXPECT_EQ(bus.TypeFilter(), TYPE_EVENT);

    bus.Post(VIDEO_FILE_NOT_FOUND);
    bus.Post(kMarker);
    ASSERT_TRUE(log.WaitFor("pane", VIDEO_FILE_NOT_FOUND));
    bus.RemoveListener(&pane);
    EXPECT_EQ(seen, (std::vector<std::pair<unsigned, int>>{{VIDEO_FILES_LOADED, 3},
                                                           {CHANGE_VIDEO_INDEX, 0},
                                                           {CHANGE_VIDEO_INDEX, 2},
                                                           {VIDEO_FILE_NOT_FOUND, 0}}));
}

// The pass behind playback: every record completed in its place, none once cancelled.
TEST(PlayList, LoadAllMetadataCompletesEveryRecordUnlessCancelled)
{
    const QString folder =
        testing_support::TestCardsFolder() + QStringLiteral("/mixed/CL_BLACKBOX/MP4_INFINITE");
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel);
        LoadResult loaded = CFileLoader().LoadFiles({folder}, {});
        const std::size_t count = loaded.recordings.size();
        ASSERT_GT(count, 1U);
        PlayList list;
        list.Replace(std::move(loaded.recordings));
        const std::atomic<bool> cancelled{cancel};
        EXPECT_EQ(list.LoadAllMetadata(cancelled), cancel ? 0U : count);
        for (const RecordingPtr& r : list.Records()) {
            EXPECT_EQ(r->metadataLoaded, !cancel) << r->fileName().toStdString();
            EXPECT_EQ(r->durationSeconds > 0, !cancel);
        }
        EXPECT_EQ(list.LoadAllMetadata(cancelled), 0U); // nothing left to read
    }
}

TEST(MessageBusInstance, IsOneObjectForTheProcess)
{
    EXPECT_EQ(&MessageBus::Instance(), &MessageBus::Instance());
    EXPECT_TRUE(MessageBus::Instance().IsRunning());
}

// ---- handlers that reach the user-interface thread ------------------------------------------

namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "test_message_bus";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class UiHopTest : public BusTest
{
protected:
    void SetUp() override
    {
        App();
        BusTest::SetUp();
    }
    QObject window; // stands for a widget on the user-interface thread
};

} // namespace

// A handler reaches a window only by a queued call: it runs on the UI thread, in order, and
// not at all once its window is gone.
TEST_F(UiHopTest, PostedCallsRunOnTheUiThreadInOrderUnlessTheirWindowIsGone)
{
    std::vector<int> ran;
    std::thread::id ranOn;
    auto closedWindow = std::make_unique<QObject>();
    a.hook = [&](unsigned code, const MessagePayload*) {
        if (code == VIDEO_PLAY) {
            PostToUiThread(&window, [&] {
                ran.push_back(1);
                ranOn = std::this_thread::get_id();
            });
            PostToUiThread(closedWindow.get(), [&] { ran.push_back(2); });
            PostToUiThread(&window, [&] { ran.push_back(3); });
        }
    };
    bus.Post(VIDEO_PLAY);
    Drain();
    EXPECT_TRUE(ran.empty()); // nothing runs before the UI thread turns to its events
    closedWindow.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// A bus destroyed from inside a delivery cannot wait for its dispatcher: the dispatcher
// finishes on the state it shares and ends, and the process goes on.
TEST(MessageBusLifetime, DestroyedFromItsOwnHandlerEndsCleanly)
{
    DeliveryLog log;
    Recorder killer{"killer", log};
    Recorder after{"after", log};
    auto* bus = new MessageBus;
    Gate destroyed;
    killer.hook = [&](unsigned, const MessagePayload*) {
        delete bus;
        destroyed.Open();
    };
    bus->AddListener(&killer);
    bus->AddListener(&after);
    bus->Post(VIDEO_PLAY);
    ASSERT_TRUE(destroyed.Wait("the handler to destroy the bus"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<Entry> expected = {{"killer", VIDEO_PLAY}};
    EXPECT_EQ(log.Entries(), expected);
}
