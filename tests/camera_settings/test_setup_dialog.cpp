/*
 * Tests CKelOptionDlg, the camera settings dialog, by finding its controls through their numeric
 * ids, with the language set to Korean so that the expected texts are the Korean strings.
 * DialogTest supplies two temporary folders as a fixed disk and a removable card, a FakeVolumes
 * that lists them, viewer options that differ from the defaults, and an empty CKelSetupData. Some
 * tests show the dialog themselves with Open and work on it directly. Others go through
 * RunCameraSettings, which is modal, so an OnModal acts on the dialog once it shows and
 * MessageBoxes answer the boxes it raises. The checks cover what the controls show, what reaches
 * the card and the options, and what must stay untouched.
 */
#include "base/string_rows.h"
#include "base/string_table.h"
#include "base/viewer_options.h"
#include "camera_settings/dialog_test_support.h"
#include "camera_settings/working_folder.h"
#include "controls/control_ids.h"
#include "controls/enhanced_slider.h"
#include "settings_dialog/setup_dialog.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velorina;
using namespace settings_test;
using namespace testing_support;
namespace id = ids::settings_dialog;

namespace {

// Returns an empty array when the file cannot be opened.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates missing parent folders first. A failing ASSERT only leaves this helper, so the calling
// test continues.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(bytes);
}

// Controls are found by an objectName equal to their id in decimal. A missing control is recorded
// as a failure, and nullptr is returned.
template <class T> T* Control(const QWidget* dialog, int controlId)
{
    T* control = dialog->findChild<T*>(QString::number(controlId));
    if (control == nullptr) {
        ADD_FAILURE() << "no control " << controlId;
    }
    return control;
}

QStringList Items(const QComboBox* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items << list->itemText(i);
    }
    return items;
}

class DialogTest : public ::testing::Test
{
protected:
    DialogTest()
    {
        // Fixes the language before the dialog is built, so that every expected text below is the
        // Korean one.
        StringTable::SetLanguage(Language::Korean);
        // The disk is listed first and the card second, so drive-list index 0 is the disk and
        // index 1 is the card until other entries are added.
        volumes.drives = {
            // A card in a built-in reader: a fixed disk the desktop mounted.
            {QStringLiteral("DISK"), disk.Path(), QStringLiteral("/dev/sda2"), DriveType::Fixed,
             false, true},
            {QStringLiteral("CARD"), card.Path(), QStringLiteral("/dev/sdb1"), DriveType::Removable,
             false},
        };
        // Values away from the defaults, so that tests can tell options carried through from
        // options reset; for example, the play-value box shows "4" rather than the default "5".
        options.saveDirectory = QStringLiteral("/captures");
        options.playValue = 4;
        options.ch1Flip = 2;
    }

    // A dialog as the settings command shows it, on a record of the working directory.
    std::unique_ptr<CKelOptionDlg> Open()
    {
        // The dialog works on the fixture's record, whose folder is empty until a drive is chosen.
        auto dialog = std::make_unique<CKelOptionDlg>(&record, options, volumes);
        // Shown without exec, so the test keeps control and can inspect the dialog between steps.
        dialog->show();
        return dialog;
    }
    void ChooseDrive(QWidget* dialog, int index)
    {
        Control<QComboBox>(dialog, id::kDriveList)->setCurrentIndex(index);
    }
    void Click(QWidget* dialog, int controlId)
    {
        auto* button = Control<QAbstractButton>(dialog, controlId);
        // A real mouse click, so the button's own behaviour runs: toggling a check box, or keeping
        // an already-checked radio button checked.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    QString Selected(QWidget* dialog, int controlId)
    {
        return Control<QComboBox>(dialog, controlId)->currentText();
    }
    bool Checked(QWidget* dialog, int controlId)
    {
        return Control<QAbstractButton>(dialog, controlId)->isChecked();
    }
    QList<bool> Allocation(QWidget* dialog)
    {
        return {Checked(dialog, id::kAllocationDefault), Checked(dialog, id::kAllocationA),
                Checked(dialog, id::kAllocationB), Checked(dialog, id::kAllocationC)};
    }
    QString SetupFile() const { return card.Path(QStringLiteral("setting/setup.cfg")); }
    // Chooses "Choose a folder..." in the drive list and answers the folder dialog while it
    // shows: with answer, or cancelled when empty.
    static void PickCardFolder(QComboBox* drives, const QString& answer)
    {
        // Polls every 20 ms for the folder dialog. The timer fires inside the dialog's own event
        // loop, which starts when the last drive-list entry is chosen.
        bool shown = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (files == nullptr) {
                return;
            }
            shown = true;
            if (answer.isEmpty()) {
                files->reject();
            } else {
                files->setDirectory(answer);
                static_cast<QDialog*>(files)->accept(); // QFileDialog::accept, as OK does
            }
        });
        timer.start(20);
        drives->setCurrentIndex(drives->count() - 1);
        // Waits until the dialog has both shown and closed, for up to the default qWaitFor time.
        // The extra 50 ms lets the drive list's reaction to the answer finish.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return shown &&
                   qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) == nullptr;
        })) << "no folder dialog";
        QTest::qWait(50);
    }

    TempFolder disk;
    TempFolder card;
    FakeVolumes volumes;
    ViewerOptions options;
    CKelSetupData record;
};

