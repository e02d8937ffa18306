#include "catalogue/drive_events.h"
#include "catalogue/trips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

using namespace velorina;

namespace {

// A drive at rest on the road: 1 g down, a little vibration that repeats with a small period,
// no two samples alike. noise is the vibration's amplitude in g on each axis.
std::vector<GSensorInfo> Cruise(int count, double noise)
{
    std::vector<GSensorInfo> samples;
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525U + 1013904223U; // a fixed sequence on every machine
        return static_cast<double>(state >> 8) / static_cast<double>(1U << 24) * 2.0 - 1.0;
    };
    for (int i = 0; i < count; ++i) {
        samples.push_back(GSensorInfo{noise * next(), noise * next(), 1.0 + noise * next()});
    }
    return samples;
}

std::vector<double> Times(std::size_t count, double step)
{
    std::vector<double> times;
    for (std::size_t i = 0; i < count; ++i) {
        times.push_back(static_cast<double>(i + 1) * step);
    }
    return times;
}

struct EventCase
{
    std::string name;
    std::vector<GSensorInfo> samples;
    double step;                       // seconds between samples
    std::vector<double> expectedTimes; // event times
    std::vector<double> minimumPeaks;  // each event's peak is at least this
};

// A hard brake: the longitudinal axis drops by peak g, half of it still a sample later.
void Brake(std::vector<GSensorInfo>& samples, std::size_t at, double peak)
{
    samples[at].y -= peak;
    samples[at + 1].y -= peak / 2;
}

std::vector<EventCase> EventCases()
{
    std::vector<EventCase> cases;
    {
        auto s = Cruise(60, 0.02);
        Brake(s, 30, 0.7);
        cases.push_back({"single spike", s, 1.0, {31.0}, {0.65}});
    }
    {
        // Two knocks half a second apart (10 samples a second) are one event, marked where the
        // first begins, with the second's strength; a third ten seconds later is another.
        auto s = Cruise(300, 0.02);
        Brake(s, 100, 0.6);
        Brake(s, 105, 1.2);
        Brake(s, 200, 0.8);
        cases.push_back({"two close spikes and a far one", s, 0.1, {10.1, 20.1}, {1.15, 0.75}});
    }
    {
        // A jolt in sample 4 of 20 that rebounds past the level before: the return is the larger
        // change, but the event begins with the jolt.
        auto s = Cruise(20, 0.0);
        s[4].y = -0.8;
        s[5].y = 0.15;
        cases.push_back({"a jolt and a larger return", s, 1.0, {5.0}, {0.9}});
    }
    {
        // A rough road shakes by up to 0.4 g on each axis all the time: changes often pass the
        // threshold, but nothing stands out from the drive's own noise.
        cases.push_back({"noisy eventless drive", Cruise(600, 0.4), 0.1, {}, {}});
    }
    {
        // A calm drive with turns: lateral steps of 0.25 g stay under the threshold.
        auto s = Cruise(120, 0.01);
        for (std::size_t i = 40; i < 50; ++i) {
            s[i].x += 0.25;
        }
        cases.push_back({"turn under the threshold", s, 1.0, {}, {}});
    }
    cases.push_back({"no samples", {}, 1.0, {}, {}});
    cases.push_back({"one sample", Cruise(1, 0.0), 1.0, {}, {}});
    return cases;
}

TEST(DriveEvents, TableOfRecordedCurves)
{
    for (const EventCase& c : EventCases()) {
        SCOPED_TRACE(c.name);
        const auto events =
            DetectEvents(c.samples, Times(c.samples.size(), c.step), kDefaultEventThresholdG);
        ASSERT_EQ(events.size(), c.expectedTimes.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_NEAR(events[i].seconds, c.expectedTimes[i], 1e-9);
            EXPECT_GE(events[i].peakG, c.minimumPeaks[i]);
            EXPECT_EQ(events[i].seconds, Times(c.samples.size(), c.step)[events[i].sample]);
        }
        EXPECT_EQ(StrongestPeak(events),
                  events.empty() ? 0.0 : std::max(events.front().peakG, events.back().peakG));
    }
}

TEST(DriveEvents, ThresholdAndJumps)
{
    auto s = Cruise(60, 0.02);
    Brake(s, 20, 0.55);
    Brake(s, 40, 0.9);
    const auto times = Times(s.size(), 1.0);
    EXPECT_EQ(DetectEvents(s, times, 0.45).size(), 2U);
    EXPECT_EQ(DetectEvents(s, times, 0.7).size(), 1U); // a higher threshold keeps the strong one
    // A sample the camera did not record is no event.
    s[10].z = std::nan("");
    const auto events = DetectEvents(s, times, 0.45);
    ASSERT_EQ(events.size(), 2U);

    EXPECT_EQ(NeighbourEvent(events, 0.0, true), &events[0]);
    EXPECT_EQ(NeighbourEvent(events, events[0].seconds, true), &events[1]);
    EXPECT_EQ(NeighbourEvent(events, events[1].seconds, true), nullptr);
    EXPECT_EQ(NeighbourEvent(events, events[1].seconds, false), &events[0]);
    EXPECT_EQ(NeighbourEvent(events, events[0].seconds + 0.2, false), nullptr);
    // Back, a few seconds after an event, still skips it; later it goes to it again.
    EXPECT_EQ(NeighbourEvent(events, events[1].seconds + 2.5, false), &events[0]);
    EXPECT_EQ(NeighbourEvent(events, events[1].seconds + 4.0, false), &events[1]);
}

