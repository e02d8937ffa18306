// The recording list pane on a bus of its own, with the real skinned controls and skin.

#include "base/string_table.h"
#include "bus/message_bus.h"
#include "catalogue/file_loader.h"
#include "controls/bitmap_button.h"
#include "controls/skin_drawing.h"
#include "controls/skin_list.h"
#include "list/video_list_control.h"
#include "playback/playback_engine.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace velorina;

namespace {

constexpr unsigned kMarker = 7; // a code nobody posts: tells the test the queue has drained
constexpr auto kWaitLimit = std::chrono::seconds(10);

// A record of what reached the bus: the codes and the indexes asked for.
class BusObserver : public IListener
{
public:
    // The observer keeps the bus so that Drain can post markers to it; the fixture adds the
    // observer in SetUp and removes it in TearDown.
    explicit BusObserver(MessageBus& bus) : bus_(bus) {}

    // All fields are read under mutex_ because Drain and the Take methods read the same vectors
    // and counter while deliveries continue.
    void OnMessage(unsigned code, const MessagePayload* payload) override
    {
        const std::lock_guard lock(mutex_);
        // CHANGE_VIDEO_INDEX is recorded twice: its index goes here and its code goes into codes_
        // below. Only the marker is kept out of codes_.
        if (code == CHANGE_VIDEO_INDEX && payload != nullptr) {
            indexes_.push_back(payload->index);
        }
        if (code == kMarker) {
            ++markers_;
            changed_.notify_all();
        } else {
            codes_.push_back(code);
        }
    }
    // Waits until every message posted so far has been delivered.
    void Drain()
    {
        int target = 0;
        {
            const std::lock_guard lock(mutex_);
            // The target is one more than the markers counted so far, so Drain returns only after
            // a marker posted by this call has come through.
            target = markers_ + 1;
        }
        // A play, stop or change of recording drops what is queued behind it: the marker goes
        // again until it is delivered.
        const auto until = std::chrono::steady_clock::now() + kWaitLimit;
        std::unique_lock lock(mutex_);
        while (markers_ < target) {
            // A failing ASSERT returns from Drain, so a bus that has stopped delivering ends the
            // test instead of hanging it.
            ASSERT_LT(std::chrono::steady_clock::now(), until)
                << "the bus did not deliver the marker within 10 s";
            // The lock is released around Post so that OnMessage, which takes mutex_, is never
            // blocked while the marker is posted or delivered.
            lock.unlock();
            bus_.Post(kMarker);
            lock.lock();
            // Waits at most 100 ms; if the marker was dropped, the loop posts another one.
            changed_.wait_for(lock, std::chrono::milliseconds(100),
                              [&] { return markers_ >= target; });
        }
    }
    std::vector<unsigned> TakeCodes()
    {
        const std::lock_guard lock(mutex_);
        // Hands over what has been collected and leaves the vector empty, so each call sees only
        // the messages since the last one.
        return std::exchange(codes_, {});
    }
    std::vector<int> TakeIndexes()
    {
        const std::lock_guard lock(mutex_);
        return std::exchange(indexes_, {});
    }

private:
    MessageBus& bus_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<unsigned> codes_;
    std::vector<int> indexes_;
    int markers_ = 0;
};

// Recording number n, recorded on the n-th day counted from 2024-01-01 (months of 28 days).
// Recording n's front file, an empty file on a scratch card: the engine plays only
// recordings whose front file is there.
QString CardFile(int n)
{
    // A function-local static directory lasts for the whole test program. The same n always gives
    // the same path, and opening for writing truncates the file to empty.
    static QTemporaryDir card;
    const QString path = card.filePath(QStringLiteral("%1.mp4").arg(n));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    return path;
}

std::unique_ptr<VideoFileInfo> Record(RecordingType type, int n)
{
    // Worked dates: n 1 gives 2024-01-01 10:00:00. n 29 gives i 28, which is month 2, day 1. A
    // year is 12 * 28 = 336 days, and the seconds are i % 60.
    const int i = n - 1;
    auto r = std::make_unique<VideoFileInfo>(
        AutomationDate::FromParts(2024 + i / 336, 1 + (i / 28) % 12, 1 + i % 28, 10, 0, i % 60),
        type, CardFile(n), QStringLiteral("%1.mp4").arg(n));
    r->listNumber = n;
    return r;
}

class ListPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.AddListener(&observer);
        window.resize(300, 420);
        // The pane is given the window as its parent, so the window deletes it.
        pane = new ListPane(engine, &window);
        pane->setGeometry(0, 0, 280, 400);
        window.show();
        // Waits until the window is really on screen, so later clicks and grabs reach painted
        // widgets.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { bus.RemoveListener(&observer); }