TEST_F(DialogTest, ChoosingADriveShowsItsCardsSettings)
{
    // Non-default values, each of which must come back in its control once the card is chosen.
    // Voice recording is left out, so it keeps its default.
    WriteFile(SetupFile(), "Acc Trigger Level       : 2\r\n"
                           "SPK Vol                 : 1\r\n"
                           "Car Battery Volt        : 1\r\n"
                           "Battery CutOff Volt     : 1\r\n"
                           "Power Off Timer         : 4\r\n"
                           "SD Allocation           : 2\r\n"
                           "Security LED            : 0");
    auto dialog = Open();
    auto* drives = Control<QComboBox>(dialog.get(), id::kDriveList);
    EXPECT_EQ(Items(drives), (QStringList{QStringLiteral("DISK (%1)").arg(disk.Path()),
                                          QStringLiteral("CARD (%1)").arg(card.Path()),
                                          QStringLiteral("폴더 선택...")}));
    EXPECT_EQ(drives->currentIndex(), -1);
    // No drive chosen yet: a new card's settings, not empty lists.
    EXPECT_EQ(Selected(dialog.get(), id::kShockLevel), QStringLiteral("민감"));
    EXPECT_FALSE(Selected(dialog.get(), id::kSpeakerVolume).isEmpty());
    EXPECT_FALSE(Selected(dialog.get(), id::kPowerOffTimer).isEmpty());
    EXPECT_FALSE(Selected(dialog.get(), id::kCutOffVoltage).isEmpty());
    EXPECT_FALSE(Control<QPushButton>(dialog.get(), id::kFormat)->isEnabled());
    EXPECT_FALSE(Control<QDateEdit>(dialog.get(), id::kDate)->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), id::kPlayValueText)->text(), QStringLiteral("4"));
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), id::kSaveDirectory)->text(),
              QStringLiteral("/captures"));

    ChooseDrive(dialog.get(), 1);
    EXPECT_EQ(dialog->WorkingRecord()->folder, card.Path());
    EXPECT_EQ(Selected(dialog.get(), id::kShockLevel), QStringLiteral("둔감"));
    EXPECT_EQ(Selected(dialog.get(), id::kSpeakerVolume), QStringLiteral("작게"));
    EXPECT_EQ(Selected(dialog.get(), id::kPowerOffTimer), QStringLiteral("48시간"));
    EXPECT_TRUE(Checked(dialog.get(), id::kTruck));
    EXPECT_EQ(Selected(dialog.get(), id::kCutOffVoltage), QStringLiteral("23.6V"));
    EXPECT_EQ(Allocation(dialog.get()), (QList<bool>{false, false, true, false}));
    EXPECT_FALSE(Checked(dialog.get(), id::kSecurityLed));
    EXPECT_TRUE(Checked(dialog.get(), id::kVoiceRecord));
    EXPECT_TRUE(Control<QPushButton>(dialog.get(), id::kFormat)->isEnabled());

    // The disk has no setup.cfg, so its record keeps the defaults, and Format stays disabled for a
    // fixed disk.
    ChooseDrive(dialog.get(), 0); // a fixed disk without settings: a new record's values
    EXPECT_EQ(Selected(dialog.get(), id::kShockLevel), QStringLiteral("민감"));
    EXPECT_FALSE(Control<QPushButton>(dialog.get(), id::kFormat)->isEnabled());
}

