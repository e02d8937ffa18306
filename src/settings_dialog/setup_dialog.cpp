/*
 * Builds and runs the camera settings dialog. CKelOptionDlg places fixed controls from dialog-unit
 * rectangles. It lists the cards the volume service reports plus folders the user picked, and
 * reads the chosen card's settings into a record it owns. Control signals write straight into the
 * working record or the viewer options, while ShowValues pushes record values back into the
 * controls with their signals blocked. Formatting runs as a background job and returns through
 * OnFormatted. RunCameraSettings shows the dialog modally, takes the dialog's loaded record,
 * writes it to the card and only then hands back the edited options.
 */
#include "settings_dialog/setup_dialog.h"

#include "base/string_rows.h"
#include "base/string_table.h"
#include "controls/control_ids.h"
#include "controls/enhanced_slider.h"
#include "controls/picture.h"
#include "controls/skin_drawing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>

namespace velorina {

namespace {

namespace id = ids::settings_dialog;

// Row keys passed to StringTable::Text for texts shared with the rest of the program.
constexpr int kAskFormatRow = 293;
constexpr int kChooseDriveRow = 297;
constexpr int kSelectFolderRow = 250;
constexpr int kProductRow = 1306;
// Indexed like the allocation check boxes built in BuildControls.
constexpr int kAllocationBitmaps[] = {277, 274, 275, 276}; // default, A, B, C
// Volume label given to VolumeService::Format for a formatted card.
constexpr QStringView kCardLabel = u"VELORINA";

// A text of the dialog in both languages.
struct Text
{
    const char16_t* korean;
    const char16_t* english;
};

// Any language other than Korean gets the English text.
QString Tr(const Text& text)
{
    return QString::fromUtf16(StringTable::CurrentLanguage() == Language::Korean ? text.korean
                                                                                 : text.english);
}

QStringList Tr(std::initializer_list<Text> texts)
{
    QStringList list;
    for (const Text& t : texts) {
        list << Tr(t);
    }
    return list;
}

// The dialog's arrangement is given in dialog units of its 8-point font.
QRect Du(int x, int y, int w, int h)
{
    // Scales dialog units by 1.5 across and 1.625 down, rounding each value; Du(10, 8, 100, 13)
    // gives (15, 13, 150, 21).
    return {qRound(x * 1.5), qRound(y * 1.625), qRound(w * 1.5), qRound(h * 1.625)};
}

// Room for a line of text: at least 17 pixels high, around the same middle.
QRect TextRect(int x, int y, int w, int h)
{
    QRect r = Du(x, y, w, h);
    if (r.height() < 17) {
        // Splits the shortfall with the odd pixel below: an 8-unit label is 13 pixels high, so it
        // moves up 2 and gains 2 below, ending 17 high.
        r.adjust(0, -(17 - r.height()) / 2, 0, (17 - r.height() + 1) / 2);
    }
    return r;
}

const Text kCaption{u"환경 설정", u"Settings"};
// These formats take the file's path as %1 and the reason as %2, filled in by ShowFileFailure.
const Text kWriteFailed{u"%1 파일을 저장하지 못했습니다.\n%2", u"Could not save %1.\n%2"};
const Text kReadFailed{u"%1 파일을 읽을 수 없습니다.\n%2", u"Could not read %1.\n%2"};
const Text kFormatFailed{u"카드를 포맷하지 못했습니다.\n%1", u"The card was not formatted.\n%1"};
const Text kFormatting{u"카드를 포맷하는 중입니다...", u"Formatting the card..."};
const Text kFormatNeedsCard{u"포맷할 카드를 먼저 선택하십시오.",
                            u"Choose the card to format first."};
const Text kChooseCardFolder{u"폴더 선택...", u"Choose a folder..."};
const Text kFormatOnlyRemovable{u"이동식 메모리 카드만 포맷할 수 있습니다.",
                                u"Only a removable memory card can be formatted."};

// The frames and fixed texts of the dialog, in the order they are drawn.
struct StaticItem
{
    bool group;
    Text text;
    int x, y, w, h;
};

// BuildControls places group boxes through Du and labels through TextRect with these coordinates.
const StaticItem kStatics[] = {
    {true, {u"블랙박스 환경 설정", u"Camera settings"}, 5, 6, 375, 349},
    {true, {u"드라이브 선택", u"Drive"}, 12, 17, 177, 48},
    {false,
     {u"설정파일을 저장 할 드라이브를 설정합니다.", u"The card to keep the settings on."},
     24,
     33,
     156,
     8},
    {false, {u"드라이브", u"Drive"}, 22, 51, 38, 9},
    {true, {u"충격 감도 설정", u"Shock sensitivity"}, 12, 69, 177, 42},
    {false,
     {u"G-Sensor의 충격량을 설정합니다.", u"How hard a knock starts an event."},
     23,
     79,
     138,
     11},
    {false, {u"X축, Y축, Z축", u"X-axis, Y-axis, Z-axis"}, 23, 95, 75, 12},
    {true, {u"블랙박스 시간 설정", u"Camera clock"}, 11, 115, 178, 69},
    {false, {u"날짜", u"Date"}, 23, 148, 30, 8},
    {false, {u"시간", u"Time"}, 23, 169, 30, 8},
    {true, {u"시큐리티 LED 설정", u"Security LED"}, 11, 191, 177, 42},
    {false, {u"전방 LED를 설정합니다.", u"The LED at the front."}, 18, 204, 150, 8},
    {false, {u"전방 LED", u"Front LED"}, 21, 217, 70, 8},
    {true, {u"배터리 차단", u"Battery cut-off"}, 198, 17, 177, 47},
    {false, {u"주차 모드에서만 동작합니다.", u"Only in parking mode."}, 205, 33, 160, 8},
    {false, {u"배터리 차단 시간", u"Cut off after"}, 210, 50, 72, 8},
    {true, {u"차량배터리 방전차단", u"Battery discharge protection"}, 198, 70, 177, 67},
    {false,
     {u"차량의 배터리 방전 차단을 설정합니다.", u"Guards the vehicle's battery."},
     206,
     86,
     160,
     8},
    {false, {u"차단전압", u"Cut-off voltage"}, 285, 104, 80, 8},
    {true, {u"오디오 설정", u"Audio"}, 197, 142, 177, 41},
    {false, {u"오디오 상태", u"Sound"}, 207, 155, 70, 8},
    {false, {u"음량 조절", u"Speaker volume"}, 207, 170, 75, 8},
    {true, {u"온도 전원 차단 설정", u"High temperature cut-off"}, 197, 191, 177, 42},
    {false,
     {u"외부 온도가 70도 이상일때 전원을 차단합니다.", u"Power off above 70 °C outside."},
     205,
     204,
     165,
     8},
    {false, {u"온도 차단 (도)", u"Temperature cut-off"}, 205, 217, 80, 8},
    {true, {u"SD 할당", u"Card allocation"}, 11, 238, 363, 112},
    {false,
     {u"SD 할당 방식을 설정합니다.", u"How the card is shared between the recordings."},
     21,
     252,
     250,
     8},
    {true, {u"블랙박스 뷰어 환경 설정", u"Viewer settings"}, 5, 360, 376, 73},
    {true, {u"저장 폴더 위치 설정", u"Capture folder"}, 14, 373, 177, 56},
    {true, {u"영상 간격 설정", u"Skip step"}, 197, 373, 178, 56},
    {false,
     {u"캡쳐 이미지 저장 폴더를 설정합니다.", u"Where captured pictures are saved."},
     23,
     385,
     160,
     8},
    {false, {u"폴더", u"Folder"}, 23, 409, 25, 8},
};

const Text kStepText{u"  영상을 재생중 앞으로, 뒤로 감기 버튼 선택 시 이동 간격을 설정합니다.",
                     u"Seconds skipped by forward and rewind while playing."};

// Five entries; the combo handler stores index i as shockLevel i + 1.
QStringList ShockTexts()
{
    return Tr({{u"아주둔감", u"Very low"},
               {u"둔감", u"Low"},
               {u"보통", u"Normal"},
               {u"민감", u"High"},
               {u"아주민감", u"Very high"}});
}

// Five entries whose index is stored as speakerVolume unchanged.
QStringList VolumeTexts()
{
    return Tr({{u"무음", u"Mute"},
               {u"작게", u"Low"},
               {u"보통", u"Normal"},
               {u"크게", u"Loud"},
               {u"아주크게", u"Very loud"}});
}

// Six entries, indices 0 to 5, stored as powerOffTimer.
QStringList TimerTexts()
{
    return Tr({{u"Off", u"Off"},
               {u"6시간", u"6 hours"},
               {u"12시간", u"12 hours"},
               {u"24시간", u"24 hours"},
               {u"48시간", u"48 hours"},
               {u"60시간", u"60 hours"}});
}

QStringList LegendWords()
{
    return Tr({{u"상시", u"Normal"},
               {u"이벤트", u"Event"},
               {u"동작", u"Motion"},
               {u"캠코더", u"Camcorder"},
               {u"기타", u"Etc"}});
}

// Both lists have five entries with Off at index 0, so cutOffVoltage keeps its meaning by index
// when the battery type switches.
QStringList Voltages(bool truck)
{
    if (truck) {
        return {QStringLiteral("Off"), QStringLiteral("23.6V"), QStringLiteral("23.8V"),
                QStringLiteral("24V"), QStringLiteral("24.2V")};
    }
    return {QStringLiteral("Off"), QStringLiteral("11.6V"), QStringLiteral("11.8V"),
            QStringLiteral("12V"), QStringLiteral("12.2V")};
}

// The dark look of the panes, for the standard controls of the dialog.
const char* const kStyleSheet = R"(
QDialog { background: rgb(51, 51, 51); }
QLabel, QCheckBox, QRadioButton { color: rgb(200, 200, 200); background: transparent; }
QGroupBox { color: rgb(200, 200, 200); border: 1px solid rgb(96, 96, 96); border-radius: 3px;
            margin-top: 7px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QComboBox, QLineEdit, QDateEdit, QTimeEdit {
    color: rgb(200, 200, 200); background: rgb(39, 38, 40); border: 1px solid rgb(96, 96, 96);
    border-radius: 2px; padding: 0 4px; selection-background-color: rgb(255, 165, 0);
    selection-color: rgb(20, 20, 20); }
QComboBox:disabled, QDateEdit:disabled, QTimeEdit:disabled, QLineEdit:disabled,
QLabel:disabled, QCheckBox:disabled, QPushButton:disabled { color: rgb(110, 110, 110); }
QComboBox QAbstractItemView { color: rgb(200, 200, 200); background: rgb(60, 60, 60);
    selection-background-color: rgb(255, 165, 0); selection-color: rgb(20, 20, 20); }
QPushButton { color: rgb(200, 200, 200); background: rgb(70, 70, 72);
    border: 1px solid rgb(110, 110, 110); border-radius: 3px; padding: 0 6px; }
QPushButton:hover { border-color: rgb(255, 165, 0); }
QPushButton:pressed, QPushButton:default:pressed { background: rgb(255, 165, 0); color: rgb(20, 20, 20); }
QPushButton:default { border-color: rgb(255, 165, 0); }
QCheckBox::indicator, QRadioButton::indicator { width: 11px; height: 11px;
    border: 1px solid rgb(140, 140, 140); background: rgb(39, 38, 40); }
QRadioButton::indicator { border-radius: 6px; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked {
    background: rgb(255, 165, 0); border-color: rgb(255, 165, 0); }
QCheckBox::indicator:disabled { border-color: rgb(90, 90, 90); }
QProgressDialog { background: rgb(51, 51, 51); }
)";

// A nonzero id tags the widget with its control id and names the object after the number;
// decorative items pass 0 and stay untagged.
template <class W> W* Place(W* widget, int controlId, const QRect& rect)
{
    widget->setGeometry(rect);
    if (controlId != 0) {
        SetControlId(widget, controlId);
        widget->setObjectName(QString::number(controlId));
    }
    return widget;
}

// The warning is titled with the product row of the string table.
void ShowFileFailure(QWidget* parent, const Text& text, const CardFileResult& failure)
{
    // A link on the card was neither read nor written through: the user is told so, not
    // given a system error.
    QMessageBox::warning(parent, StringTable::Text(kProductRow),
                         failure.link ? StringTable::Text(rows::kCardFileIsLink).arg(failure.path)
                                      : Tr(text).arg(failure.path, failure.reason));
}

bool IsListed(const DriveInfo& drive)
{
    // The system's own disks ("/", "/usr", "/boot", "/home" on them ...) are never a card:
    // saving there would write setting/setup.cfg onto the system disk. A card is removable
    // media, or what the desktop mounted for the user (a card in a built-in reader is a
    // "fixed" disk to the kernel); other mounts (/mnt, /srv, network shares, the system's
    // tmpfs folders) are reached through "Choose a folder" when the user means them.
    if (drive.systemDisk) {
        return false;
    }
    return drive.type == DriveType::Removable ||
           (drive.desktopMount && drive.type != DriveType::Optical);
}

} // namespace

// Keeps the caller's record pointer and a copy of the options, which the dialog's controls then
// edit.
CSetupDlg::CSetupDlg(CSetupDataEx* setupData, ViewerOptions options, QWidget* parent)
    : QDialog(parent), setupData_(setupData), options_(std::move(options))
{}

// A record that is not a CKelSetupData is replaced by a dialog-owned fallback, so working_ points
// at a record from the start.
CKelOptionDlg::CKelOptionDlg(CSetupDataEx* setupData, const ViewerOptions& options,
                             VolumeService& volumes, QWidget* parent)
    : CSetupDlg(setupData, options, parent), volumes_(volumes),
      working_(dynamic_cast<CKelSetupData*>(setupData))
{
    if (working_ == nullptr) {
        fallbackRecord_ = std::make_unique<CKelSetupData>();
        working_ = fallbackRecord_.get();
    }
    setWindowTitle(Tr(kCaption));
    setFont(skin::ControlFont(12));
    setStyleSheet(QString::fromLatin1(kStyleSheet));
    setFixedSize(Du(0, 0, 386, 456).size());
    BuildControls();

    FillDriveList();
    driveList_->setCurrentIndex(-1); // no drive chosen yet
    shockLevel_->addItems(ShockTexts());
    speakerVolume_->addItems(VolumeTexts());
    powerOffTimer_->addItems(TimerTexts());
    FillVoltages(false);
    // Before a drive is chosen the fields show a new card's settings, not empty lists.
    {
        CKelSetupData fresh;
        // working_ points at a default record only while ShowValues runs and is restored right
        // after, so the caller's record is not what the fields show.
        CKelSetupData* const kept = working_;
        working_ = &fresh;
        ShowValues();
        working_ = kept;
    }
    // The clock fields stay greyed until Apply is checked; the applyClock_ handler enables them.
    date_->setEnabled(false);
    time_->setEnabled(false);
    const QSignalBlocker blocker(playValue_); // the range must not clamp the options' step
    playValue_->SetRange(1, 10);
    playValue_->SetPos(options_.playValue);
    playValueText_->setText(QString::number(options_.playValue));
    saveDirectory_->setText(options_.saveDirectory);
    // Format waits for a card; UpdateFormatButton decides once one is chosen.
    format_->setEnabled(false);
    format_->setToolTip(Tr(kFormatNeedsCard));
}

CKelOptionDlg::~CKelOptionDlg() = default;

// Creates every control and wires its signals; the constructor fills and sets these members right
// after, so this must run first.
void CKelOptionDlg::BuildControls()
{
    for (const StaticItem& item : kStatics) {
        if (item.group) {
            Place(new QGroupBox(Tr(item.text), this), 0, Du(item.x, item.y, item.w, item.h));
        } else {
            Place(new QLabel(Tr(item.text), this), 0, TextRect(item.x, item.y, item.w, item.h));
        }
    }
    auto* stepText = Place(new QLabel(Tr(kStepText), this), 0, Du(204, 382, 168, 20));
    stepText->setWordWrap(true);

    driveList_ = Place(new QComboBox(this), id::kDriveList, Du(62, 48, 84, 13));
    format_ =
        Place(new QPushButton(Tr({u"포맷", u"Format"}), this), id::kFormat, Du(150, 47, 35, 15));
    shockLevel_ = Place(new QComboBox(this), id::kShockLevel, Du(98, 92, 88, 14));

    applyClock_ = Place(new QCheckBox(Tr({u"적용", u"Apply"}), this), id::kApplyClock,
                        TextRect(21, 128, 60, 10));
    date_ = Place(new QDateEdit(QDate::currentDate(), this), id::kDate, Du(55, 146, 130, 15));
    date_->setDisplayFormat(QStringLiteral("yy/MM/dd"));
    time_ = Place(new QTimeEdit(QTime::currentTime(), this), id::kTime, Du(55, 164, 130, 15));
    time_->setDisplayFormat(QStringLiteral("HH:mm:ss"));

    securityLed_ = Place(new QCheckBox(Tr({u"설정", u"On"}), this), id::kSecurityLed,
                         TextRect(98, 217, 40, 10));
    powerOffTimer_ = Place(new QComboBox(this), id::kPowerOffTimer, Du(284, 47, 86, 14));
    car_ = Place(new QRadioButton(Tr({u"승용차 (12V)", u"Car (12V)"}), this), id::kCar,
                 TextRect(208, 103, 70, 10));
    truck_ = Place(new QRadioButton(Tr({u"트    럭 (24V)", u"Truck (24V)"}), this), id::kTruck,
                   TextRect(208, 119, 70, 10));
    cutOffVoltage_ = Place(new QComboBox(this), id::kCutOffVoltage, Du(284, 116, 85, 14));
    voiceRecord_ = Place(new QCheckBox(Tr({u"음성 녹음", u"Record voice"}), this), id::kVoiceRecord,
                         TextRect(285, 152, 89, 13));
    speakerVolume_ = Place(new QComboBox(this), id::kSpeakerVolume, Du(285, 167, 85, 14));
    highTempCutOff_ = Place(new QCheckBox(Tr({u"설정", u"On"}), this), id::kHighTempCutOff,
                            TextRect(288, 217, 40, 10));

    const int allocationIds[] = {id::kAllocationDefault, id::kAllocationA, id::kAllocationB,
                                 id::kAllocationC};
    const Text allocationTexts[] = {{u"기본값", u"Default"},
                                    {u"A-Type", u"A-Type"},
                                    {u"B-Type", u"B-Type"},
                                    {u"C-Type", u"C-Type"}};
    for (int i = 0; i < 4; ++i) {
        // Rows are 16 units apart from y 267; each bar is a fixed 280 by 21 pixels at the row's
        // scaled left edge, one unit above the box.
        const int y = 267 + 16 * i;
        allocation_ << Place(new QCheckBox(Tr(allocationTexts[i]), this), allocationIds[i],
                             TextRect(31, y, 60, 8));
        auto* bar =
            Place(new CPicture(this), 0, QRect(Du(95, y - 1, 0, 0).topLeft(), QSize(280, 21)));
        bar->SetBitmap(kAllocationBitmaps[i]);
    }
    auto* legend = Place(new CPicture(this), 0, QRect(Du(95, 331, 0, 0).topLeft(), QSize(280, 21)));
    legend->ShowAllocationLegend(LegendWords());

    saveDirectory_ = Place(new QLineEdit(this), id::kSaveDirectory, Du(49, 407, 99, 13));
    saveDirectory_->setReadOnly(true);
    auto* change = Place(new QPushButton(Tr({u"변경", u"Change"}), this), id::kChangeDirectory,
                         Du(150, 406, 36, 14));
    playValueText_ = Place(new QLineEdit(this), id::kPlayValueText, Du(205, 407, 17, 13));
    playValueText_->setReadOnly(true);
    playValueText_->setAlignment(Qt::AlignCenter);
    playValue_ = Place(new CMySliderControl(this), id::kPlayValue, Du(224, 404, 146, 16));
    playValue_->setOrientation(Qt::Horizontal);

    auto* defaults = Place(new QPushButton(Tr({u"기본값", u"Default"}), this), id::kDefaults,
                           Du(229, 438, 49, 14));
    auto* save =
        Place(new QPushButton(Tr({u"저장", u"Save"}), this), id::kSave, Du(279, 438, 50, 14));
    save->setDefault(true);
    auto* cancel =
        Place(new QPushButton(Tr({u"취소", u"Cancel"}), this), id::kCancel, Du(330, 438, 50, 14));

    connect(driveList_, &QComboBox::currentIndexChanged, this, &CKelOptionDlg::OnDriveChanged);
    connect(format_, &QPushButton::clicked, this, &CKelOptionDlg::OnFormat);
    connect(shockLevel_, &QComboBox::currentIndexChanged, this,
            [this](int item) { working_->shockLevel = item >= 0 && item <= 4 ? item + 1 : 4; });
    connect(speakerVolume_, &QComboBox::currentIndexChanged, this,
            [this](int item) { working_->speakerVolume = item >= 0 && item <= 4 ? item : 3; });
    connect(powerOffTimer_, &QComboBox::currentIndexChanged, this,
            [this](int item) { working_->powerOffTimer = item >= 0 && item <= 5 ? item : 1; });
    connect(cutOffVoltage_, &QComboBox::currentIndexChanged, this,
            [this](int item) { working_->cutOffVoltage = item >= 0 && item <= 4 ? item : 2; });
    connect(car_, &QRadioButton::clicked, this, [this] { OnBattery(false); });
    connect(truck_, &QRadioButton::clicked, this, [this] { OnBattery(true); });
    for (QCheckBox* box : allocation_) {
        // The boxes act as one exclusive choice: a click checks the clicked box and clears the
        // others, and clicking a checked box checks it again, so one always stays checked.
        connect(box, &QCheckBox::clicked, this, [this, box] { CheckAllocation(box); });
    }
    connect(applyClock_, &QCheckBox::toggled, this, [this](bool on) {
        date_->setEnabled(on);
        time_->setEnabled(on);
    });
    connect(playValue_, &QSlider::valueChanged, this, [this](int position) {
        playValueText_->setText(QString::number(position));
        // Positions outside 1 to 10 store 5.
        options_.playValue = position >= 1 && position <= 10 ? position : 5;
    });
    connect(change, &QPushButton::clicked, this, &CKelOptionDlg::OnChooseFolder);
    connect(defaults, &QPushButton::clicked, this, &CKelOptionDlg::OnDefaults);
    connect(save, &QPushButton::clicked, this, &CKelOptionDlg::OnSave);
    connect(cancel, &QPushButton::clicked, this, &CKelOptionDlg::reject);
}

void CKelOptionDlg::FillDriveList()
{
    // Blocked so that clearing and refilling the list does not call OnDriveChanged with passing
    // indices.
    const QSignalBlocker blocker(driveList_);
    driveList_->clear();
    drives_.clear();
    for (const DriveInfo& drive : volumes_.Drives()) {
        if (IsListed(drive)) {
            drives_ << drive;
        }
    }
    // A picked folder is listed after the drives, and only when no listed drive has the same mount
    // point, so a folder that is also a mounted card appears once.
    for (const DriveInfo& folder : std::as_const(pickedFolders_)) {
        if (std::none_of(drives_.begin(), drives_.end(),
                         [&](const DriveInfo& d) { return d.mountPoint == folder.mountPoint; })) {
            drives_ << folder;
        }
    }
    for (const DriveInfo& drive : std::as_const(drives_)) {
        driveList_->addItem(drive.ListText());
    }
    // The last entry is no drive: it asks for a folder (a card mounted elsewhere, a copy).
    driveList_->addItem(Tr(kChooseCardFolder));
}

void CKelOptionDlg::OnChooseCardFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, StringTable::Text(kSelectFolderRow), QString(), QFileDialog::ShowDirsOnly);
    // Compared as QDir objects rather than as text, so an existing entry is found even when its
    // path is spelled differently.
    const auto listed = std::find_if(drives_.begin(), drives_.end(), [&](const DriveInfo& d) {
        return QDir(d.mountPoint) == QDir(folder);
    });
    // The index of the listed entry when one matched; the branches below replace it when none did
    // or when the dialog was cancelled.
    int index = static_cast<int>(listed - drives_.begin());
    if (folder.isEmpty()) {
        index = shownDrive_; // cancelled: back to what was chosen before
    } else if (listed == drives_.end()) {
        DriveInfo picked;
        picked.label = QDir(folder).dirName();
        picked.mountPoint = folder;
        pickedFolders_ << picked;
        FillDriveList();
        // The new folder was not listed, so FillDriveList appends it after the drives, as the last
        // real entry.
        index = static_cast<int>(drives_.size()) - 1;
        // The refill may have moved the entry of the card shown (a drive came or went).
        shownDrive_ = -1;
        // Finds the shown card again by the folder of its loaded record; stays −1 when no record
        // is loaded or its folder is no longer listed.
        for (int i = 0; ownRecord_ != nullptr && i < drives_.size(); ++i) {
            if (drives_[i].mountPoint == ownRecord_->folder) {
                shownDrive_ = i;
            }
        }
    }
    // Set without the list's signal and loaded here: after the refill the list may already
    // stand on the new entry (a list that held only "Choose a folder..."), and no change
    // would be signalled.
    {
        const QSignalBlocker blocker(driveList_);
        driveList_->setCurrentIndex(index);
    }
    // Reloads only when the entry differs from the one shown, so cancelling or re-picking the
    // shown card keeps its unsaved edits.
    if (index >= 0 && index != shownDrive_) {
        LoadDrive(index); // reads the folder's settings
    } else {
        UpdateFormatButton();
    }
}

