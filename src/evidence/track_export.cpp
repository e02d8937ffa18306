#include "evidence/track_export.h"

#include "catalogue/mp4_file_loader.h"

#include <QTextStream>
#include <QXmlStreamWriter>

#include <cmath>

namespace velorina::evidence {

namespace {

const QString kTrackPointExtension =
    QStringLiteral("http://www.garmin.com/xmlschemas/TrackPointExtension/v2");

bool Inside(const TrackSpan& span, double t)
{
    return t >= span.from - 1e-9 && t < span.to - 1e-9;
}

} // namespace

QDateTime StartUtc(const AutomationDate& at, std::optional<int> cameraUtcOffset)
{
    const auto wall = at.WallClock();
    if (!wall) {
        return {};
    }
    if (cameraUtcOffset) {
        return QDateTime(wall->date, wall->time, Qt::OffsetFromUTC, *cameraUtcOffset).toUTC();
    }
    const QDateTime local(wall->date, wall->time, Qt::LocalTime);
    if (local.isValid()) {
        return local.toUTC();
    }
    // An hour a clock change skips has no local time: read it with the offset in force just
    // before.
    const QDateTime asUtc(wall->date, wall->time, Qt::UTC);
    const int offset = asUtc.addSecs(-86'400).toLocalTime().offsetFromUtc();
    return asUtc.addSecs(-offset);
}

qint64 ShareMs(qint64 durationMs, qint64 i, qint64 count)
{
    const qint64 q = durationMs / count;
    const qint64 r = durationMs % count;
    return q * i + r * i / count;
}

QDateTime TrackStartUtc(const VideoFileInfo& r, std::optional<int> cameraUtcOffset)
{
    const auto count = static_cast<qint64>(r.gpsFixes.size());
    for (qint64 i = 0; i < count; ++i) {
        const GPSInfo& f = r.gpsFixes[static_cast<std::size_t>(i)];
        if (f.HasUtc()) {
            return QDateTime::fromMSecsSinceEpoch(
                f.utcMs - ShareMs(r.durationSeconds * 1000LL, i, count), Qt::UTC);
        }
    }
    return StartUtc(r.recordedAt(), cameraUtcOffset);
}

bool IsPlaceable(const GPSInfo& f)
{
    return f.HasPosition();
}

void WriteGpx(QIODevice& device, const QString& name, const std::vector<TrackSpan>& spans,
              std::optional<int> cameraUtcOffset)
{
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("gpx"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    xml.writeNamespace(kTrackPointExtension, QStringLiteral("gpxtpx"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    xml.writeAttribute(QStringLiteral("creator"), QStringLiteral("velorina-inspect"));
    xml.writeStartElement(QStringLiteral("trk"));
    xml.writeTextElement(QStringLiteral("name"), name);
    xml.writeStartElement(QStringLiteral("trkseg"));
    for (const TrackSpan& span : spans) {
        const VideoFileInfo& r = *span.record;
        const QDateTime start = TrackStartUtc(r, cameraUtcOffset);
        const auto count = static_cast<qint64>(r.gpsFixes.size());
        for (qint64 i = 0; i < count; ++i) {
            const GPSInfo& f = r.gpsFixes[static_cast<std::size_t>(i)];
            // Each fix's share of the recording, from its start.
            const qint64 ms = ShareMs(r.durationSeconds * 1000LL, i, count);
            if (!IsPlaceable(f) || !Inside(span, static_cast<double>(ms) / 1000.0)) {
                continue; // no fix at that moment, none a map can show, or outside the range
            }
            xml.writeStartElement(QStringLiteral("trkpt"));
            xml.writeAttribute(QStringLiteral("lat"), QString::number(f.latitude, 'f', 7));
            xml.writeAttribute(QStringLiteral("lon"), QString::number(f.longitude, 'f', 7));
            if (f.HasUtc()) {
                // The receiver's own time of the fix: the same on every PC, across midnight
                // and the new year.
                xml.writeTextElement(
                    QStringLiteral("time"),
                    QDateTime::fromMSecsSinceEpoch(f.utcMs, Qt::UTC).toString(Qt::ISODateWithMs));
            } else if (start.isValid()) {
                xml.writeTextElement(QStringLiteral("time"),
                                     start.addMSecs(ms).toString(Qt::ISODateWithMs));
            }
            if (f.HasSpeed() || f.HasCourse()) {
                // Speed over ground in m/s and course in degrees, as Garmin's track point
                // extension (v2) carries them.
                xml.writeStartElement(QStringLiteral("extensions"));
                xml.writeStartElement(kTrackPointExtension, QStringLiteral("TrackPointExtension"));
                if (f.HasSpeed()) {
                    xml.writeTextElement(kTrackPointExtension, QStringLiteral("speed"),
                                         QString::number(f.speedKmh / 3.6, 'f', 3));
                }
                if (f.HasCourse()) {
                    xml.writeTextElement(kTrackPointExtension, QStringLiteral("course"),
                                         QString::number(f.courseDeg, 'f', 1));
                }
                xml.writeEndElement();
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
    }
    xml.writeEndElement(); // trkseg
    xml.writeEndElement(); // trk
    xml.writeEndElement(); // gpx
    xml.writeEndDocument();
}

void WriteCsv(QIODevice& device, const QString& /*name*/, const std::vector<TrackSpan>& spans,
              std::optional<int> cameraUtcOffset)
{
    QTextStream out(&device);
    // The units in the header; the UTC column on the GPX track's clock.
    out << "utc,time_s,x_g,y_g,z_g\n";
    for (const TrackSpan& span : spans) {
        const VideoFileInfo& r = *span.record;
        const QDateTime start = TrackStartUtc(r, cameraUtcOffset);
        const auto count = static_cast<qint64>(r.gsensorSamples.size());
        for (qint64 i = 0; i < count; ++i) {
            // Each sample at the instant it was taken: its share of the recording, from the
            // start, reckoned as a fix's is, so a reading and a fix of the same second carry
            // the same time.
            const qint64 ms =
                r.durationSeconds > 0
                    ? ShareMs(r.durationSeconds * 1000LL, i, count)
                    : std::llround(SampleInstant(r, static_cast<std::size_t>(i)) * 1000);
            const double t = static_cast<double>(ms) / 1000.0;
            if (!Inside(span, t)) {
                continue;
            }
            const GSensorInfo& s = r.gsensorSamples[static_cast<std::size_t>(i)];
            const QString utc =
                start.isValid() ? start.addMSecs(ms).toString(Qt::ISODateWithMs) : QString();
            const double clipT = std::isfinite(span.from) ? span.clipStart + (t - span.from) : t;
            out << utc << ',' << QString::number(clipT, 'g', 10) << ','
                << QString::number(s.x, 'g', 10) << ',' << QString::number(s.y, 'g', 10) << ','
                << QString::number(s.z, 'g', 10) << '\n';
        }
    }
}

} // namespace velorina::evidence