// The system's own disks are never offered as the card to keep the settings on, whatever
// their type: "/" is the first of them.
TEST_F(DialogTest, TheSystemsOwnDisksAreNeverOffered)
{
    // Only CARD is offered. The other removable entry has true in the same field as the two system
    // disks, and the fixed, network and RAM entries are left out.
    volumes.drives = {
        {QString(), QStringLiteral("/"), QStringLiteral("/dev/sda1"), DriveType::Fixed, true},
        {QStringLiteral("HOME"), QStringLiteral("/home"), QStringLiteral("/dev/sda3"),
         DriveType::Fixed, true},
        {QStringLiteral("ODD"), QStringLiteral("/boot/efi"), QStringLiteral("/dev/sdc1"),
         DriveType::Removable, true},
        // Not the system's, but no card either unless the user picks them as a folder.
        {QStringLiteral("BACKUP"), QStringLiteral("/mnt/backup"), QStringLiteral("/dev/sdd1"),
         DriveType::Fixed, false},
        {QStringLiteral("SHARE"), QStringLiteral("/srv/share"), QString(), DriveType::Network,
         false},
        {QString(), QStringLiteral("/run/user/1000"), QString(), DriveType::Ram, false},
        {QStringLiteral("CARD"), card.Path(), QStringLiteral("/dev/sdb1"), DriveType::Removable,
         false},
    };
    auto dialog = Open();
    EXPECT_EQ(Items(Control<QComboBox>(dialog.get(), id::kDriveList)),
              (QStringList{QStringLiteral("CARD (%1)").arg(card.Path()),
                           QStringLiteral("폴더 선택...")}));
    // A greyed Format button says why.
    auto* format = Control<QPushButton>(dialog.get(), id::kFormat);
    EXPECT_FALSE(format->isEnabled());
    EXPECT_FALSE(format->toolTip().isEmpty());
    // Once the card is chosen, Format is enabled and its tooltip is cleared.
    ChooseDrive(dialog.get(), 0);
    EXPECT_TRUE(format->isEnabled());
    EXPECT_TRUE(format->toolTip().isEmpty());
}

// "Choose a folder..." takes a card mounted where the desktop does not mount cards (or a copy
// of one); cancelling the folder dialog goes back to the card that was chosen.
TEST_F(DialogTest, AFolderTheUserPicksIsTheCard)
{
    // The copy's setup.cfg sets a shock level, so loading it shows on screen.
    TempFolder copy;
    WriteFile(copy.Path(QStringLiteral("setting/setup.cfg")), "Acc Trigger Level       : 2\r\n");
    auto dialog = Open();
    auto* drives = Control<QComboBox>(dialog.get(), id::kDriveList);
    ChooseDrive(dialog.get(), 1);

    // Cancelling returns the drive list to the card (index 1), and the record's folder is
    // unchanged.
    PickCardFolder(drives, QString());
    EXPECT_EQ(drives->currentIndex(), 1);
    EXPECT_EQ(dialog->WorkingRecord()->folder, card.Path());

    PickCardFolder(drives, copy.Path());
    const QString entry = QStringLiteral("%1 (%2)").arg(QDir(copy.Path()).dirName(), copy.Path());
    // The picked folder is inserted as a new "name (path)" entry just before the folder choice.
    // mid(2) skips the disk and the card.
    EXPECT_EQ(Items(drives).mid(2), (QStringList{entry, QStringLiteral("폴더 선택...")}));
    EXPECT_EQ(drives->currentText(), entry);
    EXPECT_EQ(dialog->WorkingRecord()->folder, copy.Path());
    EXPECT_EQ(Selected(dialog.get(), id::kShockLevel), QStringLiteral("둔감"));
    // Format stays disabled for a folder the user picked.
    EXPECT_FALSE(Control<QPushButton>(dialog.get(), id::kFormat)->isEnabled());
}