void CKelOptionDlg::FillVoltages(bool truck)
{
    const QSignalBlocker blocker(cutOffVoltage_);
    cutOffVoltage_->clear();
    cutOffVoltage_->addItems(Voltages(truck));
}

void CKelOptionDlg::OnDriveChanged(int index)
{
    // The index one past the drives is the "Choose a folder..." entry added last by FillDriveList.
    if (index == drives_.size()) {
        // Left for the event loop: the list's own popup is still closing.
        QTimer::singleShot(0, this, &CKelOptionDlg::OnChooseCardFolder);
        return;
    }
    if (index < 0 || index >= drives_.size()) {
        return;
    }
    LoadDrive(index);
}

void CKelOptionDlg::LoadDrive(int index)
{
    // Each load makes a fresh record for the drive and makes it the working one, so edits made to
    // the card shown before are dropped.
    shownDrive_ = index;
    // The drive's mount point as the volume service gave it: a label may hold parentheses,
    // so the list's text is not parsed for it.
    auto record = std::make_unique<CKelSetupData>();
    record->folder = drives_[index].mountPoint;
    ownRecord_ = std::move(record);
    working_ = ownRecord_.get();
    // On a read failure the user is warned, and the fields still show the new record's values.
    if (!working_->ReadSetup()) {
        ShowFileFailure(this, kReadFailed, working_->LastFailure());
    }
    ShowValues();
    UpdateFormatButton();
}

