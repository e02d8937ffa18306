#pragma once

// Moments inside a recording where the car was shaken: hard braking, a bump, a knock. Found in
// the G-sensor samples alone, so the same recording always gives the same events. QtCore only.

#include "base/viewer_options.h"
#include "catalogue/recording.h"

#include <vector>

namespace velorina {

// A change of acceleration of this many g between two samples counts as an event when it also
// stands out from the drive's own noise (the options may set another). Hard braking changes the
// acceleration by well over half a g within a second; a turn or an ordinary stop by under a
// third.
inline constexpr double kDefaultEventThresholdG = ViewerOptions::kDefaultEventThresholdG;
// Peaks this close together (seconds) are one event: a bump shakes the car for a moment.
inline constexpr double kEventMergeSeconds = 2.0;

struct DriveEvent
{
    double seconds = 0.0; // where the event begins (its onset), from the start
    double peakG = 0.0;   // its strongest change: the length of the difference of two samples, in g
    int sample = 0;       // the index of the onset sample: the first that departs by the limit
};

// The events of one recording's samples, in time order. times holds the instant each sample
// was taken, in seconds (SampleInstants: the start of its stretch, where the G-sensor pane
// draws it); when it is shorter than samples, the index is taken as the time. A sample's change
// is the length of its difference to the sample before it; it counts when it reaches
// thresholdG and the drive's noise floor (the median change plus six times its robust spread),
// so a rough road does not fill the timeline with marks. An event is marked at its onset, the
// first sample of the jolt, not at its strongest change (often the return to normal): a jump to
// it shows the jolt happen.
std::vector<DriveEvent> DetectEvents(const std::vector<GSensorInfo>& samples,
                                     const std::vector<double>& times, double thresholdG);
std::vector<DriveEvent> DetectEvents(const VideoFileInfo& record, double thresholdG);

// The strongest peak of the events, 0 when there are none.
double StrongestPeak(const std::vector<DriveEvent>& events);

// How strong an event is against the threshold: 1 below twice the threshold, 2 below three
// times, 3 from there on.
int EventStrength(double peakG, double thresholdG);
// The colour (0xRRGGBB) of a strength's marks on the slider and the graph: yellow, orange, red.
inline constexpr unsigned kEventStrengthRgb[3] = {0xFFD600, 0xFF8C00, 0xEB2828};

// The event after (forward) or before the time in seconds; null when there is none. Forward
// skips an event within kEventJumpSlack ahead (the one just jumped to). Back skips the event
// just played for up to kEventBackGrace after it, as a player's "previous" does: a user who
// jumped to an event and watched it for a moment wants the one before, not the same again.
inline constexpr double kEventJumpSlack = 0.5;
inline constexpr double kEventBackGrace = 3.0;
const DriveEvent* NeighbourEvent(const std::vector<DriveEvent>& events, double seconds,
                                 bool forward);

} // namespace velorina