// Without any removable drive the card is a folder the user chooses; its settings are loaded
// and saved there, and nothing is read from or written to the working folder.
TEST_F(DialogTest, AFolderChosenWithoutAnyDriveIsTheCardSaved)
{
    // No drives at all, so the drive list holds only the folder choice.
    volumes.drives.clear();
    // A complete file in exactly the layout a write produces, so after the save it must differ
    // only in the shock-level line.
    const QByteArray cardFile = "Product Name            : Velorina\r\n"
                                "\r\n"
                                "H/W Version             : V1.0.0\r\n"
                                "\r\n"
                                "S/W Version             : 2.1\r\n"
                                "\r\n"
                                "Acc Trigger Level       : 2\r\n"
                                "REC Audio Enable        : 1\r\n"
                                "SPK Vol                 : 1\r\n"
                                "Car Battery Volt        : 0\r\n"
                                "Battery CutOff Volt     : 3\r\n"
                                "Power Off Timer         : 4\r\n"
                                "SD Allocation           : 2\r\n"
                                "High TEMP cut off       : 0\r\n"
                                "Security LED            : 1";
    WriteFile(SetupFile(), cardFile);
    TempFolder work;
    const WorkingFolder inWork(work.Path());
    ASSERT_TRUE(inWork.IsSet());

    // RunCameraSettings blocks in the dialog's exec, so this callback acts on the dialog from
    // inside that loop.
    OnModal<CKelOptionDlg> act("settings dialog", [&](CKelOptionDlg* dialog) {
        auto* drives = Control<QComboBox>(dialog, id::kDriveList);
        EXPECT_EQ(Items(drives), QStringList{QStringLiteral("폴더 선택...")});
        {
            // Saving before any card is chosen raises one box. It is answered here, and the dialog
            // stays open.
            MessageBoxes boxes({QMessageBox::Ok}); // no card chosen yet: nowhere to save
            Click(dialog, id::kSave);
            EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("드라이브를 선택해주십시오.")});
        }
        PickCardFolder(drives, card.Path());
        EXPECT_EQ(drives->currentText(),
                  QStringLiteral("%1 (%2)").arg(QDir(card.Path()).dirName(), card.Path()));
        EXPECT_EQ(Selected(dialog, id::kShockLevel), QStringLiteral("둔감")); // the card's
        EXPECT_EQ(Selected(dialog, id::kPowerOffTimer), QStringLiteral("48시간"));
        Control<QComboBox>(dialog, id::kShockLevel)->setCurrentIndex(4);
        Click(dialog, id::kSave);
    });
    ViewerOptions result = options;
    EXPECT_TRUE(RunCameraSettings(nullptr, result, &volumes));
    EXPECT_TRUE(act.Seen());

    QByteArray saved = cardFile;
    saved.replace("Acc Trigger Level       : 2", "Acc Trigger Level       : 5");
    EXPECT_EQ(ReadAll(SetupFile()), saved);
    // Only setup.cfg is written. No time.cfg appears, because the clock was not applied.
    EXPECT_EQ(Entries(card.Path()), QStringList{QStringLiteral("setting")});
    EXPECT_EQ(Entries(card.Path(QStringLiteral("setting"))),
              QStringList{QStringLiteral("setup.cfg")});
    // Nothing may land in the working folder.
    EXPECT_EQ(Entries(work.Path()), QStringList());
}

