/*
 * Groups recordings that are already in time order into trips and measures each one. ContinuesTrip
 * compares a recording with the one before it, using start seconds and durations. GroupTrips walks
 * the sequence once: it opens a new Trip when that test fails, and otherwise grows the current
 * trip's count, duration and GPS distance, summed with the haversine DistanceMetres.
 */
#include "catalogue/trips.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velorina {

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kEarthRadiusMetres = 6371000.0;

double StartSeconds(const VideoFileInfo& r)
{
    return r.recordedAt().Continuous() * kSecondsPerDay;
}

} // namespace

double DistanceMetres(const GPSInfo& a, const GPSInfo& b)
{
    const double radians = std::numbers::pi / 180.0;
    const double lat1 = a.latitude * radians;
    const double lat2 = b.latitude * radians;
    const double dLat = lat2 - lat1;
    const double dLon = (b.longitude - a.longitude) * radians;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Clamping sqrt(h) to 1 keeps asin in its domain when rounding pushes it just above. Example:
    // fixes one degree of latitude apart give h ≈ 7.615e-5, which is about 111195 m.
    return 2 * kEarthRadiusMetres * std::asin(std::min(1.0, std::sqrt(h)));
}

bool ContinuesTrip(const VideoFileInfo& before, const VideoFileInfo& next)
{
    if (!before.recordedAt().valid || !next.recordedAt().valid) {
        return false;
    }
    const double end = StartSeconds(before) + before.durationSeconds;
    // Example: before starts at 0 s and lasts 60 s. A next start at 63 s gives a gap of 3 and
    // continues the trip; a start at 66 s gives 6 and opens a new trip.
    const double gap = StartSeconds(next) - end;
    // A start before the end of the one before (a clock set back, two cards mixed) is not a
    // continuation either: the two cannot be one drive.
    return gap <= kTripGapSeconds && StartSeconds(next) >= StartSeconds(before) &&
           gap >= -kTripGapSeconds;
}

std::vector<Trip> GroupTrips(const std::vector<const VideoFileInfo*>& recordings)
{
    std::vector<Trip> trips;
    const GPSInfo* lastFix = nullptr; // the trip's last fix so far
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const VideoFileInfo& r = *recordings[i];
        if (trips.empty() || !ContinuesTrip(*recordings[i - 1], r)) {
            Trip trip;
            trip.first = i;
            trip.start = r.recordedAt();
            trips.push_back(trip);
            // Resetting lastFix means no distance is added across the jump between two trips.
            // Within a trip it carries over from one recording's last fix to the next recording's
            // first.
            lastFix = nullptr;
        }
        Trip& trip = trips.back();
        ++trip.count;
        if (trip.start.valid) {
            trip.durationSeconds =
                StartSeconds(r) + r.durationSeconds - StartSeconds(*recordings[trip.first]);
        } else {
            trip.durationSeconds = r.durationSeconds;
        }
        for (const GPSInfo& fix : r.gpsFixes) {
            if (!fix.HasPosition()) { // none recorded, or a value off the globe
                continue;
            }
            if (lastFix != nullptr) {
                trip.distanceMetres += DistanceMetres(*lastFix, fix);
            }
            lastFix = &fix;
        }
    }
    return trips;
}

} // namespace velorina