void CKelOptionDlg::UpdateFormatButton()
{
    // Goes by the list's current entry, not shownDrive_, so it follows a selection made with the
    // list's signals blocked.
    const int index = driveList_->currentIndex();
    if (index < 0 || index >= drives_.size()) {
        format_->setEnabled(false);
        format_->setToolTip(Tr(kFormatNeedsCard));
        return;
    }
    const DriveInfo& drive = drives_[index];
    // Removable cards only, never the system's own disks; a network volume leaves the
    // button as it was. A greyed button says why.
    if (drive.type == DriveType::Removable && !drive.systemDisk) {
        format_->setEnabled(true);
    } else if (drive.type != DriveType::Network || drive.systemDisk) {
        format_->setEnabled(false);
    }
    format_->setToolTip(format_->isEnabled() ? QString() : Tr(kFormatOnlyRemovable));
}

void CKelOptionDlg::ShowValues()
{
    // Combos and the slider are set with their signals blocked so their handlers do not write
    // back; the check boxes and radio buttons are set directly, since their handlers listen to
    // clicks only.
    const QSignalBlocker blockSlider(playValue_);
    playValueText_->setText(QString::number(options_.playValue));
    playValue_->SetPos(options_.playValue);
    saveDirectory_->setText(options_.saveDirectory);
    {
        const QSignalBlocker a(shockLevel_);
        const QSignalBlocker b(speakerVolume_);
        const QSignalBlocker c(powerOffTimer_);
        // shockLevel is stored as 1 to 5, so the combo index is one less.
        shockLevel_->setCurrentIndex(working_->shockLevel - 1);
        speakerVolume_->setCurrentIndex(working_->speakerVolume);
        powerOffTimer_->setCurrentIndex(working_->powerOffTimer);
    }
    voiceRecord_->setChecked(working_->voiceRecord != 0);
    const bool truck = working_->truckBattery != 0;
    (truck ? truck_ : car_)->setChecked(true);
    // The voltage list is refilled for the battery type before its index is set.
    FillVoltages(truck);
    {
        const QSignalBlocker blocker(cutOffVoltage_);
        cutOffVoltage_->setCurrentIndex(working_->cutOffVoltage);
    }
    highTempCutOff_->setChecked(working_->highTempCutOff != 0);
    securityLed_->setChecked(working_->securityLed != 0);
    // Any value other than 1 to 3 checks the Default box.
    const int scheme =
        working_->sdAllocation >= 1 && working_->sdAllocation <= 3 ? working_->sdAllocation : 0;
    for (int i = 0; i < allocation_.size(); ++i) {
        allocation_[i]->setChecked(i == scheme);
    }
}