// A card whose setup.cfg and time.cfg are links to files of the user's: the dialog reads
// neither through them and says so, a save writes neither and says so, and the links and
// their targets stay as they were.
TEST_F(DialogTest, ACardFileThatIsALinkIsNeitherReadNorWritten)
{
    TempFolder elsewhere;
    const QByteArray userFile = "Acc Trigger Level       : 2\r\n# the user's own file\n";
    const QString setupTarget = elsewhere.Path(QStringLiteral(".bashrc"));
    const QString clockTarget = elsewhere.Path(QStringLiteral(".profile"));
    WriteFile(setupTarget, userFile);
    WriteFile(clockTarget, userFile);
    const QString clockFile = card.Path(QStringLiteral("time.cfg"));
    QDir().mkpath(card.Path(QStringLiteral("setting")));
    ASSERT_TRUE(QFile::link(setupTarget, SetupFile()));
    ASSERT_TRUE(QFile::link(clockTarget, clockFile));

    // Collects the texts of every box in the order they showed, for one comparison at the end.
    QStringList messages;
    std::unique_ptr<MessageBoxes> afterDialog;
    OnModal<CKelOptionDlg> act("settings dialog", [&](CKelOptionDlg* dialog) {
        {
            // Choosing the card raises one box, about the setup.cfg link.
            MessageBoxes boxes({QMessageBox::Ok});
            ChooseDrive(dialog, 1);
            messages << boxes.Texts();
        }
        // This Korean text is the default level; the 2 in the linked file was not taken.
        EXPECT_EQ(Selected(dialog, id::kShockLevel), QStringLiteral("민감")); // not the link's
        Control<QComboBox>(dialog, id::kShockLevel)->setCurrentIndex(0);
        Click(dialog, id::kApplyClock);
        {
            MessageBoxes boxes({QMessageBox::Ok}); // the clock file: the dialog stays open
            Click(dialog, id::kSave);
            messages << boxes.Texts();
        }
        EXPECT_TRUE(dialog->isVisible());
        // Clicked again before the next save. That save then closes the dialog, and only the
        // settings file is reported.
        Click(dialog, id::kApplyClock);
        // Kept outside the callback, because its box comes after the dialog has closed and the
        // callback has returned.
        afterDialog = std::make_unique<MessageBoxes>(QList{QMessageBox::Ok});
        Click(dialog, id::kSave); // closes; the settings file is refused after
    });
    ViewerOptions result = options;
    // A refused settings file makes the run return false, and the options are left as they came
    // in.
    EXPECT_FALSE(RunCameraSettings(nullptr, result, &volumes));
    EXPECT_TRUE(act.Seen());
    ASSERT_NE(afterDialog, nullptr);
    messages << afterDialog->Texts();

    const auto linkText = [](const QString& path) {
        return StringTable::Text(rows::kCardFileIsLink).arg(path);
    };
    EXPECT_EQ(messages,
              (QStringList{linkText(SetupFile()), linkText(clockFile), linkText(SetupFile())}));
    EXPECT_EQ(result, options);
    EXPECT_EQ(ReadAll(setupTarget), userFile);
    EXPECT_EQ(ReadAll(clockTarget), userFile);
    EXPECT_EQ(QFileInfo(SetupFile()).symLinkTarget(), setupTarget);
    EXPECT_EQ(QFileInfo(clockFile).symLinkTarget(), clockTarget);
    // Besides the links themselves, nothing was written on the card, so no temporary file is left
    // behind.
    EXPECT_EQ(Entries(card.Path(QStringLiteral("setting"))),
              QStringList{QStringLiteral("setup.cfg")});
    EXPECT_EQ(Entries(card.Path()),
              (QStringList{QStringLiteral("setting"), QStringLiteral("time.cfg")}));
    EXPECT_EQ(Entries(elsewhere.Path()),
              (QStringList{QStringLiteral(".bashrc"), QStringLiteral(".profile")}));
}

