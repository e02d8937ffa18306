// The G-sensor pane and its graph, driven by bus messages on the offscreen platform; the
// curves are read back from the graph's cached image.

#include "bus/message_bus.h"
#include "catalogue/recording.h"
#include "playback/playback_engine.h"
#include "telemetry/graph_static.h"
#include "telemetry/gsensor_pane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

using namespace velorina;

namespace {

constexpr unsigned kProbe = 7; // a code nothing else posts
constexpr int kWaitMs = 10000;

class Prober : public IListener
{
public:
    void OnMessage(unsigned code, const MessagePayload* /*payload*/) override
    {
        if (code == kProbe) {
            done.store(true);
        }
    }
    std::atomic<bool> done{false};
};

class GSensorPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pane = std::make_unique<GSensorPane>(engine, nullptr);
        pane->resize(900, 175);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        bus.AddListener(&prober);
    }
    void TearDown() override
    {
        bus.RemoveListener(&prober);
        pane.reset();
    }

    // One recording of n samples, one every 0.1 s, made by sample(i). With loaderTimes, the
    // times are those the metadata loader gives: each sample's time is the end of its tenth
    // of a second.
    void Install(std::size_t n, const std::function<GSensorInfo(std::size_t)>& sample,
                 std::vector<GPSInfo> fixes = {}, bool loaderTimes = false)
    {
        auto r = std::make_unique<VideoFileInfo>(AutomationDate::FromParts(2014, 3, 21, 18, 5, 9),
                                                 TYPE_NORMAL, QStringLiteral("/nowhere.mp4"),
                                                 QStringLiteral("nowhere.mp4"));
        r->durationSeconds = static_cast<int>(n / 10);
        for (std::size_t i = 0; i < n; ++i) {
            r->gsensorSamples.push_back(sample(i));
            r->sampleTimes.push_back(static_cast<double>(loaderTimes ? i + 1 : i) / 10.0);
        }
        r->gpsFixes = std::move(fixes);
        RecordingList list;
        list.push_back(std::move(r));
        Deliver(VIDEO_FILES_LOADED, std::make_unique<RecordingsPayload>(std::move(list)));
    }

    void Deliver(unsigned code, const MessagePayload& payload)
    {
        Deliver(code, std::make_unique<MessagePayload>(payload));
    }
    void Deliver(unsigned code, std::unique_ptr<MessagePayload> payload = nullptr)
    {
        if (payload) {
            bus.Post(code, std::move(payload));
        } else {
            bus.Post(code);
        }
        // A play, stop or change of recording drops what is queued behind it: the probe goes
        // again until it is delivered.
        prober.done.store(false);
        QElapsedTimer timer;
        timer.start();
        while (!prober.done.load()) {
            ASSERT_LT(timer.elapsed(), kWaitMs) << "the bus to deliver " << code;
            bus.Post(kProbe);
            for (int i = 0; i < 20 && !prober.done.load(); ++i) {
                QTest::qWait(5);
            }
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Columns of the plot where colour appears, and the rows of it in one column.
    std::vector<int> ColumnsWith(const QColor& colour) const
    {
        const QImage image = pane->Graph()->CachedImage();
        std::vector<int> columns;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixel(x, y) == colour.rgb()) {
                    columns.push_back(x);
                    break;
                }
            }
        }
        return columns;
    }
    std::vector<int> RowsWith(const QColor& colour, int column) const
    {
        const QImage image = pane->Graph()->CachedImage();
        std::vector<int> rows;
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(column, y) == colour.rgb()) {
                rows.push_back(y);
            }
        }
        return rows;
    }

    MessageBus bus;
    PlaybackEngine engine{bus}; // before the panes that follow it
    std::unique_ptr<GSensorPane> pane;
    Prober prober;
};

GSensorInfo Flat(std::size_t /*i*/)
{
    return {0.0, 0.0, 0.0};
}

} // namespace

TEST_F(GSensorPaneTest, CurvesCoverTheWholeRecording)
{
    // Past the 2048 values the original ring kept, exactly 2048, and the few samples of a
    // short recording (each holds until the next, the last until the end).
    for (std::size_t n : {3000U, 2048U, 4U}) {
        // X rises linearly from -1 g to +1 g over the recording.
        Install(n, [n](std::size_t i) {
            return GSensorInfo{-1.0 + 2.0 * static_cast<double>(i) / static_cast<double>(n), 0, 0};
        });
        Deliver(VIDEO_METADATA_CREATED);
        const QRect plot = pane->Graph()->PlotRect();
        const std::vector<int> columns = ColumnsWith(GSensorPane::kXColour);
        ASSERT_FALSE(columns.empty()) << n;
        EXPECT_LE(columns.front(), plot.left() + 2) << n;
        EXPECT_GE(columns.back(), plot.right() - 2) << n;
        // It starts below the middle line and ends above it: the first sample is on the left.
        const int middle = plot.bottom() / 2;
        EXPECT_GT(RowsWith(GSensorPane::kXColour, columns.front()).front(), middle) << n;
        EXPECT_LT(RowsWith(GSensorPane::kXColour, columns.back()).front(), middle) << n;
    }
}

