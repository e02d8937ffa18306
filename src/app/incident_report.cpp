/*
 * Builds, lays out, paints and saves the one-page incident report of a moment in a recording.
 * BuildIncidentReport decodes both channels' pictures at the moment and fills the label and value
 * lines (camera clock, GPS time, place, speed, nearest strong event, files with their SHA-256,
 * program), then draws the map at the pixel size its box will have. LayOutIncidentReport is the
 * one source of the page's geometry in points: the build calls it to size the map image and the
 * painter calls it again to place everything, so the two agree. PaintIncidentReport draws on any
 * paged device, the PDF writer or a printer, scaling points by the device's resolution;
 * WriteIncidentReportPdf writes the PDF through an OutputFile and places it in the folder.
 */
#include "app/incident_report.h"

#include "base/output_file.h"
#include "base/string_table.h"
#include "catalogue/mp4_file_loader.h"
#include "evidence/clip_job.h"
#include "evidence/still.h"
#include "evidence/track_export.h"
#include "velorina_version.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace velorina {

namespace {

// String-table rows of the report.
constexpr int kTitle = 1419;
constexpr int kCameraClock = 1420;
constexpr int kUtc = 1421;
constexpr int kPosition = 1422;
constexpr int kSpeed = 1423;
constexpr int kStrongestEvent = 1424;
constexpr int kFrontFile = 1425;
constexpr int kRearFile = 1426;
constexpr int kFront = 1427;
constexpr int kRear = 1428;
constexpr int kMap = 1429;
constexpr int kNoFix = 1431;
constexpr int kNoGpsTime = 1432;
constexpr int kNoEvent = 1433;
constexpr int kEventLater = 1434;
constexpr int kEventEarlier = 1435;
constexpr int kSha256 = 1436;
constexpr int kProgram = 1437;
constexpr int kProductName = 1306;

// The page in points (1/72 inch): margins, the lines' pitch and the label column.
constexpr double kMargin = 40.0;
// Baselines and tops below are measured from the page's top edge, in points.
constexpr double kTitleBaseline = 62.0;
constexpr double kFirstLine = 92.0;
constexpr double kLinePitch = 15.5;
constexpr double kLabelWidth = 150.0;
constexpr double kCaptionGap = 24.0; // from the text above to a caption's baseline
constexpr double kCaptionToPicture = 6.0;
constexpr double kColumnGap = 12.0;
// Points per inch, used to turn a resolution in dots per inch into device units per point.
constexpr double kPoint = 72.0;

QImage Decode(const QByteArray& path, double seconds, QString& error)
{
    // A null image tells a failed decode; error is filled by PictureAt.
    const auto still = evidence::PictureAt(path, seconds, {}, error);
    return still ? QImage::fromData(still->png, "PNG") : QImage();
}

// The file's SHA-256 in lower-case hex; empty when it cannot be read.
QString Sha256Of(const QByteArray& nativePath)
{
    // The native path bytes are turned back into a file name for QFile.
    QFile file(QFile::decodeName(nativePath));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the whole file and fails on a read error, which also yields an empty result.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The camera's clock at seconds into the recording (it knows no time zone); invalid when the
// recording's name gives no time.
QDateTime CameraClockAt(const VideoFileInfo& record, double seconds)
{
    const auto wall = record.recordedAt().WallClock();
    // Rounded to whole milliseconds: a clock of 12:00:00 and 3.2504 s give 12:00:03.250.
    return wall
               ? QDateTime(wall->date, wall->time, Qt::UTC).addMSecs(std::llround(seconds * 1000.0))
               : QDateTime();
}

// UTC at seconds from the GPS: the time the receiver gave the fix the player shows there, moved
// on by the moment's distance from that fix's place in the recording. Invalid when that fix has
// no time of its own.
QDateTime GpsUtcAt(const VideoFileInfo& record, double seconds)
{
    // No fixes or no positive length leaves no fix to pick and no fraction to compute.
    if (record.gpsFixes.empty() || record.durationSeconds <= 0) {
        return {};
    }
    const int count = static_cast<int>(record.gpsFixes.size());
    // The same fraction the player uses, so the fix chosen is the one it shows at this moment.
    const auto position = static_cast<float>(seconds / record.durationSeconds);
    const int i = FixIndexForPosition(position, count, record.durationSeconds);
    const GPSInfo& fix = record.gpsFixes[static_cast<std::size_t>(i)];
    if (!fix.HasUtc()) {
        return {};
    }
    const qint64 fixMs = evidence::ShareMs(record.durationSeconds * 1000LL, i, count);
    // The fix's time plus the moment's distance from the fix: a fix whose place is at 5000 ms and
    // a moment of 5.5 s add 500 ms to the fix's UTC.
    return QDateTime::fromMSecsSinceEpoch(fix.utcMs + std::llround(seconds * 1000.0) - fixMs,
                                          Qt::UTC);
}

// The strongest event within kReportEventSeconds of seconds, the earlier one of equals.
const DriveEvent* StrongestEventNear(const std::vector<DriveEvent>& events, double seconds)
{
    const DriveEvent* best = nullptr;
    for (const DriveEvent& e : events) {
        // The small tolerance keeps an event exactly kReportEventSeconds away from being lost to
        // rounding.
        if (std::abs(e.seconds - seconds) <= kReportEventSeconds + 1e-9 &&
            (best == nullptr || e.peakG > best->peakG)) {
            best = &e;
        }
    }
    return best;
}

QString EventText(const VideoFileInfo& record, const DriveEvent* event, double seconds)
{
    if (event == nullptr) {
        return StringTable::Text(kNoEvent);
    }
    const QDateTime at = CameraClockAt(record, event->seconds);
    // The camera clock when the recording's name gives one, otherwise the offset into the
    // recording.
    const QString when = at.isValid() ? at.toString(QStringLiteral("HH:mm:ss.zzz"))
                                      : evidence::OffsetName(event->seconds);
    const double apart = event->seconds - seconds;
    // The sign picks the wording and the distance is shown unsigned: an event at 12.0 s for a
    // moment at 10.0 s gives the later wording with 2.0 s.
    return StringTable::Text(apart >= 0 ? kEventLater : kEventEarlier)
        .arg(event->peakG, 0, 'f', 2)
        .arg(when)
        .arg(std::abs(apart), 0, 'f', 1);
}

QString ProgramText()
{
    // The first arg() fills %1 and %2 with the two strings and the second fills %3 with the build
    // number.
    return QStringLiteral("%1 %2 (Build %3)")
        .arg(StringTable::Text(kProductName), QString::fromLatin1(VELORINA_VERSION_TEXT))
        .arg(VELORINA_BUILD_NUMBER);
}

// The picture fitted into area (keeping its shape) and framed, with its caption above.
void DrawPicture(QPainter& p, const QImage& image, const QRectF& area, const QString& caption)
{
    const QFontMetricsF fm(p.font(), p.device());
    p.setPen(Qt::black);
    // The caption's baseline sits just above the frame, lifted by the font's descent plus two
    // device units so its descenders clear the frame.
    p.drawText(QPointF(area.left(), area.top() - fm.descent() - 2), caption);
    if (!image.isNull()) {
        QSizeF size = image.size();
        // Scaled to fit and then centred: a 1920 × 1080 picture in a 250 × 250 box becomes 250 ×
        // 140.6, set 54.7 down from the box's top.
        size.scale(area.size(), Qt::KeepAspectRatio);
        const QRectF target(area.left() + (area.width() - size.width()) / 2,
                            area.top() + (area.height() - size.height()) / 2, size.width(),
                            size.height());
        p.drawImage(target, image);
    }
    p.setPen(QPen(Qt::gray, 1));
    p.setBrush(Qt::NoBrush);
    // The frame is drawn last, over the picture, and also when the picture is null, which leaves
    // an empty framed box.
    p.drawRect(area);
}

} // namespace

bool BuildIncidentReport(const VideoFileInfo& record, double seconds,
                         const ReportSettings& settings, IncidentReport& report, QString& error)
{
    // A front picture that cannot be decoded ends the report; error comes from Decode.
    report.front = Decode(record.nativePath(), seconds, error);
    if (report.front.isNull()) {
        return false;
    }
    // The rear is decoded only when a second channel exists, and its failure ends the report too.
    if (const QByteArray rear = record.ChannelNativePath(1); !rear.isEmpty()) {
        report.rear = Decode(rear, seconds, error);
        if (report.rear.isNull()) {
            return false;
        }
    }
    // The moment's place and speed come from this object: gpsFix is a pair of numbers when there
    // is a fix.
    const QJsonObject moment = evidence::MomentOf(record, seconds);
    // The lines are painted in the order they are appended here.
    auto& lines = report.lines;
    const QDateTime camera = CameraClockAt(record, seconds);
    lines.append({StringTable::Text(kCameraClock),
                  camera.isValid() ? camera.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                   : QStringLiteral("-")});
    const QDateTime utc = GpsUtcAt(record, seconds);
    lines.append({StringTable::Text(kUtc),
                  utc.isValid() ? utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                                      QStringLiteral(" UTC")
                                : StringTable::Text(kNoGpsTime)});
    const QJsonArray fix = moment.value(QStringLiteral("gpsFix")).toArray();
    lines.append({StringTable::Text(kPosition), fix.size() == 2
                                                    ? QStringLiteral("%1, %2")
                                                          .arg(fix[0].toDouble(), 0, 'f', 6)
                                                          .arg(fix[1].toDouble(), 0, 'f', 6)
                                                    : StringTable::Text(kNoFix)});
    const QJsonValue speed = moment.value(QStringLiteral("speedKmh"));
    lines.append({StringTable::Text(kSpeed),
                  speed.isDouble() ? QStringLiteral("%1 km/h").arg(speed.toDouble(), 0, 'f', 1)
                                   : QStringLiteral("-")});
    // The measure of the list's Peak and the timeline's marks: the change of acceleration, so
    // gravity is no part of it.
    const std::vector<DriveEvent> events = DetectEvents(record, settings.eventThresholdG);
    lines.append({StringTable::Text(kStrongestEvent),
                  EventText(record, StrongestEventNear(events, seconds), seconds)});
    const auto sha = [](const QByteArray& path) {
        const QString hex = Sha256Of(path);
        return hex.isEmpty() ? QStringLiteral("-") : hex;
    };
    lines.append({StringTable::Text(kFrontFile), QFileInfo(record.filePath()).fileName()});
    // The third field marks the value for the fixed-width font, which keeps the long hex readable.
    lines.append({StringTable::Text(kSha256), sha(record.nativePath()), true});
    if (record.channels.size() >= 2) {
        const NativePath& rear = record.channels[1].path;
        lines.append({StringTable::Text(kRearFile), QFileInfo(rear.Text()).fileName()});
        lines.append({StringTable::Text(kSha256), sha(rear.Bytes()), true});
    }
    lines.append({StringTable::Text(kProgram), ProgramText()});

    // The map of the route with the place, drawn at the size it takes on the saved page.
    std::optional<MapPlace> place;
    if (fix.size() == 2) {
        place = MapPlace{fix[0].toDouble(), fix[1].toDouble()};
    }
    // A 1 × 1 non-null placeholder makes the layout take its map branch and give the map's box
    // before the map exists.
    report.map = QImage(1, 1, QImage::Format_RGB32); // a map's place while laying out
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
    const QRectF area = LayOutIncidentReport(report, a4).map;
    // Points become pixels at kReportPdfDpi per inch: at 144 dpi, a 500 × 300 pt box becomes 1000
    // × 600 pixels.
    const QSize pixels((area.size() * kReportPdfDpi / kPoint).toSize());
    report.map = DrawMapPicture(record.gpsFixes, place, pixels, settings.tiles).image;
    return true;
}

ReportLayout LayOutIncidentReport(const IncidentReport& report, const QSizeF& page)
{
    const double w = page.width();
    const double h = page.height();
    const double inner = w - 2 * kMargin;
    // At least one line is counted, so an empty list still puts the pictures below the first
    // line's place.
    const auto lineCount = static_cast<double>(std::max<qsizetype>(1, report.lines.size()));
    // With 8 lines the captions sit at 92 + 7 × 15.5 + 24 = 224.5 and the pictures start at 230.5.
    const double picturesCaption = kFirstLine + (lineCount - 1) * kLinePitch + kCaptionGap;
    const double picturesTop = picturesCaption + kCaptionToPicture;
    const double bottom = h - kMargin;
    // The pictures' height over width, taken from the front picture or 9:16 when there is none.
    const double shape = report.front.isNull() || report.front.width() == 0
                             ? 9.0 / 16.0
                             : static_cast<double>(report.front.height()) / report.front.width();
    const bool rear = !report.rear.isNull();
    ReportLayout l;
    if (!report.map.isNull()) {
        // The pictures side by side, the map in all the rest.
        const double width = (inner - kColumnGap) / 2;
        // On A4 (595.28 × 841.89) with 8 lines: width (515.28 − 12) / 2 = 251.64, height
        // min(141.55, 285.7) = 141.55, so the map starts at 402.05 and is 399.84 high.
        const double height = std::min(width * shape, (bottom - picturesTop) / 2);
        l.front = QRectF(kMargin, picturesTop, width, height);
        if (rear) {
            l.rear = QRectF(kMargin + width + kColumnGap, picturesTop, width, height);
        }
        const double mapTop = l.front.bottom() + kCaptionGap + kCaptionToPicture;
        // Clamped at zero so a page too short for the map gives an empty box rather than a
        // negative one.
        l.map = QRectF(kMargin, mapTop, inner, std::max(0.0, bottom - mapTop));
    } else {
        // No place to show: the pictures one above the other, as large as the page allows.
        const double gap = kCaptionGap + kCaptionToPicture;
        // Two pictures share the room less one caption gap; a lone picture has it all.
        const double room = rear ? (bottom - picturesTop - gap) / 2 : bottom - picturesTop;
        const double height = std::min(inner * shape, room);
        // The width follows from the height so the box keeps the picture's shape, and the min
        // above keeps it within the margins.
        const double width = height / shape;
        l.front = QRectF(kMargin, picturesTop, width, height);
        if (rear) {
            l.rear = QRectF(kMargin, l.front.bottom() + gap, width, height);
        }
    }
    return l;
}

bool PaintIncidentReport(const IncidentReport& report, QPagedPaintDevice& device)
{
    QPainter p;
    // A device that cannot be painted on gives false and nothing is drawn.
    if (!p.begin(&device)) {
        return false;
    }
    // Device units per point.
    const double k = device.logicalDpiY() / kPoint;
    // The page in points, so the layout follows the device's own paper size.
    const QSizeF page(device.width() / k, device.height() / k);
    const auto scaled = [k](const QRectF& r) {
        return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k);
    };
    QFont title = p.font();
    title.setPointSizeF(20);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QPointF(kMargin * k, kTitleBaseline * k), StringTable::Text(kTitle));
    // Copies the title font and resets its size and weight, keeping its family.
    QFont body = p.font();
    body.setPointSizeF(10.5);
    body.setBold(false);
    QFont fixed(QStringLiteral("monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPointSizeF(8.5);
    // The same start and pitch the layout uses, so the pictures land below the last line.
    double y = kFirstLine;
    for (const ReportLine& line : report.lines) {
        p.setFont(body);
        p.drawText(QPointF(kMargin * k, y * k), line.label);
        p.setFont(line.fixedWidth ? fixed : body);
        p.drawText(QPointF((kMargin + kLabelWidth) * k, y * k), line.value);
        y += kLinePitch;
    }
    p.setFont(body);
    const ReportLayout l = LayOutIncidentReport(report, page);
    DrawPicture(p, report.front, scaled(l.front), StringTable::Text(kFront));
    // The layout gives a rear box only when there is a rear picture.
    if (!l.rear.isEmpty()) {
        DrawPicture(p, report.rear, scaled(l.rear), StringTable::Text(kRear));
    }
    if (!report.map.isNull() && !l.map.isEmpty()) {
        DrawPicture(p, report.map, scaled(l.map), StringTable::Text(kMap));
    }
    // The painter's end result tells whether the page was completed.
    return p.end();
}

bool WriteIncidentReportPdf(const IncidentReport& report, const QString& folder,
                            const QString& name, QString& path, QString& error)
{
    // mkpath succeeds when the folder already exists as well.
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    RemoveLeftovers(folder);
    OutputFile file;
    if (!file.Create(folder, name, error)) {
        return false;
    }
    QFile device;
    // DontCloseHandle leaves the descriptor to the OutputFile, which still has to finish and place
    // the file.
    bool written = device.open(file.Descriptor(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                               QFileDevice::DontCloseHandle);
    if (written) {
        QPdfWriter pdf(&device);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        // No margins on the writer, since the layout keeps its own in points.
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        // This resolution sets the device units PaintIncidentReport scales points into.
        pdf.setResolution(150);
        pdf.setTitle(StringTable::Text(kTitle));
        pdf.setCreator(StringTable::Text(kProductName));
        written = PaintIncidentReport(report, pdf);
    }
    // An empty file counts as a failure even when every call above succeeded.
    if (!written || device.error() != QFileDevice::NoError || device.size() == 0) {
        error =
            QStringLiteral("cannot write %1 into %2: %3").arg(name, folder, device.errorString());
        return false;
    }
    std::vector<OutputFile*> files{&file};
    QStringList placed;
    // The file is finished first and then placed; the placed path is what the caller gets.
    if (!file.Finish(error) || !PlaceTogether(files, placed, error)) {
        return false;
    }
    path = placed.first();
    return true;
}

void NameReportPrint(QPrinter& printer, const QString& savedReport)
{
    // Qt's dialog cuts a document name at its last dot and puts it in the working or the home
    // folder; a file name of the printer's own is offered as it is.
    printer.setDocName(QFileInfo(savedReport).fileName());
    // The saved report's path is the printer's file name, so printing to a file points at it.
    printer.setOutputFileName(savedReport);
    // A ".pdf" name makes the printer a PDF file; the paper copy still goes to a printer
    // where there is one.
    printer.setOutputFormat(QPrinter::NativeFormat);
}

} // namespace velorina