TEST_F(DialogTest, BatteryAndAllocationClicks)
{
    auto dialog = Open();
    ChooseDrive(dialog.get(), 1);
    // On a new record the car list is shown, and its default cut-off entry reads "12V".
    EXPECT_EQ(Selected(dialog.get(), id::kCutOffVoltage), QStringLiteral("12V"));

    Click(dialog.get(), id::kTruck);
    auto* cutOff = Control<QComboBox>(dialog.get(), id::kCutOffVoltage);
    EXPECT_EQ(Items(cutOff),
              (QStringList{QStringLiteral("Off"), QStringLiteral("23.6V"), QStringLiteral("23.8V"),
                           QStringLiteral("24V"), QStringLiteral("24.2V")}));
    // The cut-off index (3) carries over to the truck list, so "24V" is selected, and the record
    // follows both changes.
    EXPECT_EQ(cutOff->currentIndex(), 3);
    EXPECT_EQ(dialog->WorkingRecord()->truckBattery, 1);
    EXPECT_EQ(dialog->WorkingRecord()->cutOffVoltage, 3);
    Click(dialog.get(), id::kCar);
    EXPECT_EQ(Selected(dialog.get(), id::kCutOffVoltage), QStringLiteral("12V"));
    EXPECT_EQ(dialog->WorkingRecord()->truckBattery, 0);

    Click(dialog.get(), id::kAllocationA);
    EXPECT_EQ(Allocation(dialog.get()), (QList<bool>{false, true, false, false}));
    // Clicking a radio button that is already checked leaves the choice as it was.
    Click(dialog.get(), id::kAllocationA); // already checked: stays so
    EXPECT_EQ(Allocation(dialog.get()), (QList<bool>{false, true, false, false}));
}

TEST_F(DialogTest, DefaultsAfterChoosingADriveKeepTheDrive)
{
    // Every value away from its default, so that each control has to change when Defaults is
    // clicked.
    WriteFile(SetupFile(), "Acc Trigger Level       : 1\r\n"
                           "REC Audio Enable        : 0\r\n"
                           "SPK Vol                 : 0\r\n"
                           "Battery CutOff Volt     : 0\r\n"
                           "Power Off Timer         : 0\r\n"
                           "SD Allocation           : 3\r\n"
                           "High TEMP cut off       : 1\r\n"
                           "Security LED            : 0");
    auto dialog = Open();
    ChooseDrive(dialog.get(), 1);
    EXPECT_EQ(Selected(dialog.get(), id::kShockLevel), QStringLiteral("아주둔감"));

    // Resets the settings and the viewer options, but keeps the chosen drive and the record's
    // folder.
    Click(dialog.get(), id::kDefaults);
    EXPECT_EQ(dialog->WorkingRecord()->folder, card.Path());
    EXPECT_EQ(Control<QComboBox>(dialog.get(), id::kDriveList)->currentIndex(), 1);
    EXPECT_EQ(Selected(dialog.get(), id::kShockLevel), QStringLiteral("민감"));
    EXPECT_EQ(Selected(dialog.get(), id::kSpeakerVolume), QStringLiteral("크게"));
    EXPECT_EQ(Selected(dialog.get(), id::kPowerOffTimer), QStringLiteral("12시간"));
    EXPECT_EQ(Selected(dialog.get(), id::kCutOffVoltage), QStringLiteral("12V"));
    EXPECT_TRUE(Checked(dialog.get(), id::kVoiceRecord));
    EXPECT_TRUE(Checked(dialog.get(), id::kSecurityLed));
    EXPECT_FALSE(Checked(dialog.get(), id::kHighTempCutOff));
    EXPECT_EQ(Allocation(dialog.get()), (QList<bool>{true, false, false, false}));
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), id::kPlayValueText)->text(), QStringLiteral("5"));
    EXPECT_EQ(dialog->Options(), ViewerOptions()); // all of them, also those not shown
    // Defaults writes nothing to the card.
    EXPECT_FALSE(QFileInfo::exists(card.Path(QStringLiteral("time.cfg"))));
}

TEST_F(DialogTest, SliderToTenAndSaveWithoutADrive)
{
    auto dialog = Open();
    auto* slider = Control<CMySliderControl>(dialog.get(), id::kPlayValue);
    const QRect channel = slider->ChannelRect();
    // A click at the right end of the slider's channel sets its top value, 10.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(channel.right(), channel.center().y()));
    EXPECT_EQ(Control<QLineEdit>(dialog.get(), id::kPlayValueText)->text(), QStringLiteral("10"));
    EXPECT_EQ(dialog->Options().playValue, 10);

    MessageBoxes boxes({QMessageBox::Ok});
    Click(dialog.get(), id::kSave);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("드라이브를 선택해주십시오.")});
    EXPECT_TRUE(dialog->isVisible());
    // The save was refused, so the dialog is neither closed nor accepted.
    EXPECT_EQ(dialog->result(), 0);
}