void CKelOptionDlg::OnBattery(bool truck)
{
    // Switching the battery type keeps the stored voltage index and shows it in the other list.
    FillVoltages(truck);
    {
        const QSignalBlocker blocker(cutOffVoltage_);
        cutOffVoltage_->setCurrentIndex(working_->cutOffVoltage);
    }
    working_->truckBattery = truck ? 1 : 0;
}

void CKelOptionDlg::CheckAllocation(QCheckBox* clicked)
{
    for (QCheckBox* box : allocation_) {
        box->setChecked(box == clicked);
    }
}

void CKelOptionDlg::OnFormat()
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, StringTable::Text(kProductRow), StringTable::Text(kAskFormatRow),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    // The entry is read after the question closes, and the drive is copied, so the job holds its
    // own DriveInfo.
    const int index = driveList_->currentIndex();
    if (answer != QMessageBox::Ok || index < 0 || index >= drives_.size()) {
        return;
    }
    const DriveInfo drive = drives_[index];

    // Formatting takes a while: it runs as a job while the dialog stays up, its controls
    // disabled, under a busy indicator; the result comes back queued.
    auto* busy = new QProgressDialog(Tr(kFormatting), QString(), 0, 0, this);
    busy->setWindowTitle(StringTable::Text(kProductRow));
    busy->setWindowModality(Qt::WindowModal);
    busy->setMinimumDuration(0);
    busy->show();
    setEnabled(false);
    // The job gets the volume service by pointer and the drive by value; its finish handler gets
    // the list index and the busy dialog.
    formatJobs_.Start(
        this,
        [volumes = &volumes_, drive](const JobControl& /*control*/) {
            return volumes->Format(drive, kCardLabel.toString());
        },
        [this, busy, index](const VolumeResult& result) { OnFormatted(result, index, busy); });
}