// A hard brake at 30 s of a minute's drive at a steady 80 km/h: a mark across the plot there;
// the speed curve shows on request, half way up the plot.
TEST_F(GSensorPaneTest, EventMarksAndTheSpeedCurveOnRequest)
{
    std::vector<GPSInfo> fixes(60, GPSInfo{37.5, 127.0, 80.0});
    Install(
        600,
        [](std::size_t i) {
            return GSensorInfo{0.0, i == 300 ? -0.9 : 0.0, 1.0};
        },
        fixes);
    Deliver(VIDEO_METADATA_CREATED);
    const CGraphStatic* graph = pane->Graph();
    const int at = graph->ColumnOfPosition(300.0F / 600.0F);
    const QColor strong(kEventStrengthRgb[1]); // 0.9 g: twice the threshold
    const std::vector<int> marked = ColumnsWith(strong);
    ASSERT_FALSE(marked.empty());
    EXPECT_NEAR(marked.front(), at, 2);
    EXPECT_EQ(marked.front(), marked.back()) << "one thin line";
    EXPECT_GT(RowsWith(strong, marked.front()).size(), 50U) << "across the plot";

    EXPECT_TRUE(ColumnsWith(GSensorPane::kSpeedColour).empty());
    QSignalSpy toggled(pane.get(), &GSensorPane::speedCurveToggled);
    pane->SpeedCurveBox()->click(); // as the user does
    QCoreApplication::processEvents();
    EXPECT_EQ(toggled.size(), 1);
    EXPECT_TRUE(pane->SpeedCurveShown());
    const std::vector<int> speed = ColumnsWith(GSensorPane::kSpeedColour);
    ASSERT_FALSE(speed.empty());
    const QRect plot = graph->PlotRect();
    EXPECT_LE(speed.front(), plot.left() + 2);
    EXPECT_GE(speed.back(), plot.right() - 2);
    // 80 of 160 km/h: the middle line.
    EXPECT_NEAR(RowsWith(GSensorPane::kSpeedColour, plot.center().x()).front(), plot.bottom() / 2,
                2);

    // Kept for the next recording; off again, gone.
    Deliver(VIDEO_METADATA_CREATED);
    EXPECT_FALSE(ColumnsWith(GSensorPane::kSpeedColour).empty());
    pane->SpeedCurveBox()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ColumnsWith(GSensorPane::kSpeedColour).empty());
}

// A jolt in sample 4 of 20 (0.4 to 0.5 s of 2 s) that rebounds past the level before: the
// return is the larger change, but the mark lands where the plot draws the jolt begin.
TEST_F(GSensorPaneTest, AnEventIsMarkedWhereItsJoltBegins)
{
    Install(
        20,
        [](std::size_t i) {
            return GSensorInfo{0.0, i == 4 ? -0.8 : (i == 5 ? 0.15 : 0.0), 1.0};
        },
        {}, true);
    Deliver(VIDEO_METADATA_CREATED);
    const CGraphStatic* graph = pane->Graph();
    std::vector<int> marked;
    for (const unsigned rgb : kEventStrengthRgb) {
        for (const int column : ColumnsWith(QColor(rgb))) {
            marked.push_back(column);
        }
    }
    ASSERT_EQ(marked.size(), 1U) << "one event, one thin line";
    EXPECT_GE(marked.front(), graph->ColumnOfPosition(0.20F));
    EXPECT_LT(marked.front(), graph->ColumnOfPosition(0.25F));
}