TEST_F(DialogTest, SaveWritesTheCardAndTheOptionsComeBack)
{
    OnModal<CKelOptionDlg> act("settings dialog", [this](CKelOptionDlg* dialog) {
        ChooseDrive(dialog, 1);
        // Index 0 writes 1. The voice-record click turns off its default 1, which writes 0.
        Control<QComboBox>(dialog, id::kShockLevel)->setCurrentIndex(0);
        Click(dialog, id::kVoiceRecord);
        Click(dialog, id::kApplyClock);
        // The date 2026-12-13 goes into time.cfg as "26/12/13", two digits each for year, month
        // and day.
        Control<QDateEdit>(dialog, id::kDate)->setDate(QDate(2026, 12, 13));
        Control<QTimeEdit>(dialog, id::kTime)->setTime(QTime(21, 5, 9));
        Control<CMySliderControl>(dialog, id::kPlayValue)->setValue(9);
        Click(dialog, id::kSave);
    });
    ViewerOptions result = options;
    EXPECT_TRUE(RunCameraSettings(nullptr, result, &volumes));
    EXPECT_TRUE(act.Seen());

    ViewerOptions expected = options;
    expected.playValue = 9;
    // Only the slider's value differs from the incoming options.
    EXPECT_EQ(result, expected);
    const QByteArray setup = ReadAll(SetupFile());
    EXPECT_TRUE(setup.contains("Acc Trigger Level       : 1\r\n")) << setup.constData();
    EXPECT_TRUE(setup.contains("REC Audio Enable        : 0\r\n")) << setup.constData();
    EXPECT_EQ(ReadAll(card.Path(QStringLiteral("time.cfg"))),
              QByteArray("26/12/13\r\n21:05:09\r\n"));
}

