#pragma once

// Trips: recordings that follow each other in time, one drive cut into files by the camera.
// QtCore only.

#include "catalogue/recording.h"

#include <vector>

namespace velorina {

// The next recording continues the trip when it starts at most this many seconds after the
// end of the one before (the camera needs a moment to close one file and open the next).
inline constexpr double kTripGapSeconds = 5.0;

struct Trip
{
    std::size_t first = 0; // index of its first recording in the sequence given
    std::size_t count = 0; // how many recordings follow on from it
    AutomationDate start;
    double durationSeconds = 0.0; // from the first start to the last end
    double distanceMetres = 0.0;  // along the GPS fixes of all its recordings

    std::size_t End() const { return first + count; }
};

// Whether next continues the trip that before ends: both dated, and next starts no later than
// kTripGapSeconds after before's end (start plus duration).
bool ContinuesTrip(const VideoFileInfo& before, const VideoFileInfo& next);

// The trips of recordings in time order (as the list sorts them); every recording is in
// exactly one trip. A recording without a date is a trip of its own.
std::vector<Trip> GroupTrips(const std::vector<const VideoFileInfo*>& recordings);

// The great-circle distance in metres between two fixes.
double DistanceMetres(const GPSInfo& a, const GPSInfo& b);

} // namespace velorina