    // Opens recordings of these types, numbered 1.. in this order, as the program does.
    void Open(std::initializer_list<RecordingType> types) { Open(std::vector(types)); }
    void Open(const std::vector<RecordingType>& types)
    {
        RecordingList list;
        int number = 1;
        for (RecordingType t : types) {
            list.push_back(Record(t, number++));
        }
        Open(std::move(list));
    }
    // Everything that opening produces on the bus is drained and thrown away, so each test sees
    // only the codes and indexes caused by its own actions.
    void Open(RecordingList list)
    {
        engine.Open(std::move(list));
        Settle();
        observer.TakeCodes();
        observer.TakeIndexes();
    }
    // Lets the bus deliver and the pane apply what it was handed.
    void Settle()
    {
        observer.Drain();
        QCoreApplication::processEvents();
    }
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int i = 0; i < pane->List()->RowCount(); ++i) {
            texts << pane->List()->Text(i, column);
        }
        return texts;
    }
    QPoint RowPoint(int row) const { return pane->List()->RowRect(row).center(); }
    void DoubleClick(QPoint at)
    {
        QTest::mouseDClick(pane->List()->viewport(), Qt::LeftButton, {}, at);
        Settle();
    }
    void ClickButton(ListPane::Filter f)
    {
        QTest::mouseClick(pane->Button(f), Qt::LeftButton);
        Settle();
    }
    void ClickHeader(int column)
    {
        QHeaderView* header = pane->List()->header();
        // Clicks 4 pixels inside the left edge of the section and 6 pixels down, which lands
        // inside that column's header.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 4, 6));
        Settle();
    }
    QColor RowColour(int row)
    {
        // Pending paints are flushed first so the grab shows the current highlight; x 2 samples
        // the row's left edge, inside its background.
        QCoreApplication::processEvents();
        const QImage image = pane->List()->viewport()->grab().toImage();
        return image.pixelColor(2, RowPoint(row).y());
    }

    MessageBus bus;
    PlaybackEngine engine{bus}; // before the panes that follow it
    BusObserver observer{bus};
    QWidget window;
    ListPane* pane = nullptr; // owned by the window
};

const auto kEvent = TYPE_EVENT;
const auto kNormal = TYPE_NORMAL;

