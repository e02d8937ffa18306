#pragma once

#include "catalogue/recording.h"

#include <QDateTime>
#include <QIODevice>

#include <limits>
#include <optional>
#include <vector>

namespace velorina::evidence {

// Part of one recording's drive: from..to seconds of its time line, landing at clipStart
// seconds of the output.
struct TrackSpan
{
    const VideoFileInfo* record = nullptr;
    double from = -std::numeric_limits<double>::infinity(); // the whole recording by default
    double to = std::numeric_limits<double>::infinity();
    double clipStart = 0.0;
};

// The camera's clock has no zone: it is read at cameraUtcOffset seconds east of UTC when that
// is set, else in the system's zone. A fix that carries its own UTC time (RMC) wins.
QDateTime StartUtc(const AutomationDate& at, std::optional<int> cameraUtcOffset);
// When the recording began in UTC: from its first fix with a UTC time, less that fix's share
// of the recording; else from the camera's clock.
QDateTime TrackStartUtc(const VideoFileInfo& r, std::optional<int> cameraUtcOffset);
// A fix i of count's share of durationMs, without overflow.
qint64 ShareMs(qint64 durationMs, qint64 i, qint64 count);
// A fix a map can place: a position that was recorded, on the globe.
bool IsPlaceable(const GPSInfo& f);

// The writers of the track formats (evidence/track_formats.h), straight to device.
// The GPS track of the spans as GPX 1.1 (Garmin's track point extension for speed and
// course); name is the track's name.
void WriteGpx(QIODevice& device, const QString& name, const std::vector<TrackSpan>& spans,
              std::optional<int> cameraUtcOffset);
// The G-sensor samples of the spans as CSV: utc, time_s (seconds of the output), x, y, z in g.
// The name is not written.
void WriteCsv(QIODevice& device, const QString& name, const std::vector<TrackSpan>& spans,
              std::optional<int> cameraUtcOffset);

} // namespace velorina::evidence
