#pragma once

#include "base/native_path.h"
#include "catalogue/automation_date.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace velorina {

// The kind of a recording, taken from the type word in its file name.
enum RecordingType : int
{
    TYPE_ALL = 0, // filter value only
    TYPE_EVENT = 1,
    TYPE_NORMAL = 2,  // shown "Always"
    TYPE_MOTION = 3,  // shown "Parking"
    TYPE_PARKING = 4, // no file name produces it; a Parking filter also accepts it
    TYPE_MANUAL = 5,
    TYPE_UNKNOWN = 6,
};

// One GPS fix in decimal degrees (south and west negative) with the speed over ground.
// (0, 0) is an empty fix: the camera had no position at that moment. The loader keeps only
// positions on the globe: a coordinate beyond 90 or 180 degrees becomes the empty fix.
struct GPSInfo
{
    double latitude = 0.0;
    double longitude = 0.0;
    double speedKmh = std::numeric_limits<double>::quiet_NaN(); // NaN when not recorded
    // The fix's own UTC time in ms since 1970 (RMC's time and date), -1 when not recorded; and
    // its course over ground in degrees, NaN when not recorded.
    qint64 utcMs = -1;
    double courseDeg = std::numeric_limits<double>::quiet_NaN();

    // A position a map can place: recorded (not the empty fix), finite and on the globe.
    bool HasPosition() const
    {
        const bool recorded = latitude != 0.0 || longitude != 0.0;
        return recorded && std::isfinite(latitude) && std::isfinite(longitude) &&
               std::abs(latitude) <= 90.0 && std::abs(longitude) <= 180.0;
    }
    bool HasSpeed() const { return speedKmh == speedKmh; }
    bool HasUtc() const { return utcMs >= 0; }
    bool HasCourse() const { return courseDeg == courseDeg; }
};

// One G-sensor sample, acceleration in g.
struct GSensorInfo
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// One file of a recording's channels: the front camera's, the rear camera's, ... Room for what
// is kept per channel (an offset on the recording's time line, say).
struct ChannelFile
{
    NativePath path; // the bytes to open it by, and the readable form (Text())
};

// The letters of the channels in file names the program writes ("F", "R"); a channel past
// the known ones is "C" and its number from 1.
QString ChannelLetter(std::size_t channel);

// One recording: the front file, its partners (the rear camera's file) and what the camera
// recorded with it.
// The identity fields are fixed at creation; the metadata fields are filled once, the first
// time the recording is played.
class VideoFileInfo
{
public:
    // filePath is the readable form; nativePath the file name's bytes as the system gave
    // them (empty: encode filePath). Names that are not valid in the locale's encoding (cards
    // written by other systems) only open through their bytes.
    VideoFileInfo(AutomationDate recordedAt, RecordingType type, QString filePath, QString fileName,
                  QByteArray nativePath = {});

    AutomationDate recordedAt() const { return recordedAt_; }
    const QString& filePath() const { return filePath_; }
    const QByteArray& nativePath() const { return nativePath_; }
    const QString& fileName() const { return fileName_; }
    RecordingType type() const { return type_; }
    const QString& dateText() const { return dateText_; }
    const QString& timeText() const { return timeText_; }

    int listNumber = 0; // 1-based place in the sorted list

    // A recording the camera never finished (power lost while recording): media data without
    // a whole movie header. It is listed so that it can be recovered, not played. The offsets
    // are where the movie box and the media data box stop (the file's size), -1 when whole.
    bool unfinished = false;
    std::int64_t headerCutAt = -1;
    std::int64_t mediaCutAt = -1;

    // Metadata, filled by the metadata loader.
    // The files of the recording's channels, the front file first, then the rear one when
    // there is one; empty until the metadata is read.
    std::vector<ChannelFile> channels;
    int ChannelCount() const { return static_cast<int>(channels.size()); }
    // The bytes of channel's file: the front file's (channel 0) whether or not the metadata is
    // read, another one's once it is; empty when the recording has no such channel.
    QByteArray ChannelNativePath(std::size_t channel) const;
    int durationSeconds = 0;
    int videoChunkCount = 0; // -1 when the video track has no chunk table
    int pictureWidth = 0;
    int pictureHeight = 0;
    bool metadataLoaded = false;
    std::vector<GSensorInfo> gsensorSamples;
    std::vector<double> sampleTimes; // seconds, one per G-sensor sample
    std::vector<GPSInfo> gpsFixes;

private:
    AutomationDate recordedAt_;
    QString filePath_;
    QByteArray nativePath_;
    QString fileName_;
    RecordingType type_;
    QString dateText_;
    QString timeText_;
};

} // namespace velorina
