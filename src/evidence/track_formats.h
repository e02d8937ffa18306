#pragma once

#include "evidence/track_export.h"

#include <QIODevice>
#include <QSet>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace velorina::evidence {

// Writes the spans' drive data as one file into device; name is the track's name.
using TrackWriter = void (*)(QIODevice& device, const QString& name,
                             const std::vector<TrackSpan>& spans,
                             std::optional<int> cameraUtcOffset);

// One format the drive's data is exported in: a file of a clip (the capture dialog's check
// box), and the command of velorina-inspect that writes a whole recording in it.
struct TrackFormat
{
    const char* id;        // "gpx": the command's name, the clip's output
    const char* extension; // ".gpx"
    int label;             // string-table row of the dialog's check box
    const char* help;      // the command's line of the help
    const char* inClip;    // "the GPX track": what a clip holds of it, in the help
    TrackWriter write;
};

// Every format, in the order the dialog shows them and a clip writes them.
std::span<const TrackFormat> TrackFormats();
// The format with this id, or nullptr.
const TrackFormat* FindTrackFormat(const QString& id);
// The ids of every format: a clip writes all of them unless told otherwise.
QSet<QString> TrackFormatIds();

} // namespace velorina::evidence
