#pragma once

#include "evidence/clip_job.h"

namespace velorina::evidence {

// The filter graph of the side-by-side video for a front picture of frontHeight rows: the
// rear picture scaled to that height beside it, the drive's line drawn over the bottom. Inputs
// are labelled [front] and [rear]; text is the first line.
QString SideBySideGraph(int frontHeight, const QString& text);

// The drive's line of the moment seconds into the plan's clip: camera date and time, speed
// and position.
QString DriveLine(const ClipPlan& plan, double seconds);

// Encodes both channels of plan side by side (front | rear) in H.264 (libx264) with the
// drive's line burnt in, changing each second, into an MP4 written into file. No sound.
Outcome EncodeSideBySide(const ClipPlan& plan, OutputFile& file, const std::atomic_bool& cancel,
                         const Progress& progress);

// "text=..." with the characters the filter option syntax gives a meaning escaped.
QString TextOption(const QString& text);

} // namespace velorina::evidence
