#pragma once

#include "catalogue/recording.h"

#include <QImage>
#include <QPagedPaintDevice>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace velorina {

// What the incident report shows: both channels' pictures at the moment, the place on a map,
// and the moment's values as lines of (label, value), in the current language.
struct IncidentReport
{
    QImage front;
    QImage rear; // null for a recording of one channel
    QImage map;  // null when there is no map to show
    QList<QPair<QString, QString>> lines;
};

// The report of record at seconds: pictures decoded from the files at their own size, date,
// time, position, speed, the largest G-sensor reading within ±5 s and the file names. map is
// the map view's picture. False, with the reason in error, when a picture cannot be read.
bool BuildIncidentReport(const VideoFileInfo& record, double seconds, const QImage& map,
                         IncidentReport& report, QString& error);

// Where the pictures go on the page, as fractions of its width and height (the title and the
// lines are above them).
QRectF ReportFrontArea();
QRectF ReportRearArea();
QRectF ReportMapArea();

// Paints the report on one page of device (a PDF writer or a printer).
bool PaintIncidentReport(const IncidentReport& report, QPagedPaintDevice& device);

// Writes the report as a one-page A4 PDF named name into folder (Qt's PDF writer), made when
// missing, under a temporary name first: a failure leaves no file. A file of that name is never
// replaced: the report then gets the first free number ("..._report (2).pdf"). The written
// path goes to path.
bool WriteIncidentReportPdf(const IncidentReport& report, const QString& folder,
                            const QString& name, QString& path, QString& error);

} // namespace velorina
