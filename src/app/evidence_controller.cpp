/*
 * Turns the window's current recording and play position into evidence: still pictures, a clip
 * dialog and an incident report that is saved as a PDF and then offered for printing. Stills and
 * reports are made on jobs_, and each job's lambda captures by value only what it needs (the
 * recording, the position and the folder), so the worker reads nothing of the window; the
 * completion lambda runs with this object as context and shows the result box. The play position
 * is a fraction of the picture stream's length, turned into seconds on the worker. Each box is
 * held through a QPointer and deleted on close, so a gone box reads as null and the next call
 * makes a new one.
 */
#include "app/evidence_controller.h"

#include "app/main_window.h"
#include "base/string_table.h"
#include "evidence/clip_job.h"
#include "evidence/still.h"
#include "evidence/stream_copy.h"
#include "playback/player_pane.h"
#include "telemetry/map_control.h"
#include "telemetry/map_page.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QUrl>

#include <algorithm>

namespace velorina {

namespace {

// String-table rows of the evidence boxes.
constexpr int kProductName = 1306;
// Rows with a %1 and %2 (folder, file names) or %1 (the error) placeholder, filled by arg() below.
constexpr int kStillsSaved = 1403;
constexpr int kOpenFolder = 1404;
constexpr int kStillsFailed = 1405;
constexpr int kReportFailed = 1430;

} // namespace

// The window as QObject parent makes the window delete this object with itself.
EvidenceController::EvidenceController(MainWindow& window) : QObject(&window), window_(window) {}

EvidenceController::~EvidenceController() = default;

void EvidenceController::CaptureStills()
{
    // Both are read on the UI thread before the job starts; the job only sees these copies.
    const RecordingPtr recording = window_.Engine().Current();
    const std::optional<float> position = window_.Engine().Place();
    // Without a recording or a position nothing is captured and no box or signal follows.
    if (!recording || !position) {
        return;
    }
    // The picture on screen: the player's position on the picture stream's own length, decoded
    // from the file at native size. Both channels come from the same instant, which two
    // players' own snapshots would not promise, and the moment beside them is that instant's.
    struct Stills
    {
        QStringList written;
        QString error;
    };
    // The second lambda runs back on this object's thread with the Stills the first returned.
    jobs_.Start(
        this,
        [recording, position = *position,
         folder = window_.Options().saveDirectory](const JobControl& /*control*/) {
            Stills stills;
            // A negative length means the picture stream's length could not be read; error is
            // filled and written stays empty, which the box then reports as a failure.
            const double length = evidence::PictureSeconds(recording->nativePath(), stills.error);
            if (length >= 0.0) {
                // The position is a fraction: 0.25 of a 60 s picture stream gives 15 s.
                const double seconds = static_cast<double>(position) * length;
                evidence::WriteStills(*recording, seconds, folder, stills.written, stills.error);
            }
            return stills;
        },
        [this](const Stills& stills) { ShowCapturedBox(stills.written, stills.error); });
}

// The engine's own figure, called by the clip dialog's callback on the UI thread.
double EvidenceController::PlaySeconds() const
{
    return window_.Engine().PlaySeconds();
}

void EvidenceController::ShowClipDialog()
{
    // One clip dialog at a time: a second request brings the open one to the front.
    if (!clipDialog_.isNull()) {
        clipDialog_->raise();
        clipDialog_->activateWindow();
        return;
    }
    const std::vector<RecordingPtr> recordings = window_.Engine().Recordings();
    const RecordingPtr current = window_.Engine().Current();
    // The dialog needs the current recording's index in the list; when it is not there, as with no
    // current recording, nothing opens.
    const auto at = std::find(recordings.begin(), recordings.end(), current);
    if (at == recordings.end()) {
        return;
    }
    auto* dialog = new ClipDialog(
        recordings, static_cast<std::size_t>(at - recordings.begin()),
        [this] { return PlaySeconds(); }, window_.Options().saveDirectory, &window_);
    // Deleted on close, which nulls clipDialog_ so the next request makes a fresh dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    clipDialog_ = dialog;
    dialog->show();
}

void EvidenceController::PrintReport()
{
    const RecordingPtr recording = window_.Engine().Current();
    const std::optional<float> position = window_.Engine().Place();
    if (!recording || !position) {
        return;
    }
    // The map is drawn for the page from the recording (no grab of the pane and its
    // controls), with the tiles when the pane's probe found the server.
    ReportSettings settings;
    // The settings are filled here on the UI thread because the job captures them by value and
    // must not touch the window or the map pane.
    settings.eventThresholdG = window_.Options().eventThresholdG;
    settings.tiles.urlTemplate = MapTileUrl();
    // Tiles are asked for only when there is a map pane and it reports a connection.
    settings.tiles.online = window_.Map() != nullptr && window_.Map()->Connected();
    struct Saved
    {
        // Shared so the report the worker built can outlive the job: OfferPrint keeps it in
        // offeredReport_ and in the print lambda.
        std::shared_ptr<IncidentReport> report = std::make_shared<IncidentReport>();
        QString path;
        QString error;
    };
    jobs_.Start(
        this,
        [recording, position = *position, folder = window_.Options().saveDirectory,
         settings](const JobControl& /*control*/) {
            Saved saved;
            const double length = evidence::PictureSeconds(recording->nativePath(), saved.error);
            if (length >= 0.0) {
                const double seconds = static_cast<double>(position) * length;
                if (BuildIncidentReport(*recording, seconds, settings, *saved.report,
                                        saved.error)) {
                    const QString name = evidence::StampName(*recording) + u'_' +
                                         evidence::OffsetName(seconds) +
                                         QStringLiteral("_report.pdf");
                    if (!WriteIncidentReportPdf(*saved.report, folder, name, saved.path,
                                                saved.error)) {
                        // An empty path is how OfferPrint tells a failed save; a failed build
                        // leaves it empty as well.
                        saved.path.clear();
                    }
                }
            }
            return saved;
        },
        [this](const Saved& saved) { OfferPrint(saved.report, saved.path, saved.error); });
}

void EvidenceController::OfferPrint(const std::shared_ptr<IncidentReport>& report,
                                    const QString& path, const QString& error)
{
    // Emitted in both cases, before any box is shown.
    emit reportSaved(path, error);
    if (path.isEmpty()) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, StringTable::Text(kProductName),
                            StringTable::Text(kReportFailed).arg(error), QMessageBox::Ok, &window_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() shows the warning without blocking this call.
        box->open();
        return;
    }
    // The saved report, then the system's print dialog for a paper copy.
    delete printDialog_;
    offeredReport_ = report;
    // The printer is made on the heap because the dialog outlives this call; the destroyed
    // connection deletes it when the dialog closes.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    NameReportPrint(*printer, path);
    auto* dialog = new QPrintDialog(printer, &window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QFileInfo(path).fileName());
    connect(dialog, &QDialog::destroyed, [printer] { delete printer; });
    connect(dialog, &QDialog::accepted, this,
            [report, printer] { PaintIncidentReport(*report, *printer); });
    printDialog_ = dialog;
    dialog->open();
}