// ---- trips ------------------------------------------------------------------------------

std::shared_ptr<VideoFileInfo> Recording(int hour, int minute, int second, int duration,
                                         double latitude = 0.0)
{
    auto r = std::make_shared<VideoFileInfo>(
        AutomationDate::FromParts(2024, 5, 1, hour, minute, second), TYPE_NORMAL,
        QStringLiteral("/card/f.mp4"), QStringLiteral("f.mp4"));
    r->durationSeconds = duration;
    r->metadataLoaded = true;
    if (latitude != 0.0) {
        // Northwards, one fix a second, 0.0001 degree (about 11 m) apart.
        for (int i = 0; i < duration; ++i) {
            r->gpsFixes.push_back(GPSInfo{latitude + 0.0001 * i, 127.0});
        }
    }
    return r;
}

struct TripCase
{
    std::string name;
    std::vector<std::shared_ptr<VideoFileInfo>> card;
    std::vector<std::size_t> tripSizes;
    std::vector<double> durations;
};

TEST(Trips, CardsWithAndWithoutGaps)
{
    const std::vector<TripCase> cases = {
        {"no gaps: one trip",
         {Recording(8, 0, 0, 60), Recording(8, 1, 1, 60), Recording(8, 2, 2, 60),
          Recording(8, 3, 5, 60)},
         {4},
         {245.0}},
        {"gaps: a stop for coffee and a lunch break",
         {Recording(8, 0, 0, 60), Recording(8, 1, 0, 60), Recording(8, 2, 10, 60),
          Recording(12, 0, 0, 60), Recording(12, 1, 2, 60)},
         {2, 1, 2},
         {120.0, 60.0, 122.0}},
        {"overlapping clocks are not one drive",
         {Recording(8, 0, 0, 60), Recording(7, 59, 0, 60)},
         {1, 1},
         {60.0, 60.0}},
        {"an empty card", {}, {}, {}},
    };
    for (const TripCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const VideoFileInfo*> records;
        for (const auto& r : c.card) {
            records.push_back(r.get());
        }
        const auto trips = GroupTrips(records);
        ASSERT_EQ(trips.size(), c.tripSizes.size());
        std::size_t next = 0;
        for (std::size_t i = 0; i < trips.size(); ++i) {
            EXPECT_EQ(trips[i].first, next);
            EXPECT_EQ(trips[i].count, c.tripSizes[i]);
            EXPECT_DOUBLE_EQ(trips[i].durationSeconds, c.durations[i]);
            EXPECT_EQ(trips[i].start.value, c.card[next]->recordedAt().value);
            next = trips[i].End();
        }
    }
}

// A fix off the globe (a damaged record that reached the list) adds no distance: without the
// check, one such fix counts thousands of kilometres.
TEST(Trips, AFixOffTheGlobeAddsNoDistance)
{
    const auto a = Recording(9, 0, 0, 10, 37.5);
    const auto b = Recording(9, 0, 10, 10, 37.501);
    b->gpsFixes[3].longitude = 1e298;
    b->gpsFixes[6].latitude = 91.0;
    const auto trips = GroupTrips({a.get(), b.get()});
    ASSERT_EQ(trips.size(), 1U);
    EXPECT_NEAR(trips[0].distanceMetres, 19 * 11.1195, 0.05);
}

TEST(Trips, DistanceRunsAcrossTheTripsRecordings)
{
    // Two recordings of 10 fixes each, the second going on where the first stopped; an
    // undated third is a trip of its own.
    const auto a = Recording(9, 0, 0, 10, 37.5);
    const auto b = Recording(9, 0, 10, 10, 37.501);
    auto undated = std::make_shared<VideoFileInfo>(
        AutomationDate{}, TYPE_NORMAL, QStringLiteral("/card/x.mp4"), QStringLiteral("x.mp4"));
    const auto trips = GroupTrips({a.get(), b.get(), undated.get()});
    ASSERT_EQ(trips.size(), 2U);
    // 19 steps of 0.0001 degree of latitude: 19 * 11.1195 m.
    EXPECT_NEAR(trips[0].distanceMetres, 19 * 11.1195, 0.05);
    EXPECT_EQ(trips[1].count, 1U);
    EXPECT_EQ(trips[1].distanceMetres, 0.0);
}

} // namespace
