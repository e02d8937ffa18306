#pragma once

#include "evidence/clip_job.h"

#include <cstddef>

namespace velorina::evidence {

// The filter graph of the side-by-side video of channels channels for a front picture of
// frontHeight rows: each other picture scaled to that height, all of them in a row, the drive's
// line drawn over the bottom. Inputs are labelled [front], [rear], then [channel3]...; text is
// the first line.
QString SideBySideGraph(int frontHeight, const QString& text, std::size_t channels = 2);

// The drive's line of the moment seconds into the plan's clip: camera date and time, speed
// and position.
QString DriveLine(const ClipPlan& plan, double seconds);

// Encodes the channels of plan that every recording of the range has side by side (front |
// rear | ...) in H.264 (libx264) with the drive's line burnt in, changing each second, into an
// MP4 written into file. No sound. Refused without a second channel.
Outcome EncodeSideBySide(const ClipPlan& plan, OutputFile& file, const std::atomic_bool& cancel,
                         const Progress& progress);

// "text=..." with the characters the filter option syntax gives a meaning escaped.
QString TextOption(const QString& text);

} // namespace velorina::evidence
