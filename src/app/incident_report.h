#pragma once

#include "catalogue/drive_events.h"
#include "catalogue/recording.h"
#include "telemetry/map_picture.h"

#include <QImage>
#include <QList>
#include <QPagedPaintDevice>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPrinter;

namespace velorina {

// One line of the report: a label and its value; a checksum is set in a fixed-width font.
struct ReportLine
{
    QString label;
    QString value;
    bool fixedWidth = false;
};

// What the incident report shows: both channels' pictures at the moment, the place on a map,
// and the moment's values as lines, in the current language.
struct IncidentReport
{
    QImage front;
    QImage rear; // null for a recording of one channel
    QImage map;  // null when there is no place to show
    QList<ReportLine> lines;
};

// What the report is made with besides the recording: the event threshold the list and the
// timeline use, and where the map's tiles come from.
struct ReportSettings
{
    double eventThresholdG = kDefaultEventThresholdG;
    MapPictureTiles tiles;
};

// Events this far (seconds) before or after the moment are named in the report.
inline constexpr double kReportEventSeconds = 10.0;
// The resolution of the saved PDF page, dots per inch; the map is drawn for it.
inline constexpr int kReportPdfDpi = 150;

// The report of record at seconds: the pictures decoded from the files at their own size; the
// camera's clock and, where the GPS gives it, UTC; position and speed; the strongest event
// within kReportEventSeconds (the measure of the list's Peak) and its time; the files with
// their SHA-256; the program's version; and the map of the route and the place, drawn for the
// page. False, with the reason in error, when a picture cannot be read.
bool BuildIncidentReport(const VideoFileInfo& record, double seconds,
                         const ReportSettings& settings, IncidentReport& report, QString& error);

// Where the pictures and the map go on a page of size, in points (1/72 inch), as the lines'
// font is: the title and the lines above, the pictures under them, the map in all the rest.
struct ReportLayout
{
    QRectF front;
    QRectF rear; // empty without a rear picture
    QRectF map;  // empty without a map
};
ReportLayout LayOutIncidentReport(const IncidentReport& report, const QSizeF& page);

// Paints the report on one page of device (a PDF writer or a printer).
bool PaintIncidentReport(const IncidentReport& report, QPagedPaintDevice& device);

// Writes the report as a one-page A4 PDF named name into folder (Qt's PDF writer), made when
// missing, under a temporary name first: a failure leaves no file. A file of that name is never
// replaced: the report then gets the first free number ("..._report (2).pdf"). The written
// path goes to path.
bool WriteIncidentReportPdf(const IncidentReport& report, const QString& folder,
                            const QString& name, QString& path, QString& error);

// Names the paper copy after the saved report: the print dialog's "print to file" then offers
// the saved report's own folder and whole name (not the home folder and the name up to its
// first dot). A printer stays the chosen destination where there is one.
void NameReportPrint(QPrinter& printer, const QString& savedReport);

} // namespace velorina
