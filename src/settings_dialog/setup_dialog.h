#pragma once

#include "base/job.h"
#include "base/viewer_options.h"
#include "camera_settings/setup_data.h"
#include "camera_settings/volume_service.h"

#include <QDialog>
#include <QList>

#include <memory>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace velorina {

class CMySliderControl;

// The settings dialog's base: the camera settings record the caller passes in and reads back,
// and the caller's copy of the viewer options, filled before and read after the dialog.
class CSetupDlg : public QDialog
{
    Q_OBJECT

public:
    CSetupDlg(CSetupDataEx* setupData, ViewerOptions options, QWidget* parent = nullptr);

    // The viewer options as the dialog left them.
    const ViewerOptions& Options() const { return options_; }

protected:
    CSetupDataEx* setupData_;
    ViewerOptions options_;
};

// The camera settings dialog: pick the drive of the card, see and change its settings, set the
// camera's clock, choose the capture folder and the forward/rewind step, format the card.
class CKelOptionDlg : public CSetupDlg
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CKelOptionDlg)

public:
    CKelOptionDlg(CSetupDataEx* setupData, const ViewerOptions& options, VolumeService& volumes,
                  QWidget* parent = nullptr);
    ~CKelOptionDlg() override;

    // The record shown and edited.
    CKelSetupData* WorkingRecord() const { return working_; }
    // After "save": the record made for the chosen drive, handed to the caller (null when the
    // working record is still the caller's own).
    std::unique_ptr<CKelSetupData> TakeWorkingRecord();

signals:
    // A format ended (after its failure box, if any), the drive list filled again.
    void formatFinished(bool ok);

private:
    void BuildControls();
    void FillDriveList();
    void FillVoltages(bool truck);
    void ShowValues();
    void UpdateFormatButton();
    void CheckAllocation(QCheckBox* clicked);

    void OnDriveChanged(int index);
    void LoadDrive(int index); // makes the drive's record the working one and shows it
    void OnChooseCardFolder();
    void OnFormat();
    void OnFormatted(const VolumeResult& result, int index, QProgressDialog* busy);
    void OnBattery(bool truck);
    void OnChooseFolder();
    void OnDefaults();
    void OnSave();

    VolumeService& volumes_;
    QList<DriveInfo> drives_;        // as the drive list shows them, before "Choose a folder"
    QList<DriveInfo> pickedFolders_; // folders the user chose as the card
    int shownDrive_ = -1;            // the entry whose card is loaded and shown
    std::unique_ptr<CKelSetupData> ownRecord_;
    CKelSetupData* working_;
    std::unique_ptr<CKelSetupData> fallbackRecord_; // when the caller's record is of another kind

    QComboBox* driveList_ = nullptr;
    QPushButton* format_ = nullptr;
    QComboBox* shockLevel_ = nullptr;
    QCheckBox* applyClock_ = nullptr;
    QDateEdit* date_ = nullptr;
    QTimeEdit* time_ = nullptr;
    QCheckBox* securityLed_ = nullptr;
    QComboBox* powerOffTimer_ = nullptr;
    QRadioButton* car_ = nullptr;
    QRadioButton* truck_ = nullptr;
    QComboBox* cutOffVoltage_ = nullptr;
    QCheckBox* voiceRecord_ = nullptr;
    QComboBox* speakerVolume_ = nullptr;
    QCheckBox* highTempCutOff_ = nullptr;
    QList<QCheckBox*> allocation_; // default, A, B, C
    QLineEdit* saveDirectory_ = nullptr;
    QLineEdit* playValueText_ = nullptr;
    CMySliderControl* playValue_ = nullptr;
    JobRunner formatJobs_{1}; // last: a format still running is waited for before anything goes
};

// Shows the camera settings dialog for the settings command. Runs the dialog, in which the user
// chooses the card (nothing is read before), and, when it ends with "save", writes the chosen
// card's settings file. Returns whether the options are to be taken over: true with options set to
// the dialog's options after a save, true with options unchanged after a cancel, false when
// the settings file could not be written (the user has been told; options is unchanged and
// option.ini is not to be saved). volumes defaults to the system's volumes.
bool RunCameraSettings(QWidget* parent, ViewerOptions& options, VolumeService* volumes = nullptr);

// The name new code uses (the camera software's own name is kept for the existing code).
using SettingsDialog = CKelOptionDlg;

} // namespace velorina
