#pragma once

#include "catalogue/recording.h"
#include "evidence/stream_copy.h"
#include "evidence/track_export.h"
#include "evidence/track_formats.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velorina::evidence {

// Which files a clip writes.
struct ClipOutputs
{
    bool front = true;
    bool rear = true;        // every channel after the front one
    bool sideBySide = false; // the channels side by side, re-encoded, with the drive's line
    QSet<QString> tracks = TrackFormatIds(); // the ids of the track formats to write

    // Whether channel's own file is written (0: the front one).
    bool Channel(std::size_t channel) const { return channel == 0 ? front : rear; }
};

// A range of the drive resolved into pieces of recording files.
struct ClipPlan
{
    // The pieces of each channel, the front one first, then the rear one...; a channel that
    // some recording of the range lacks has none.
    std::vector<std::vector<Piece>> channels;
    std::vector<TrackSpan> spans;
    double seconds = 0.0;
    QString stamp; // "20140321_180509": the recording the range was given from
    QString range; // "+00m02.550s_+00m06.250s"

    // "20140321_180509_F+00m02.550s_+00m06.250s"; without a channel for the drive's data.
    QString Name(const QString& channel) const { return stamp + u'_' + channel + range; }
};

// Recordings follow each other when the next one starts within this many seconds of the end
// of the one before (the camera closes one file and opens the next).
inline constexpr double kFollowGapSeconds = 2.0;

// "20140321_180509": the recording's start on the camera's clock, for file names.
QString StampName(const VideoFileInfo& record);
// "+00m08.600s" / "-00m03.000s": a time relative to a recording's start, for file names.
QString OffsetName(double seconds);

// The range from..to seconds around recordings[index]'s start resolved into pieces; from may
// be before its start and to after its end when the recordings before or after follow it in
// time (recordings are in time order, their metadata loaded). Nothing, with the reason in
// error, when the range is empty or reaches past the recordings that follow each other.
std::optional<ClipPlan> PlanClip(const std::vector<const VideoFileInfo*>& recordings,
                                 std::size_t index, double from, double to, QString& error);

// Writes the chosen outputs of plan into folder. Everything is written under a temporary name
// and named once all of it is complete: a cancel or a failure (full disk, unreadable source)
// leaves nothing behind. No file is replaced: when a name is taken, all the clip's files get
// the first free number ("... (2).mp4"). The written paths go to written.
Outcome WriteClip(const ClipPlan& plan, const ClipOutputs& outputs, const QString& folder,
                  std::optional<int> cameraUtcOffset, const std::atomic_bool& cancel,
                  const Progress& progress, QStringList& written);

} // namespace velorina::evidence
