#pragma once

#include "catalogue/automation_date.h"

#include <QString>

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

// One GPS fix in decimal degrees, read as north and east.
struct GPSInfo
{
    double latitude = 0.0;
    double longitude = 0.0;
    double speedKmh = std::numeric_limits<double>::quiet_NaN();
};

// One G-sensor sample, acceleration in g.
struct GSensorInfo
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// One recording: the front file, its rear partner and what the camera recorded with it.
// The identity fields are fixed at creation; the metadata fields are filled once, the first
// time the recording is played.
class VideoFileInfo
{
public:
    VideoFileInfo(AutomationDate recordedAt, RecordingType type, QString filePath,
                  QString fileName);

    AutomationDate recordedAt() const { return recordedAt_; }
    const QString& filePath() const { return filePath_; }
    const QString& fileName() const { return fileName_; }
    RecordingType type() const { return type_; }
    const QString& dateText() const { return dateText_; }
    const QString& timeText() const { return timeText_; }

    int listNumber = 0; // 1-based place in the sorted list

    // Metadata, filled by the metadata loader.
    QString secondChannelPath;
    int channelCount = 0;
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
    QString fileName_;
    RecordingType type_;
    QString dateText_;
    QString timeText_;
};

} // namespace velorina