void CKelOptionDlg::OnFormatted(const VolumeResult& result, int index, QProgressDialog* busy)
{
    // The busy dialog is deleted here, on the queued result, and the dialog is enabled again
    // before any message box.
    delete busy;
    setEnabled(true);
    if (!result.ok) {
        QMessageBox::warning(this, StringTable::Text(kProductRow),
                             Tr(kFormatFailed).arg(result.reason));
    }
    // The list again, the same entry chosen; the record keeps its values and follows the
    // card to its new mount point.
    FillDriveList();
    // The entry is chosen again only if the refilled list is still long enough for it.
    if (index < drives_.size()) {
        const QSignalBlocker blocker(driveList_);
        driveList_->setCurrentIndex(index);
        working_->folder = drives_[index].mountPoint;
    }
    UpdateFormatButton();
    // Emitted on failure too, carrying the result's ok flag.
    emit formatFinished(result.ok);
}

void CKelOptionDlg::OnChooseFolder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, StringTable::Text(kSelectFolderRow),
                                          options_.saveDirectory, QFileDialog::ShowDirsOnly);
    // A cancelled folder dialog returns an empty path and leaves the capture folder as it was.
    if (!folder.isEmpty()) {
        saveDirectory_->setText(folder);
        options_.saveDirectory = folder;
    }
}

