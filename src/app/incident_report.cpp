#include "app/incident_report.h"

#include "base/string_table.h"
#include "catalogue/mp4_file_loader.h"
#include "evidence/clip_job.h"
#include "evidence/still.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace velorina {

namespace {

// String-table rows of the report.
constexpr int kTitle = 1419;
constexpr int kDate = 1420;
constexpr int kTime = 1421;
constexpr int kPosition = 1422;
constexpr int kSpeed = 1423;
constexpr int kLargestG = 1424;
constexpr int kFrontFile = 1425;
constexpr int kRearFile = 1426;
constexpr int kFront = 1427;
constexpr int kRear = 1428;
constexpr int kMap = 1429;
constexpr int kNoFix = 1431;
constexpr int kProductName = 1306;

constexpr double kAroundSeconds = 5.0;

QImage Decode(const QByteArray& path, double seconds, QString& error)
{
    const auto still = evidence::PictureAt(path, seconds, {}, error);
    return still ? QImage::fromData(still->png, "PNG") : QImage();
}

// The picture fitted into area (keeping its shape) and framed, with its caption above.
void DrawPicture(QPainter& p, const QImage& image, const QRectF& area, const QString& caption)
{
    const QFontMetricsF fm(p.font());
    p.drawText(QPointF(area.left(), area.top() - fm.descent() - 4), caption);
    p.setPen(QPen(Qt::gray, 1));
    p.drawRect(area);
    if (image.isNull()) {
        return;
    }
    QSizeF size = image.size();
    size.scale(area.size(), Qt::KeepAspectRatio);
    const QRectF target(area.left() + (area.width() - size.width()) / 2,
                        area.top() + (area.height() - size.height()) / 2, size.width(),
                        size.height());
    p.drawImage(target, image);
}

} // namespace

QRectF ReportFrontArea()
{
    return {0.06, 0.40, 0.43, 0.26};
}

QRectF ReportRearArea()
{
    return {0.51, 0.40, 0.43, 0.26};
}

QRectF ReportMapArea()
{
    return {0.06, 0.70, 0.88, 0.26};
}

bool BuildIncidentReport(const VideoFileInfo& record, double seconds, const QImage& map,
                         IncidentReport& report, QString& error)
{
    report.front = Decode(record.nativePath(), seconds, error);
    if (report.front.isNull()) {
        return false;
    }
    if (!record.secondChannelNativePath.isEmpty()) {
        report.rear = Decode(record.secondChannelNativePath, seconds, error);
        if (report.rear.isNull()) {
            return false;
        }
    }
    report.map = map;
    const QJsonObject moment = evidence::MomentOf(record, seconds);
    const QDateTime at =
        QDateTime::fromString(moment.value(QStringLiteral("cameraTime")).toString(),
                              QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    auto& lines = report.lines;
    lines.append({StringTable::Text(kDate),
                  at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd")) : QString()});
    lines.append({StringTable::Text(kTime),
                  at.isValid() ? at.toString(QStringLiteral("HH:mm:ss.zzz")) : QString()});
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
    if (const auto i = evidence::LargestGSensorNear(record, seconds, kAroundSeconds)) {
        const GSensorInfo& g = record.gsensorSamples[*i];
        lines.append({StringTable::Text(kLargestG),
                      QStringLiteral("%1 g (x %2, y %3, z %4) %5")
                          .arg(std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z), 0, 'f', 2)
                          .arg(g.x, 0, 'f', 2)
                          .arg(g.y, 0, 'f', 2)
                          .arg(g.z, 0, 'f', 2)
                          .arg(evidence::OffsetName(SampleInstant(record, *i)))});
    } else {
        lines.append({StringTable::Text(kLargestG), QStringLiteral("-")});
    }
    lines.append({StringTable::Text(kFrontFile), QFileInfo(record.filePath()).fileName()});
    if (!record.secondChannelPath.isEmpty()) {
        lines.append(
            {StringTable::Text(kRearFile), QFileInfo(record.secondChannelPath).fileName()});
    }
    return true;
}

bool PaintIncidentReport(const IncidentReport& report, QPagedPaintDevice& device)
{
    QPainter p;
    if (!p.begin(&device)) {
        return false;
    }
    const double w = device.width();
    const double h = device.height();
    const auto scaled = [&](const QRectF& f) {
        return QRectF(f.x() * w, f.y() * h, f.width() * w, f.height() * h);
    };
    QFont title = p.font();
    title.setPointSizeF(20);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QPointF(0.06 * w, 0.07 * h), StringTable::Text(kTitle));
    QFont body = p.font();
    body.setPointSizeF(11);
    body.setBold(false);
    p.setFont(body);
    const QFontMetricsF fm(body, &device);
    double y = 0.11 * h;
    for (const auto& [label, value] : report.lines) {
        p.drawText(QPointF(0.06 * w, y), label);
        p.drawText(QPointF(0.36 * w, y), value);
        y += fm.lineSpacing() * 1.3;
    }
    DrawPicture(p, report.front, scaled(ReportFrontArea()), StringTable::Text(kFront));
    p.setPen(Qt::black);
    DrawPicture(p, report.rear, scaled(ReportRearArea()), StringTable::Text(kRear));
    p.setPen(Qt::black);
    if (!report.map.isNull()) {
        DrawPicture(p, report.map, scaled(ReportMapArea()), StringTable::Text(kMap));
    }
    return p.end();
}

bool WriteIncidentReportPdf(const IncidentReport& report, const QString& path, QString& error)
{
    const QFileInfo info(path);
    const QString temp =
        info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
    bool painted = false;
    {
        QPdfWriter pdf(temp);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(150);
        pdf.setTitle(StringTable::Text(kTitle));
        pdf.setCreator(StringTable::Text(kProductName));
        painted = PaintIncidentReport(report, pdf);
    }
    if (!painted || QFileInfo(temp).size() == 0) {
        error = QStringLiteral("cannot write %1").arg(path);
        QFile::remove(temp);
        return false;
    }
    QFile::remove(path);
    if (!QFile::rename(temp, path)) {
        error = QStringLiteral("cannot name %1").arg(path);
        QFile::remove(temp);
        return false;
    }
    return true;
}

} // namespace velorina