void EvidenceController::ShowCapturedBox(const QStringList& files, const QString& error)
{
    // Replaces any box still up from an earlier capture.
    delete capturedBox_;
    auto* box = new QMessageBox(&window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(StringTable::Text(kProductName));
    box->setModal(false);
    // No files means the capture failed and error holds the reason for the warning.
    if (files.isEmpty()) {
        box->setIcon(QMessageBox::Warning);
        box->setText(StringTable::Text(kStillsFailed).arg(error));
        box->addButton(QMessageBox::Ok);
    } else {
        QStringList names;
        for (const QString& f : files) {
            names.append(QFileInfo(f).fileName());
        }
        // The folder shown is that of the first file; the names follow one per line.
        box->setText(StringTable::Text(kStillsSaved)
                         .arg(QFileInfo(files.first()).absolutePath(), names.join(u'\n')));
        QPushButton* open = box->addButton(StringTable::Text(kOpenFolder), QMessageBox::ActionRole);
        const QString folder = QFileInfo(files.first()).absolutePath();
        // Opening the folder leaves the box up: the user may still want to close it.
        disconnect(open, &QAbstractButton::clicked, box, nullptr);
        connect(open, &QAbstractButton::clicked, box,
                [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
        box->addButton(QMessageBox::Ok);
    }
    capturedBox_ = box;
    box->show();
    // Emitted after the box is up, on success and on failure alike.
    emit stillsCaptured(files, error);
}

} // namespace velorina