TEST_F(ListPaneTest, OpeningListsEveryRecordWithAllCheckedAndTheTypesEnabled)
{
    // The list holds only normal and event recordings, so the buttons for the other types are
    // expected to be disabled.
    Open({kNormal, kEvent, kNormal, kEvent, kEvent});
    EXPECT_EQ(Column(0), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(Column(1).front(), QStringLiteral("2024-01-01"));
    EXPECT_EQ(Column(3).at(1), CFileLoader::TypeText(TYPE_EVENT));
    EXPECT_EQ(pane->CheckedFilter(), ListPane::FilterAll);
    EXPECT_EQ(bus.TypeFilter(), TYPE_ALL);
    EXPECT_TRUE(pane->Button(ListPane::FilterAll)->isEnabled());
    EXPECT_TRUE(pane->Button(ListPane::FilterEvent)->isEnabled());
    EXPECT_TRUE(pane->Button(ListPane::FilterAlways)->isEnabled());
    EXPECT_FALSE(pane->Button(ListPane::FilterParking)->isEnabled());
    EXPECT_FALSE(pane->Button(ListPane::FilterManual)->isEnabled());
    EXPECT_TRUE(pane->List()->ScrollBar()->isVisible());
}

TEST_F(ListPaneTest, FiltersKeepTheListNumbersAndSetTheBusFilter)
{
    // Both TYPE_MOTION and TYPE_PARKING appear under the parking button, and the filter that
    // button sets on the bus is TYPE_MOTION.
    Open({kNormal, kEvent, kNormal, kEvent, kEvent, TYPE_MOTION, TYPE_PARKING});
    const struct
    {
        ListPane::Filter button;
        int busFilter;
        QStringList numbers;
    } cases[] = {
        {ListPane::FilterEvent, TYPE_EVENT, {"2", "4", "5"}},
        {ListPane::FilterAlways, TYPE_NORMAL, {"1", "3"}},
        {ListPane::FilterParking, TYPE_MOTION, {"6", "7"}},
        {ListPane::FilterAll, TYPE_ALL, {"1", "2", "3", "4", "5", "6", "7"}},
    };
    for (const auto& c : cases) {
        ClickButton(c.button);
        EXPECT_EQ(Column(0), c.numbers) << "button " << c.button;
        EXPECT_EQ(bus.TypeFilter(), c.busFilter) << "button " << c.button;
        EXPECT_EQ(pane->CheckedFilter(), c.button);
    }
}

TEST_F(ListPaneTest, TheCurrentRecordingIsTheBlueRowUnderAFilter)
{
    Open({kNormal, kEvent, kNormal, kEvent, kEvent});
    ClickButton(ListPane::FilterEvent);
    // Indexes count from 0 and list numbers from 1, so index 3 is recording 4. Under the event
    // filter the rows show 2, 4 and 5, which puts it at row 1.
    bus.Post(CHANGE_VIDEO_INDEX, IndexPayload(3));
    bus.Post(NEW_VIDEO_PLAY);
    Settle();
    EXPECT_EQ(pane->CurrentNumber(), 4);
    EXPECT_EQ(pane->HighlightRow(), 1);
    EXPECT_TRUE(skin::kCurrentRow == RowColour(1)) << RowColour(1).name().toStdString();
    EXPECT_FALSE(skin::kCurrentRow == RowColour(0));

    // A current recording the filter does not show: no row is blue.
    ClickButton(ListPane::FilterAlways);
    EXPECT_EQ(pane->HighlightRow(), -1);
    EXPECT_FALSE(skin::kCurrentRow == RowColour(0));
    EXPECT_FALSE(skin::kCurrentRow == RowColour(1));
}

TEST_F(ListPaneTest, HeaderClicksResortThePlayListAndKeepTheCheckedFilter)
{
    Open({kNormal, kEvent, kNormal, kEvent, kEvent});
    ClickButton(ListPane::FilterAlways);
    ClickHeader(3); // type: events first, then the normal ones, renumbered
    EXPECT_EQ(Column(0), (QStringList{"4", "5"}));
    // The two normal recordings are renumbered 4 and 5 but keep their own dates, the 1st and 3rd
    // days.
    EXPECT_EQ(Column(1), (QStringList{"2024-01-01", "2024-01-03"}));
    EXPECT_EQ(pane->CheckedFilter(), ListPane::FilterAlways);
    // The sort reorders the bus's own recording list, not only the rows on screen.
    EXPECT_EQ(bus.Recordings().At(0)->type(), TYPE_EVENT);

    ClickHeader(1); // date: back to the order of the days
    EXPECT_EQ(Column(0), (QStringList{"1", "3"}));
    EXPECT_EQ(pane->CheckedFilter(), ListPane::FilterAlways);
    EXPECT_EQ(bus.Recordings().At(0)->fileName(), QStringLiteral("1.mp4"));

    ClickHeader(0); // the number column does not sort
    EXPECT_EQ(Column(0), (QStringList{"1", "3"}));
}

TEST_F(ListPaneTest, DoubleClickAndEnterPlayTheRowAndNothingBelowTheLastRow)
{
    Open({kNormal, kEvent, kNormal, kEvent, kEvent});
    ClickButton(ListPane::FilterEvent);
    DoubleClick(RowPoint(1)); // the row numbered 4
    EXPECT_EQ(observer.TakeIndexes(), std::vector<int>{3});
    // A double click posts the index change, a reload and a play, in that order.
    EXPECT_EQ(observer.TakeCodes(),
              (std::vector<unsigned>{CHANGE_VIDEO_INDEX, VIDEO_RELOAD, NEW_VIDEO_PLAY}));
    EXPECT_EQ(bus.CurrentIndex(), 3);
    EXPECT_EQ(pane->HighlightRow(), 1);

    const QRect last = pane->List()->RowRect(2);
    // Under the event filter only rows 0 to 2 exist, so a point 30 pixels below row 2 hits empty
    // space.
    DoubleClick(QPoint(last.center().x(), last.bottom() + 30));
    EXPECT_TRUE(observer.TakeCodes().empty());

    // Enter plays the selected row (the selection itself is dropped after a paint).
    QTest::mouseClick(pane->List()->viewport(), Qt::LeftButton, {}, RowPoint(2));
    QCoreApplication::processEvents();
    QTest::keyClick(pane->List(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(observer.TakeIndexes(), std::vector<int>{4});
}

TEST_F(ListPaneTest, FileNotFoundEmptiesTheListAndDoubleClicksThenDoNothing)
{
    Open({kNormal, kEvent, kEvent});
    // The shared pointer taken before the list is emptied keeps this record alive, which is
    // checked below.
    RecordingPtr kept = bus.Recordings().At(1);
    bus.Post(VIDEO_FILE_NOT_FOUND);
    Settle();
    observer.TakeCodes();
    EXPECT_EQ(pane->List()->RowCount(), 0);
    EXPECT_EQ(pane->RecordCount(), 0);
    EXPECT_EQ(pane->CurrentNumber(), -1);
    EXPECT_EQ(bus.RecordingCount(), 0);
    EXPECT_EQ(kept->fileName(), QStringLiteral("2.mp4")); // still a whole record
    DoubleClick(QPoint(20, 10));
    EXPECT_TRUE(observer.TakeCodes().empty());
}

TEST_F(ListPaneTest, ALongListIsFilledWholeAndScrollsToTheCurrentRecording)
{
    // The single event at index 1700 gives the list a distinct row far down, which the highlight
    // test below scrolls to.
    std::vector<RecordingType> types(1800, TYPE_NORMAL);
    types[1700] = TYPE_EVENT;
    Open(types);
    ASSERT_EQ(pane->List()->RowCount(), 1800);
    EXPECT_EQ(pane->List()->Text(1799, 0), QStringLiteral("1800"));

    bus.Post(CHANGE_VIDEO_INDEX, IndexPayload(1700));
    bus.Post(NEW_VIDEO_PLAY);
    bus.Post(VIDEO_FILES_OPENED); // the rows again, then the current one: still in order
    bus.Post(NEW_VIDEO_PLAY);
    Settle();
    EXPECT_EQ(pane->HighlightRow(), 1700);
    const QRect shown = pane->List()->RowRect(1700);
    EXPECT_TRUE(pane->List()->viewport()->rect().contains(shown.center()));
}

TEST_F(ListPaneTest, TheMenuOffersOnlyTheTypesThatHaveRecordings)
{
    Open({kNormal, kEvent});
    // MakeMenu returns a menu with no parent, and the test takes ownership of it.
    std::unique_ptr<QMenu> menu(pane->MakeMenu(nullptr));
    QStringList enabled;
    for (QAction* a : menu->actions()) {
        if (a->isEnabled() && !a->isSeparator()) {
            enabled << QString::number(a->data().toInt());
        }
    }
    // These are the data values of the enabled actions for a list holding only normal and event
    // recordings.
    EXPECT_EQ(enabled, (QStringList{"40018", "40019", "40020", "40023"}));
    pane->OnMenuCommand(ListPane::kMenuParking); // empty: nothing happens
    EXPECT_EQ(pane->CheckedFilter(), ListPane::FilterAll);
    pane->OnMenuCommand(ListPane::kMenuEvent);
    EXPECT_EQ(Column(0), QStringList{"2"});
    EXPECT_EQ(pane->CheckedFilter(), ListPane::FilterEvent);
}

// Two drives: three recordings a minute long one after the other, then two after lunch.
TEST_F(ListPaneTest, GroupedByTripAHeaderHeadsEachTripAndPlaysNothing)
{
    // Each recording is 60 s long, has its metadata marked as loaded and has a single GPS fix,
    // which is enough for trip grouping to measure durations and distances.
    const auto recording = [](int n, int hour, int minute) {
        auto r = std::make_unique<VideoFileInfo>(
            AutomationDate::FromParts(2024, 5, 1, hour, minute, 0), TYPE_NORMAL, CardFile(n),
            QStringLiteral("%1.mp4").arg(n));
        r->listNumber = n;
        r->durationSeconds = 60;
        r->metadataLoaded = true;
        r->gpsFixes = {GPSInfo{37.5 + 0.001 * n, 127.0}}; // 111 m north of the one before
        return r;
    };
    RecordingList card;
    card.push_back(recording(1, 8, 0));
    card.push_back(recording(2, 8, 1));
    card.push_back(recording(3, 8, 2));
    card.push_back(recording(4, 12, 0));
    card.push_back(recording(5, 12, 1));
    Open(std::move(card));
    const QStringList plain = Column(0);
    EXPECT_EQ(plain, (QStringList{"1", "2", "3", "4", "5"}));

    QSignalSpy toggled(pane, &ListPane::groupByTripChanged);
    // The menu command toggles grouping and emits groupByTripChanged with the new state, here
    // true.
    pane->OnMenuCommand(ListPane::kMenuGroupByTrip);
    Settle();
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_TRUE(toggled.front().front().toBool());
    // The recordings at 08:00 to 08:02 follow each other and form one trip. The 12:00 ones start a
    // second trip.
    EXPECT_EQ(Column(0), (QStringList{"Trip", "1", "2", "3", "Trip", "4", "5"}));
    // Start, duration, distance.
    EXPECT_EQ(pane->List()->Text(0, 1), QStringLiteral("2024-05-01"));
    EXPECT_EQ(pane->List()->Text(0, 2), QStringLiteral("08:00:00"));
    // Worked values: three 60 s recordings give 3:00. Their fixes 111 m apart leave two gaps, 222
    // m in all, shown as 0.2 km.
    EXPECT_EQ(pane->List()->Text(0, 3), QStringLiteral("3:00"));
    EXPECT_EQ(pane->List()->Text(0, 4), QStringLiteral("0.2 km"));
    EXPECT_EQ(pane->List()->Text(4, 2), QStringLiteral("12:00:00"));
    EXPECT_EQ(pane->List()->Text(4, 3), QStringLiteral("2:00"));
    EXPECT_TRUE(pane->IsTripHeader(4));
    // Recording 1 stays current and sits at row 1, directly under its trip header at row 0.
    EXPECT_EQ(pane->HighlightRow(), 1); // the first recording, under its header

    DoubleClick(RowPoint(4)); // a header
    EXPECT_TRUE(observer.TakeCodes().empty());
    DoubleClick(RowPoint(5)); // the row numbered 4
    EXPECT_EQ(observer.TakeIndexes(), std::vector<int>{3});
    EXPECT_EQ(pane->HighlightRow(), 5);
    std::unique_ptr<QMenu> menu(pane->MakeMenu(nullptr));
    const QList<QAction*> actions = menu->actions();
    const auto group = std::find_if(actions.begin(), actions.end(), [](const QAction* a) {
        return a->data().toInt() == ListPane::kMenuGroupByTrip;
    });
    ASSERT_NE(group, actions.end());
    EXPECT_TRUE((*group)->isChecked());

    // Off: the list as it was.
    pane->OnMenuCommand(ListPane::kMenuGroupByTrip);
    Settle();
    EXPECT_EQ(Column(0), plain);
    // With grouping off, the row numbered 4 moves back from row 5 to row 3.
    EXPECT_EQ(pane->HighlightRow(), 3);
}

// A sort moves every row: headers, numbers and each recording's peak go with their recording.
TEST_F(ListPaneTest, ASortedGroupedListKeepsEachRowsTextsWithItsRecording)
{
    const auto recording = [](int n, RecordingType type, int hour, int minute, bool jolt) {
        auto r =
            std::make_unique<VideoFileInfo>(AutomationDate::FromParts(2024, 5, 1, hour, minute, 0),
                                            type, CardFile(n), QStringLiteral("%1.mp4").arg(n));
        r->listNumber = n;
        r->durationSeconds = 60;
        r->metadataLoaded = true;
        // The 100 samples rest at 1 g on z, so the single 2.5 sample at index 50 gives a peak of
        // 1.5 g.
        r->gsensorSamples.assign(100, GSensorInfo{0, 0, 1});
        if (jolt) {
            r->gsensorSamples[50].z = 2.5; // a bump of 1.5 g
        }
        return r;
    };
    RecordingList card;
    card.push_back(recording(1, kNormal, 8, 0, true));
    card.push_back(recording(2, kEvent, 8, 1, false));
    card.push_back(recording(3, kNormal, 8, 2, false));
    card.push_back(recording(4, kEvent, 12, 0, false));
    Open(std::move(card));
    EXPECT_EQ(Column(ListPane::kPeakColumn), (QStringList{"1.50 g", "", "", ""}));

    ClickHeader(3); // type: the events first, renumbered
    EXPECT_EQ(Column(0), (QStringList{"1", "2", "3", "4"}));
    // The events (recordings 2 and 4) come first, then the normal recordings 1 and 3, each keeping
    // its own start time.
    EXPECT_EQ(Column(2), (QStringList{"08:01:00", "12:00:00", "08:00:00", "08:02:00"}));
    EXPECT_EQ(Column(ListPane::kPeakColumn), (QStringList{"", "", "1.50 g", ""}));

    pane->OnMenuCommand(ListPane::kMenuGroupByTrip); // the trips follow time
    Settle();
    EXPECT_EQ(Column(0), (QStringList{"Trip", "1", "Trip", "2", "Trip", "3", "4"}));
    EXPECT_EQ(Column(2), (QStringList{"08:00:00", "08:01:00", "12:00:00", "12:00:00", "08:00:00",
                                      "08:00:00", "08:02:00"}));
    // Header rows show their distance text in this column, while recording 1's peak of 1.50 g
    // moves with it to row 5.
    EXPECT_EQ(Column(ListPane::kPeakColumn),
              (QStringList{"0.0 km", "", "0.0 km", "", "0.0 km", "1.50 g", ""}));
    for (const int header : {0, 2, 4}) {
        EXPECT_TRUE(pane->IsTripHeader(header)) << header;
    }

    // A double click plays the recording of the row, by its new number.
    DoubleClick(RowPoint(3));
    EXPECT_EQ(observer.TakeIndexes(), std::vector<int>{1});
    EXPECT_EQ(bus.CurrentRecording()->fileName(), QStringLiteral("4.mp4"));
}

TEST_F(ListPaneTest, TheScrollBarIsShownAndHiddenWithTheList)
{
    // The scroll bar's visibility follows the list's own show and hide.
    pane->List()->hide();
    EXPECT_FALSE(pane->List()->ScrollBar()->isVisible());
    pane->List()->show();
    EXPECT_TRUE(pane->List()->ScrollBar()->isVisible());
}

TEST(ListPaneLayout, TheManualButtonIsShownOnlyInTheKoreanLayout)
{
    // The string table's language is global, so it is saved here and restored after the loop.
    const Language before = StringTable::CurrentLanguage();
    for (const Language language : {Language::English, Language::Korean}) {
        StringTable::SetLanguage(language);
        MessageBus bus;
        PlaybackEngine engine(bus);
        QWidget window;
        auto* pane = new ListPane(engine, &window); // owned by the window
        pane->resize(280, 400);
        window.show();
        // Each language builds a fresh bus, engine and window, so the layout is created under that
        // language.
        EXPECT_EQ(pane->Button(ListPane::FilterManual)->isVisible(), language == Language::Korean);
        // The date header text comes from string table entry 232 for the active language.
        EXPECT_EQ(pane->List()->HeaderText(1), StringTable::Text(232, language));
    }
    StringTable::SetLanguage(before);
}

} // namespace
