#include "catalogue/drive_events.h"

#include "catalogue/mp4_file_loader.h"

#include <algorithm>
#include <cmath>

namespace velorina {

namespace {

// How far above the typical change a peak must be, in robust standard deviations (1.4826
// median absolute deviations): far outside what the road and the engine do all the time.
constexpr double kNoiseSpreads = 6.0;
constexpr double kMadToSigma = 1.4826;

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0.0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

std::vector<DriveEvent> DetectEvents(const std::vector<GSensorInfo>& samples,
                                     const std::vector<double>& times, double thresholdG)
{
    std::vector<DriveEvent> events;
    if (samples.size() < 2) {
        return events;
    }
    std::vector<double> change(samples.size(), 0.0);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double dx = samples[i].x - samples[i - 1].x;
        const double dy = samples[i].y - samples[i - 1].y;
        const double dz = samples[i].z - samples[i - 1].z;
        change[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    std::vector<double> changes; // the measured ones: a sample the camera missed is NaN
    changes.reserve(change.size());
    for (std::size_t i = 1; i < change.size(); ++i) {
        if (!std::isnan(change[i])) {
            changes.push_back(change[i]);
        }
    }
    const double median = Median(changes);
    std::vector<double> deviations;
    deviations.reserve(changes.size());
    for (const double c : changes) {
        deviations.push_back(std::abs(c - median));
    }
    const double floor = median + kNoiseSpreads * kMadToSigma * Median(std::move(deviations));
    const double limit = std::max(thresholdG, floor);

    const auto timeOf = [&times](std::size_t i) {
        return i < times.size() ? times[i] : static_cast<double>(i);
    };
    double lastAbove = 0.0; // the time of the last change above the limit in the open event
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // NaN never passes: a sample the camera did not record is no event.
        if (!(change[i] >= limit)) {
            continue;
        }
        const double t = timeOf(i);
        if (!events.empty() && t - lastAbove <= kEventMergeSeconds) {
            // The event stays where it began; it keeps its strongest change.
            DriveEvent& open = events.back();
            open.peakG = std::max(open.peakG, change[i]);
        } else {
            events.push_back(DriveEvent{t, change[i], static_cast<int>(i)});
        }
        lastAbove = t;
    }
    return events;
}

std::vector<DriveEvent> DetectEvents(const VideoFileInfo& record, double thresholdG)
{
    // At the instants the samples were taken, which the fixes of the same seconds share.
    return DetectEvents(record.gsensorSamples, SampleInstants(record), thresholdG);
}

double StrongestPeak(const std::vector<DriveEvent>& events)
{
    double peak = 0.0;
    for (const DriveEvent& e : events) {
        peak = std::max(peak, e.peakG);
    }
    return peak;
}

int EventStrength(double peakG, double thresholdG)
{
    if (peakG < 2 * thresholdG) {
        return 1;
    }
    return peakG < 3 * thresholdG ? 2 : 3;
}

const DriveEvent* NeighbourEvent(const std::vector<DriveEvent>& events, double seconds,
                                 bool forward)
{
    if (forward) {
        const auto next = std::find_if(events.begin(), events.end(), [seconds](const auto& e) {
            return e.seconds > seconds + kEventJumpSlack;
        });
        return next != events.end() ? &*next : nullptr;
    }
    const auto previous = std::find_if(events.rbegin(), events.rend(), [seconds](const auto& e) {
        return e.seconds < seconds - kEventBackGrace;
    });
    return previous != events.rend() ? &*previous : nullptr;
}

} // namespace velorina
