#pragma once

#include "app/clip_dialog.h"
#include "app/incident_report.h"
#include "base/job.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QDialog;

namespace velorina {

class MainWindow;

// What the window keeps as evidence of the play position: both channels' still pictures, a
// clip (the clip dialog), and the incident report with its print dialog. Lives on the
// window's thread; the window is its parent.
class EvidenceController : public QObject
{
    Q_OBJECT
public:
    explicit EvidenceController(MainWindow& window);
    ~EvidenceController() override;
    EvidenceController(const EvidenceController&) = delete;
    EvidenceController& operator=(const EvidenceController&) = delete;
    EvidenceController(EvidenceController&&) = delete;
    EvidenceController& operator=(EvidenceController&&) = delete;

    // Both channels' pictures of the current recording at the play position, and the moment
    // beside them, into the capture folder; decoded as a job, confirmed on this thread.
    void CaptureStills();
    // The video capture dialog of the current recording (non-modal).
    void ShowClipDialog();
    // The incident report of the play position: saved as PDF into the capture folder off the
    // UI thread, then the print dialog is offered (non-modal).
    void PrintReport();
    // The first channel's play position in seconds of the current recording.
    double PlaySeconds() const;

    // The confirmation of the last still pictures (non-modal), or null.
    QMessageBox* CapturedBox() const { return capturedBox_; }
    ClipDialog* ClipDialogBox() const { return clipDialog_; }
    QDialog* PrintDialogBox() const { return printDialog_; }
    // The report the print dialog was last offered with (what it prints), or null.
    std::shared_ptr<const IncidentReport> OfferedReport() const { return offeredReport_; }

signals:
    // Still pictures were written (files), or could not be (error); on the UI thread.
    void stillsCaptured(const QStringList& files, const QString& error);
    // The incident report was saved at path (empty, with the reason in error, when it was not).
    void reportSaved(const QString& path, const QString& error);

private:
    void ShowCapturedBox(const QStringList& files, const QString& error);
    void OfferPrint(const std::shared_ptr<IncidentReport>& report, const QString& path,
                    const QString& error);

    MainWindow& window_;
    QPointer<QMessageBox> capturedBox_;
    QPointer<ClipDialog> clipDialog_;
    QPointer<QDialog> printDialog_;
    std::shared_ptr<const IncidentReport> offeredReport_;
    JobRunner jobs_; // last: waits for a still or report being made before anything goes
};

} // namespace velorina