void CKelOptionDlg::OnDefaults()
{
    // The card's folder is kept so the reset record still points at the chosen card; the viewer
    // options are reset as well.
    const QString folder = working_->folder;
    CKelSetupData fresh;
    fresh.folder = folder;
    *working_ = fresh;
    options_ = ViewerOptions();
    ShowValues();
}

void CKelOptionDlg::OnSave()
{
    // Only the card of a chosen drive is ever written: without one there is nowhere to save.
    if (ownRecord_ == nullptr || working_ != ownRecord_.get() || driveList_->currentIndex() < 0 ||
        driveList_->currentText().isEmpty()) {
        QMessageBox::information(this, StringTable::Text(kProductRow),
                                 StringTable::Text(kChooseDriveRow));
        return;
    }
    // These boxes have no change handlers, so their states enter the record only here, at save
    // time.
    working_->voiceRecord = voiceRecord_->checkState() != Qt::Unchecked ? 1 : 0;
    working_->highTempCutOff = highTempCutOff_->isChecked() ? 1 : 0;
    working_->securityLed = securityLed_->isChecked() ? 1 : 0;
    // The first checked of A, B and C gives 1, 2 or 3; otherwise 0 for Default.
    working_->sdAllocation = allocation_[1]->isChecked()   ? 1
                             : allocation_[2]->isChecked() ? 2
                             : allocation_[3]->isChecked() ? 3
                                                           : 0;
    // The clock file is written to the card at once from the edits' display texts; a failed write
    // keeps the dialog open, and the setup file is not written.
    if (applyClock_->isChecked()) {
        working_->clockTime = time_->text();
        working_->clockDate = date_->text();
        const CardFileResult written =
            WriteCardFile(working_->folder, working_->timeFileName, working_->MakeTimeText());
        if (!written) {
            ShowFileFailure(this, kWriteFailed, written);
            return;
        }
    }
    // setupData_ now points at the dialog-owned record, which TakeWorkingRecord later hands over.
    setupData_ = working_;
    accept();
}