TEST_F(GSensorPaneTest, OneSpikeAmongAnHourOfSamplesIsDrawn)
{
    constexpr std::size_t kSamples = 36000;
    constexpr std::size_t kSpike = 20001;
    Install(kSamples, [](std::size_t i) { return GSensorInfo{i == kSpike ? 2.0 : 0.0, 0.0, 0.0}; });
    Deliver(VIDEO_METADATA_CREATED);
    const QRect plot = pane->Graph()->PlotRect();
    const int middle = plot.bottom() / 2;
    const double height = pane->Graph()->Height();
    const int peakRow = middle - static_cast<int>(height * 2.0 / GSensorPane::kVerticalDivisor);
    const int column =
        plot.left() + 1 +
        static_cast<int>(static_cast<double>(kSpike) * (plot.right() - plot.left()) / kSamples);
    bool found = false;
    for (int c = column - 1; c <= column + 1; ++c) {
        const std::vector<int> rows = RowsWith(GSensorPane::kXColour, c);
        found = found || (!rows.empty() && rows.front() == peakRow);
    }
    EXPECT_TRUE(found) << "the spike's column reaches row " << peakRow;
}

TEST_F(GSensorPaneTest, ValuesBeyondThePlotAreKeptInsideIt)
{
    Install(100, [](std::size_t i) { return GSensorInfo{i < 50 ? 10.0 : -10.0, 0.0, 0.0}; });
    Deliver(VIDEO_METADATA_CREATED);
    const QRect plot = pane->Graph()->PlotRect();
    const QImage image = pane->Graph()->CachedImage();
    int top = image.height();
    int bottom = -1;
    for (int x : ColumnsWith(GSensorPane::kXColour)) {
        const std::vector<int> rows = RowsWith(GSensorPane::kXColour, x);
        top = std::min(top, rows.front());
        bottom = std::max(bottom, rows.back());
    }
    EXPECT_EQ(top, plot.top());
    EXPECT_EQ(bottom, plot.bottom());
}

TEST_F(GSensorPaneTest, ValuesAndSpeedFollowThePositionAndStopClears)
{
    GPSInfo slow{37.5, 127.0, 12.4};
    GPSInfo fast{37.5, 127.0, 87.6};
    Install(20, [](std::size_t i) { return GSensorInfo{i * 0.1, -0.5, 1.0}; }, {slow, fast});
    Deliver(VIDEO_METADATA_CREATED);
    EXPECT_EQ(pane->Graph()->SeriesCount(), 4); // X, Y, Z and the speed, hidden
    EXPECT_FALSE(pane->Graph()->SeriesVisible(3));

    // 2 seconds, samples every 0.1 s: position 0.5 is t = 1.0, sample 10.
    Deliver(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(0.5F));
    EXPECT_EQ(pane->ValueLabel(0)->text(), "   1.000000");
    EXPECT_EQ(pane->ValueLabel(1)->text(), "   -0.500000");
    EXPECT_EQ(pane->ValueLabel(2)->text(), "   1.000000");
    EXPECT_EQ(pane->SpeedValue()->text(), "88 km/h");
    EXPECT_FALSE(pane->SpeedValue()->isHidden());
    Deliver(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(0.1F));
    EXPECT_EQ(pane->SpeedValue()->text(), "12 km/h");

    // End keeps the curves, stop clears them.
    Deliver(VIDEO_END_REACHED);
    EXPECT_EQ(pane->ValueLabel(0)->text(), "-");
    EXPECT_EQ(pane->SpeedValue()->text(), "- km/h");
    EXPECT_FALSE(ColumnsWith(GSensorPane::kZColour).empty());
    Deliver(VIDEO_STOP);
    EXPECT_EQ(pane->Graph()->SeriesCount(), 0);
    EXPECT_TRUE(ColumnsWith(GSensorPane::kZColour).empty());
}

// An hour's recording: the position ticks several times a second, its playhead column moves
// once in several seconds, and the graph is painted again only when the column moves.
TEST_F(GSensorPaneTest, ThePlayheadRepaintsOnlyWhenItsColumnMoves)
{
    Install(36000, Flat);
    Deliver(VIDEO_METADATA_CREATED);
    Deliver(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(0.5F));

    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject* /*watched*/, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    pane->Graph()->installEventFilter(&counter);
    for (const float position : {0.50001F, 0.50002F, 0.50003F, 0.50004F}) { // 0.036 s apart
        Deliver(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(position));
    }
    EXPECT_EQ(counter.paints, 0);
    Deliver(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(0.6F));
    EXPECT_GE(counter.paints, 1);
    pane->Graph()->removeEventFilter(&counter);
}

TEST_F(GSensorPaneTest, UnknownSpeedReadsDash)
{
    Install(20, Flat, {GPSInfo{37.5, 127.0}});
    Deliver(VIDEO_METADATA_CREATED);
    Deliver(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(0.5F));
    EXPECT_EQ(pane->SpeedValue()->text(), "- km/h");
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