TEST_F(DialogTest, CancelWritesNothingAndTheOptionsComeBackUnchanged)
{
    OnModal<CKelOptionDlg> act("settings dialog", [this](CKelOptionDlg* dialog) {
        ChooseDrive(dialog, 1);
        Click(dialog, id::kApplyClock);
        Control<CMySliderControl>(dialog, id::kPlayValue)->setValue(9);
        // The run still returns true, but with the options unchanged and nothing written, so the
        // card folder stays empty.
        Click(dialog, id::kCancel);
    });
    ViewerOptions result = options;
    EXPECT_TRUE(RunCameraSettings(nullptr, result, &volumes));
    EXPECT_TRUE(act.Seen());
    EXPECT_EQ(result, options);
    EXPECT_EQ(QDir(card.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(DialogTest, AFileThatCannotBeWrittenStopsTheSave)
{
    WriteFile(SetupFile(), "Acc Trigger Level       : 2");
    WriteFile(card.Path(QStringLiteral("time.cfg")), "old clock");
    for (const QString& file : {SetupFile(), card.Path(QStringLiteral("time.cfg"))}) {
        // Both card files are made read-only, so the clock write and then the settings write are
        // refused.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    }
    const QString optionFile = disk.Path(QStringLiteral("option.ini"));
    // Saves option.ini first, so its bytes can be compared after the run.
    ASSERT_TRUE(ViewerOptions::Save(options, optionFile));
    const QByteArray optionBytes = ReadAll(optionFile);

    QStringList messages;
    std::unique_ptr<MessageBoxes> afterDialog;
    OnModal<CKelOptionDlg> act("settings dialog", [&](CKelOptionDlg* dialog) {
        ChooseDrive(dialog, 1);
        Control<CMySliderControl>(dialog, id::kPlayValue)->setValue(9);
        Click(dialog, id::kApplyClock);
        {
            MessageBoxes boxes({QMessageBox::Ok}); // the clock file: the dialog stays open
            Click(dialog, id::kSave);
            messages << boxes.Texts();
        }
        EXPECT_TRUE(dialog->isVisible());
        Click(dialog, id::kApplyClock);
        afterDialog = std::make_unique<MessageBoxes>(QList{QMessageBox::Ok});
        Click(dialog, id::kSave); // closes; the settings file fails after
    });
    // The settings command as the main window runs it.
    ViewerOptions result = options;
    // Mirrors the caller: option.ini is saved only when the dialog's result was taken.
    const bool taken = RunCameraSettings(nullptr, result, &volumes);
    if (taken) {
        ViewerOptions::Save(result, optionFile);
    }
    ASSERT_NE(afterDialog, nullptr);
    messages << afterDialog->Texts();

    EXPECT_TRUE(act.Seen());
    EXPECT_FALSE(taken);
    EXPECT_EQ(result, options);
    EXPECT_EQ(ReadAll(optionFile), optionBytes);
    // One box for each refused file: the clock file first, then the settings file.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].contains(card.Path(QStringLiteral("time.cfg"))))
        << qPrintable(messages[0]);
    EXPECT_TRUE(messages[1].contains(SetupFile())) << qPrintable(messages[1]);
    EXPECT_EQ(ReadAll(SetupFile()), QByteArray("Acc Trigger Level       : 2"));
    EXPECT_EQ(ReadAll(card.Path(QStringLiteral("time.cfg"))), QByteArray("old clock"));
}

TEST_F(DialogTest, FormatAsksThenFormatsOffTheUserInterfaceThread)
{
    auto dialog = Open();
    ChooseDrive(dialog.get(), 1);
    {
        // Cancelling the confirmation box must not start a format.
        MessageBoxes boxes({QMessageBox::Cancel});
        Click(dialog.get(), id::kFormat);
        EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("포맷 하시겠습니까?")});
    }
    EXPECT_EQ(volumes.formatCalls, 0);

    // The format's result comes back queued: wait for it (and its box) before looking.
    QSignalSpy formatted(dialog.get(), &CKelOptionDlg::formatFinished);
    {
        MessageBoxes boxes({QMessageBox::Ok});
        Click(dialog.get(), id::kFormat);
        ASSERT_TRUE(QTest::qWaitFor([&] { return formatted.size() == 1; }, 10000));
    }
    // The first signal argument carries the success flag.
    EXPECT_TRUE(formatted.at(0).at(0).toBool());
    EXPECT_EQ(volumes.formatCalls, 1);
    // FakeVolumes recorded that Format ran on a thread other than the application's.
    EXPECT_FALSE(volumes.formatOnUiThread);
    EXPECT_EQ(volumes.formattedLabel, QStringLiteral("VELORINA"));
    auto* drives = Control<QComboBox>(dialog.get(), id::kDriveList);
    // The fake relabels the drive when a format succeeds, and the drive list shows the new label.
    EXPECT_EQ(drives->currentText(), QStringLiteral("VELORINA (%1)").arg(card.Path()));
    EXPECT_TRUE(dialog->isEnabled());

    // A failing format. The two answers cover the confirmation box and then the box that reports
    // the error.
    volumes.result = {false, QStringLiteral("not permitted: no authorization")};
    QStringList texts;
    {
        MessageBoxes boxes({QMessageBox::Ok, QMessageBox::Ok});
        Click(dialog.get(), id::kFormat);
        ASSERT_TRUE(QTest::qWaitFor([&] { return formatted.size() == 2; }, 10000));
        texts = boxes.Texts();
    }
    EXPECT_FALSE(formatted.at(1).at(0).toBool());
    EXPECT_TRUE(dialog->isEnabled());
    ASSERT_EQ(texts.size(), 2);
    // The second box carries the reason the volume service gave.
    EXPECT_TRUE(texts[1].contains(QStringLiteral("not permitted"))) << qPrintable(texts[1]);
    // The fake does not relabel on failure, so the earlier label stays.
    EXPECT_EQ(drives->currentText(), QStringLiteral("VELORINA (%1)").arg(card.Path()));
}

} // namespace