std::unique_ptr<CKelSetupData> CKelOptionDlg::TakeWorkingRecord()
{
    // Hands the record over only when a drive was loaded and its record is the working one; both
    // pointers are cleared so the dialog no longer uses it.
    if (ownRecord_ != nullptr && working_ == ownRecord_.get()) {
        working_ = nullptr;
        setupData_ = nullptr;
        return std::move(ownRecord_);
    }
    return nullptr;
}

bool RunCameraSettings(QWidget* parent, ViewerOptions& options, VolumeService* volumes)
{
    // A system volume service is created and owned here only when the caller gives none.
    std::unique_ptr<VolumeService> systemVolumes;
    if (volumes == nullptr) {
        systemVolumes = CreateSystemVolumeService();
        volumes = systemVolumes.get();
    }
    // No card yet: nothing is read until the user chooses one in the dialog (a new record has
    // no folder, so it is never the working folder's).
    auto current = std::make_unique<CKelSetupData>();
    CKelOptionDlg dialog(current.get(), options, *volumes, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return true; // cancelled: nothing written, the options come back as they were
    }
    if (std::unique_ptr<CKelSetupData> chosen = dialog.TakeWorkingRecord()) {
        current = std::move(chosen);
    }
    // The setup file is written after the dialog closes; on failure the user is warned and the
    // caller's options are left unchanged.
    if (!current->WriteSetup()) {
        ShowFileFailure(parent, kWriteFailed, current->LastFailure());
        return false;
    }
    // The edited options reach the caller only after a successful write.
    options = dialog.Options();
    return true;
}

} // namespace velorina
