/*
 * Holds the fixed table of export formats, each pairing an id and a file ending with its dialog
 * label, its help texts and its writer function, and answers lookups over that table in its order.
 */
#include "evidence/track_formats.h"

namespace velorina::evidence {

namespace {

// String-table rows of the capture dialog's check boxes.
constexpr int kGpxLabel = 1413; // "GPS track (GPX)"
constexpr int kCsvLabel = 1414; // "G-sensor data (CSV)"

constexpr TrackFormat kFormats[] = {
    {"gpx", ".gpx", kGpxLabel, "the GPS track of a recording as GPX 1.1", "the GPX track",
     WriteGpx},
    {"csv", ".csv", kCsvLabel, "the G-sensor samples as CSV (utc, time_s, x_g, y_g, z_g)",
     "the G-sensor CSV", WriteCsv},
};

} // namespace

std::span<const TrackFormat> TrackFormats()
{
    return kFormats;
}

// A linear, case-sensitive comparison of each Latin-1 id; the pointer refers into the static
// table, so it stays valid for the whole run.
const TrackFormat* FindTrackFormat(const QString& id)
{
    for (const TrackFormat& f : kFormats) {
        if (id == QLatin1String(f.id)) {
            return &f;
        }
    }
    return nullptr;
}

// Built fresh on each call from the same table, so it always holds exactly the ids that
// FindTrackFormat accepts.
QSet<QString> TrackFormatIds()
{
    QSet<QString> ids;
    for (const TrackFormat& f : kFormats) {
        ids.insert(QString::fromLatin1(f.id));
    }
    return ids;
}

} // namespace velorina::evidence
