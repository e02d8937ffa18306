#include "app/main_window.h"

#include "app/about_box.h"
#include "app/accessible_names.h"
#include "app/clip_dialog.h"
#include "app/commands.h"
#include "app/incident_report.h"
#include "app/item_picker.h"
#include "app/loading_dialog.h"
#include "base/log.h"
#include "base/string_table.h"
#include "base/ui_thread.h"
#include "catalogue/recording_scan.h"
#include "controls/bitmap_button.h"
#include "controls/button_style.h"
#include "controls/control_ids.h"
#include "controls/pane_splitter.h"
#include "controls/resource_manager.h"
#include "evidence/clip_job.h"
#include "evidence/still.h"
#include "evidence/stream_copy.h"
#include "list/video_list_control.h"
#include "playback/channel_playback.h"
#include "playback/channel_view.h"
#include "playback/player_pane.h"
#include "settings_dialog/setup_dialog.h"
#include "telemetry/gsensor_pane.h"
#include "telemetry/map_control.h"
#include "telemetry/map_page.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velorina {

namespace {

namespace mw = ids::main_window;

constexpr int kWindowIcon = 245;
constexpr int kCaptionBitmap = 108;
constexpr int kLogoBitmap = 153;
constexpr int kMinimiseBitmaps[] = {337, 338};
constexpr int kMaximiseBitmaps[] = {334, 335};
constexpr int kCloseBitmaps[] = {331, 332};
constexpr int kOpenIcons[] = {194, 195, 196};
constexpr int kSettingsIcons[] = {197, 198, 199};
constexpr int kVideoMaximiseIcons[] = {191, 192, 193};
constexpr int kAboutIcons[] = {188, 189, 190};
constexpr int kImageCaptureIcons[] = {1410, 1411, 1412};
constexpr int kVideoCaptureIcons[] = {1413, 1414, 1415};
constexpr int kPrintIcons[] = {1416, 1417, 1418};

// String-table rows of the window.
constexpr int kAboutTip = 222;
constexpr int kImageCaptureTip = 237;
constexpr int kVideoCaptureTip = 238;
constexpr int kSettingsTip = 239;
constexpr int kPrintTip = 240;
constexpr int kOpenTip = 241;
constexpr int kVideoMaximiseTip = 242;
constexpr int kCouldNotFindFile = 292;
constexpr int kMaximiseTip = 304;
constexpr int kMinimiseTip = 305;
constexpr int kCloseTip = 306;
constexpr int kVideoFlipTip = 319;
constexpr int kProductName = 1306;
constexpr int kStillsSaved = 1403;
constexpr int kOpenFolder = 1404;
constexpr int kStillsFailed = 1405;
constexpr int kReportFailed = 1430;

const QColor kMarginColour(39, 38, 40);
const QColor kPaneColour(51, 51, 51);
const char* const kClassName = "CVedorEraRoruduNewDlg";
// The recent list's submenu, beside the camera maker's lines.
const char* const kRecentEnglish = "Recent";
const char* const kRecentKorean = "최근 항목";
// Playback stopped on a card that no longer answers reads.
const char* const kCardUnreadableEnglish =
    "The card cannot be read (%1).\nPlayback has stopped. Check the card and its reader, then "
    "open the card again.";
const char* const kCardUnreadableKorean =
    "카드를 읽을 수 없습니다 (%1).\n재생을 멈췄습니다. 카드와 리더기를 확인한 뒤 카드를 다시 "
    "여십시오.";

QString InLanguage(const char* english, const char* korean)
{
    return QString::fromUtf8(StringTable::CurrentLanguage() == Language::Korean ? korean : english);
}

QSettings PlaceFile()
{
    return QSettings(CVedorEraRoruduNewDlg::PlaceFilePath(), QSettings::IniFormat);
}

// Process-wide, as the window's maximise button leaves it.
std::atomic<bool> gMainWindowMaximised{false};

void Log(const QString& message, const char* functionName)
{
    Logger::Instance().Log(message, QString::fromLatin1(kClassName),
                           QString::fromLatin1(functionName), LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
}

// An empty skinned place for a pane that does not exist yet.
QWidget* MakeEmptyPane(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, kPaneColour);
    pane->setPalette(palette);
    return pane;
}

} // namespace

// ---- CVedorEraRoruduNewDlg ----------------------------------------------------------------

CVedorEraRoruduNewDlg::CVedorEraRoruduNewDlg(MessageBus& bus, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), bus_(bus), engine_(bus)
{
    // The list installed: the rest of its metadata is read behind playback.
    connect(&engine_, &PlaybackEngine::filesLoaded, this,
            &CVedorEraRoruduNewDlg::StartMetadataPass);
    // A recording gone from the card: nothing else plays until the user has read the box.
    engine_.SetHoldOnFileNotFound(true);
    connect(&engine_, &PlaybackEngine::fileNotFound, this, &CVedorEraRoruduNewDlg::ShowNotFoundBox);
    connect(&engine_, &PlaybackEngine::cardUnreadable, this,
            &CVedorEraRoruduNewDlg::ShowCardUnreadableBox);
    setWindowIcon(ResourceManager::Instance().GetIcon(kWindowIcon));
    setAcceptDrops(true);
    setMouseTracking(true);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    GPSMapControl::PrepareHostWindow(this);
}

CVedorEraRoruduNewDlg::~CVedorEraRoruduNewDlg()
{
    scan_.reset();
    StopMetadataPass();
    // Panes in the reverse order of their making, before the engine they follow goes.
    delete list_;
    delete map_;
    delete gsensor_;
    delete player_;
    delete mapArea_;
    delete listArea_;
}

QWidget* CVedorEraRoruduNewDlg::MapArea() const
{
    return map_ != nullptr ? static_cast<QWidget*>(map_) : mapArea_;
}

QWidget* CVedorEraRoruduNewDlg::ListArea() const
{
    return list_ != nullptr ? static_cast<QWidget*>(list_) : listArea_;
}

void CVedorEraRoruduNewDlg::OnInitDialog()
{
    setWindowTitle(QStringLiteral("Velorina Player"));

    // SAVE_DIRECTORY defaults to the Documents folder (the option record's default).
    options_ = ViewerOptions::Load();
    firstChannelFlip_.store(options_.ch1Flip);

    setGeometry(0, 0, kMinimumWidth, kMinimumHeight);

    Logger& logger = Logger::Instance();
    logger.SetEnabled(options_.useLog);
    logger.SetType(options_.logType);
    logger.SetLevel(options_.logLevel);
    const QPointer<CVedorEraRoruduNewDlg> self(this);
    logger.SetOpenFailureHandler([self](const QString& text) {
        if (!self.isNull()) {
            PostToUiThread(self, [self, text] {
                auto* box =
                    new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, self);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            });
        }
    });
    logger.LogStartupLines();

    ResourceManager& resources = ResourceManager::Instance();
    captionBackground_ = resources.GetBitmap(kCaptionBitmap);
    CreateToolbar();

    // The panes' places; the panes come once the window is on screen (CreatePanes).
    mapArea_ = MakeEmptyPane(this);
    listArea_ = MakeEmptyPane(this);
    // The bar between the player and the map and list column: dragged, it widens the column.
    splitter_ = new PaneSplitter(this);
    connect(splitter_, &PaneSplitter::dragged, this, [this](int left) {
        sideWidth_ = FitSideWidth(width() - 10 - left, 0, width());
        Layout();
    });
    Layout();

    engine_.SetFilter(TYPE_ALL);
    bus_.FlushQueue();
    InstallAccelerators();
    NameControls(this);
    initialised_ = true;
}

void CVedorEraRoruduNewDlg::CreatePanes()
{
    if (panesCreated_) {
        return;
    }
    panesCreated_ = true;
    // Player pane (with its channel panes) first, then the G-sensor pane it shows under the
    // video, then map, then list.
    player_ = new CVideoPlayerPane(engine_, this, [this] { return firstChannelFlip_.load(); });
    gsensor_ = new GyroscopeGraphControl(engine_);
    player_->SetCurvesPane(gsensor_);
    connect(player_, &CVideoPlayerPane::leaveMaximisedRequested, this, [this] {
        if (videoMaximised_.load()) {
            OnBnClickedVideoMaximizeBtn();
        }
    });
    engine_.SetEventThreshold(options_.eventThresholdG);
    gsensor_->SetEventThreshold(options_.eventThresholdG);
    gsensor_->SetSpeedCurveShown(options_.showSpeedCurve);
    connect(gsensor_, &GyroscopeGraphControl::speedCurveToggled, this, [this](bool shown) {
        options_.showSpeedCurve = shown;
        SaveOptions();
    });
    player_->show();
    player_->lower();
    map_ = new GPSMapControl(engine_, this);
    map_->show();
    list_ = new VideoListControl(engine_, this);
    list_->SetEventThreshold(options_.eventThresholdG);
    list_->SetGroupByTrip(options_.groupByTrip);
    connect(list_, &VideoListControl::groupByTripChanged, this, [this](bool group) {
        options_.groupByTrip = group;
        SaveOptions();
    });
    connect(list_, &VideoListControl::recordingRecovered, this,
            &CVedorEraRoruduNewDlg::OpenWithRecovered);
    // A list that needs more room to show its texts whole gets it (SideWidth).
    connect(list_, &VideoListControl::contentWidthChanged, this, [this] {
        if (initialised_) {
            Layout();
        }
    });
    list_->show();
    mapArea_->hide();
    listArea_->hide();
    Layout();
    engine_.SetStepSeconds(options_.playValue);
    if (!player_->Channel(0)->LoadError().isEmpty()) {
        ShowLibVlcError();
    }
    // A double click on any channel's video: full screen.
    for (int c = 0; c < player_->ChannelCount(); ++c) {
        player_->View(c)->installEventFilter(this);
    }
    NameControls(this);
    OpenWaitingPaths();
}

void CVedorEraRoruduNewDlg::CreateToolbar()
{
    ResourceManager& resources = ResourceManager::Instance();
    const auto makeCaptionButton = [this](int id, const int(&bitmaps)[2], int tip) {
        auto* button = new CMyBitmapButton(this);
        SetControlId(button, id);
        button->LoadBitmaps(bitmaps[0], bitmaps[1]);
        button->SizeToContent();
        button->setToolTip(StringTable::Text(tip));
        return button;
    };
    minimise_ = makeCaptionButton(mw::kMinimise, kMinimiseBitmaps, kMinimiseTip);
    maximise_ = makeCaptionButton(mw::kMaximise, kMaximiseBitmaps, kMaximiseTip);
    close_ = makeCaptionButton(mw::kClose, kCloseBitmaps, kCloseTip);
    for (CMyBitmapButton* button : {minimise_, maximise_, close_}) {
        const int id = ControlId(button);
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    }

    logo_ = new CMyBitmapButton(this);
    SetControlId(logo_, mw::kLogo);
    logo_->LoadBitmaps(kLogoBitmap);
    logo_->SizeToContent();
    if (logo_->size().isEmpty()) {
        logo_->resize(resources.GetBitmap(kLogoBitmap).deviceIndependentSize().toSize());
    }

    const auto makeTool = [this](int id, const int(&icons)[3], int tip) {
        auto* button = new CButtonStyle(this);
        SetControlId(button, id);
        button->SetBackground(kCaptionBitmap);
        button->SetIcons(icons[0], icons[1], icons[2]);
        button->resize(kToolButtonSize, kToolButtonSize);
        button->setToolTip(StringTable::Text(tip));
        return button;
    };
    open_ = makeTool(mw::kOpen, kOpenIcons, kOpenTip);
    videoMaximise_ = makeTool(mw::kVideoMaximise, kVideoMaximiseIcons, kVideoMaximiseTip);
    settings_ = makeTool(mw::kSettings, kSettingsIcons, kSettingsTip);
    about_ = makeTool(mw::kAbout, kAboutIcons, kAboutTip);
    // Names for accessibility tools and the end-to-end test.
    open_->setObjectName(QStringLiteral("open"));
    videoMaximise_->setObjectName(QStringLiteral("videoMaximise"));
    settings_->setObjectName(QStringLiteral("settings"));
    about_->setObjectName(QStringLiteral("about"));
    minimise_->setObjectName(QStringLiteral("minimise"));
    maximise_->setObjectName(QStringLiteral("maximise"));
    close_->setObjectName(QStringLiteral("close"));
    for (CButtonStyle* button : {open_, videoMaximise_, settings_, about_}) {
        const int id = ControlId(button);
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    }

    // The evidence tools: still pictures, a clip, the incident report.
    imageCapture_ = makeTool(mw::kImageCapture, kImageCaptureIcons, kImageCaptureTip);
    videoCapture_ = makeTool(mw::kVideoCapture, kVideoCaptureIcons, kVideoCaptureTip);
    print_ = makeTool(mw::kPrint, kPrintIcons, kPrintTip);
    imageCapture_->setObjectName(QStringLiteral("imageCapture"));
    videoCapture_->setObjectName(QStringLiteral("videoCapture"));
    print_->setObjectName(QStringLiteral("print"));
    for (CButtonStyle* button : {imageCapture_, videoCapture_, print_}) {
        const int id = ControlId(button);
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    }

    // A button that exists but is never shown.
    const std::pair<int, int> hidden[] = {{mw::kVideoFlip, kVideoFlipTip}};
    int x = 38;
    for (const auto& [id, tip] : hidden) {
        auto* button = new CButtonStyle(this);
        SetControlId(button, id);
        button->setToolTip(StringTable::Text(tip));
        button->setGeometry(x, 8, 42, 42);
        button->hide();
        if (id != mw::kVideoFlip) { // its command is never reachable
            connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        }
        hiddenButtons_.push_back(button);
        x += 28;
    }
}

void CVedorEraRoruduNewDlg::InstallAccelerators()
{
    // Application-wide, so that they also act while the floating map has the focus; a modal
    // dialog or box in front of the window blocks them, as it blocks the window.
    for (const Accelerator& a : Accelerators()) {
        auto* shortcut = new QShortcut(QKeySequence(a.keys), this);
        shortcut->setContext(Qt::ApplicationShortcut);
        const int id = a.command;
        connect(shortcut, &QShortcut::activated, this, [this, id] { OnCommand(id); });
    }
}

void CVedorEraRoruduNewDlg::OnCommand(int id)
{
    if (closing_) {
        return;
    }
    const bool recording = engine_.Current() != nullptr;
    CVideoPlayerPane* const player = player_; // null until the panes exist
    switch (id) {
    case mw::kOpen:
    case command::kFileOpen:
        OnBnClickedOpenVideoBtn();
        break;
    case command::kPlayPause:
        if (recording && player != nullptr) {
            player->OnBnClickedPlayBtn();
        }
        break;
    case command::kPrevious:
        if (recording && player != nullptr) {
            player->OnBnClickedPreviousBtn();
        }
        break;
    case command::kNext:
        if (recording && player != nullptr) {
            player->OnBnClickedNextBtn();
        }
        break;
    case command::kForward:
        if (player != nullptr && player->SliderEnabled()) {
            player->OnBnClickedForwardBtn();
        }
        break;
    case command::kRewind:
        if (player != nullptr && player->SliderEnabled()) {
            player->OnBnClickedRewindBtn();
        }
        break;
    case command::kNextEvent:
    case command::kPreviousEvent:
        if (player != nullptr) {
            engine_.JumpToEvent(id == command::kNextEvent);
        }
        break;
    case command::kVolumeUp:
    case command::kVolumeDown:
        if (player != nullptr) {
            player->VolumeStep(id == command::kVolumeUp ? 1 : -1);
        }
        break;
    case command::kMute:
        if (player != nullptr) {
            player->OnBnClickedMuteBtn();
        }
        break;
    case command::kSpeedDefault:
        if (player != nullptr) {
            player->OnBnClickedSpeedDefaultBtn();
        }
        break;
    case command::kBrightnessDefault:
        if (player != nullptr) {
            player->OnBnClickedBrightnessDefaultBtn();
        }
        break;
    case command::kFaster:
    case command::kSlower:
        if (player != nullptr) {
            player->SpeedStep(id == command::kFaster ? 1 : -1);
        }
        break;
    case command::kBrighter:
    case command::kDarker:
        if (player != nullptr) {
            player->BrightnessStep(id == command::kBrighter ? 2 : -2);
        }
        break;
    case mw::kVideoMaximise:
        if (!videoMaximised_.load()) {
            OnBnClickedVideoMaximizeBtn();
        }
        break;
    case command::kVideoMaximiseAltEnter:
    case command::kVideoMaximiseEscape:
        if (isFullScreen()) {
            ToggleFullScreen(); // Escape leaves full screen first, as video players do
        } else {
            OnBnClickedVideoMaximizeBtn();
        }
        break;
    case command::kMapPopup:
        if (recording && map_ != nullptr) {
            map_->OnBnClickedPopup();
        }
        break;
    case mw::kSettings:
        OnBnClickedOptionBtn();
        break;
    case mw::kAbout:
        OnBnClickedHelpBtn();
        break;
    case mw::kImageCapture:
    case command::kImageCaptureKey:
        if (recording) {
            CaptureStills();
        }
        break;
    case mw::kVideoCapture:
    case command::kClip:
        if (recording) {
            ShowClipDialog();
        }
        break;
    case mw::kPrint:
    case command::kPrintKey:
        if (recording) {
            PrintReport();
        }
        break;
    case mw::kClose:
    case command::kClose:
        close();
        break;
    case mw::kMaximise:
        ToggleMaximised();
        break;
    case mw::kMinimise:
        showMinimized();
        break;
    case command::kFullScreen:
        ToggleFullScreen();
        break;
    default: // the logo, W, A, S and D: nothing; the recent items
        if (id >= command::kRecentFirst && id < command::kRecentFirst + kMaxRecent) {
            const QStringList recent = RecentItems();
            const int index = id - command::kRecentFirst;
            if (index < recent.size()) {
                OpenDropped({recent[index]});
            }
        }
        break;
    }
}

std::optional<float> CVedorEraRoruduNewDlg::FirstChannelPosition() const
{
    return engine_.Place();
}

void CVedorEraRoruduNewDlg::CaptureStills()
{
    const RecordingPtr recording = engine_.Current();
    const std::optional<float> position = FirstChannelPosition();
    if (!recording || !position) {
        return;
    }
    // The picture on screen: the player's position on the picture stream's own length, decoded
    // from the file at native size. Both channels come from the same instant, which two
    // players' own snapshots would not promise, and the moment beside them is that instant's.
    const QString folder = options_.saveDirectory;
    QPointer<CVedorEraRoruduNewDlg> self(this);
    QThreadPool::globalInstance()->start([self, recording, position = *position, folder] {
        QString error;
        QStringList written;
        const double length = evidence::PictureSeconds(recording->nativePath(), error);
        if (length >= 0.0) {
            const double seconds = static_cast<double>(position) * length;
            evidence::WriteStills(*recording, seconds, folder, written, error);
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, written, error] {
                if (self) {
                    self->ShowCapturedBox(written, error);
                }
            },
            Qt::QueuedConnection);
    });
}

double CVedorEraRoruduNewDlg::PlaySeconds() const
{
    return engine_.PlaySeconds();
}

void CVedorEraRoruduNewDlg::ShowClipDialog()
{
    if (!clipDialog_.isNull()) {
        clipDialog_->raise();
        clipDialog_->activateWindow();
        return;
    }
    const std::vector<RecordingPtr> recordings = engine_.Recordings();
    const RecordingPtr current = engine_.Current();
    const auto at = std::find(recordings.begin(), recordings.end(), current);
    if (at == recordings.end()) {
        return;
    }
    auto* dialog = new ClipDialog(
        recordings, static_cast<std::size_t>(at - recordings.begin()),
        [this] { return PlaySeconds(); }, options_.saveDirectory, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    clipDialog_ = dialog;
    dialog->show();
}

void CVedorEraRoruduNewDlg::PrintReport()
{
    const RecordingPtr recording = engine_.Current();
    const std::optional<float> position = FirstChannelPosition();
    if (!recording || !position) {
        return;
    }
    // The map is drawn for the page from the recording (no grab of the pane and its
    // controls), with the tiles when the pane's probe found the server.
    ReportSettings settings;
    settings.eventThresholdG = options_.eventThresholdG;
    settings.tiles.urlTemplate = MapTileUrl();
    settings.tiles.online = map_ != nullptr && map_->Connected();
    const QString folder = options_.saveDirectory;
    QPointer<CVedorEraRoruduNewDlg> self(this);
    QThreadPool::globalInstance()->start([self, recording, position = *position, folder, settings] {
        QString error;
        auto report = std::make_shared<IncidentReport>();
        QString path;
        const double length = evidence::PictureSeconds(recording->nativePath(), error);
        if (length >= 0.0) {
            const double seconds = static_cast<double>(position) * length;
            if (BuildIncidentReport(*recording, seconds, settings, *report, error)) {
                const QString name = evidence::StampName(*recording) + u'_' +
                                     evidence::OffsetName(seconds) + QStringLiteral("_report.pdf");
                if (!WriteIncidentReportPdf(*report, folder, name, path, error)) {
                    path.clear();
                }
            }
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, report, path, error] {
                if (self) {
                    self->OfferPrint(report, path, error);
                }
            },
            Qt::QueuedConnection);
    });
}

void CVedorEraRoruduNewDlg::OfferPrint(const std::shared_ptr<IncidentReport>& report,
                                       const QString& path, const QString& error)
{
    emit reportSaved(path, error);
    if (path.isEmpty()) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, StringTable::Text(kProductName),
                            StringTable::Text(kReportFailed).arg(error), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    // The saved report, then the system's print dialog for a paper copy.
    delete printDialog_;
    offeredReport_ = report;
    auto* printer = new QPrinter(QPrinter::HighResolution);
    NameReportPrint(*printer, path);
    auto* dialog = new QPrintDialog(printer, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QFileInfo(path).fileName());
    connect(dialog, &QDialog::destroyed, [printer] { delete printer; });
    connect(dialog, &QDialog::accepted, this,
            [report, printer] { PaintIncidentReport(*report, *printer); });
    printDialog_ = dialog;
    dialog->open();
}

void CVedorEraRoruduNewDlg::ShowCapturedBox(const QStringList& files, const QString& error)
{
    delete capturedBox_;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(StringTable::Text(kProductName));
    box->setModal(false);
    if (files.isEmpty()) {
        box->setIcon(QMessageBox::Warning);
        box->setText(StringTable::Text(kStillsFailed).arg(error));
        box->addButton(QMessageBox::Ok);
    } else {
        QStringList names;
        for (const QString& f : files) {
            names.append(QFileInfo(f).fileName());
        }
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
    emit stillsCaptured(files, error);
}

// Once per opened card: every recording after the first that fails is on the same card.
void CVedorEraRoruduNewDlg::ShowCardUnreadableBox(const QString& problem)
{
    if (cardFailureTold_ || closing_) {
        return;
    }
    cardFailureTold_ = true;
    const QString text = InLanguage(kCardUnreadableEnglish, kCardUnreadableKorean).arg(problem);
    std::fprintf(stderr, "velorina: playback stopped: the card cannot be read (%s)\n",
                 qPrintable(problem));
    auto* box = new QMessageBox(QMessageBox::Warning, StringTable::Text(kProductName), text,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    cardUnreadableBox_ = box;
    box->open();
}

void CVedorEraRoruduNewDlg::ShowContextMenu(const QPoint& globalPos)
{
    delete contextMenu_;
    const bool korean = StringTable::CurrentLanguage() == Language::Korean;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QList<QMenu*> open{menu};
    for (const MenuLine& line : ContextMenuLines()) {
        const QString text = QString::fromUtf8(korean ? line.korean : line.english);
        switch (line.kind) {
        case MenuLine::Command: {
            QAction* action = open.back()->addAction(text);
            const int id = line.command;
            action->setData(id);
            // Queued: the command may open a dialog, which must not run inside the menu.
            connect(
                action, &QAction::triggered, this, [this, id] { OnCommand(id); },
                Qt::QueuedConnection);
            break;
        }
        case MenuLine::Separator:
            open.back()->addSeparator();
            break;
        case MenuLine::SubMenu:
            open.push_back(open.back()->addMenu(text));
            break;
        case MenuLine::EndSubMenu:
            open.pop_back();
            break;
        }
    }
    // The recent folders and recordings, opened as a drop.
    const QStringList recent = RecentItems();
    if (!recent.isEmpty()) {
        QMenu* sub = menu->addMenu(InLanguage(kRecentEnglish, kRecentKorean));
        for (int i = 0; i < recent.size(); ++i) {
            QAction* action = sub->addAction(QDir::toNativeSeparators(recent[i]));
            const int id = command::kRecentFirst + i;
            action->setData(id);
            connect(
                action, &QAction::triggered, this, [this, id] { OnCommand(id); },
                Qt::QueuedConnection);
        }
    }
    contextMenu_ = menu;
    menu->popup(globalPos);
}

void CVedorEraRoruduNewDlg::contextMenuEvent(QContextMenuEvent* e)
{
    // Also the panes' requests: those without a menu of their own pass it up to the window.
    ShowContextMenu(e->globalPos());
    e->accept();
}

MainLayout CVedorEraRoruduNewDlg::CurrentLayout() const
{
    return ComputeMainLayout(rect(), videoMaximised_.load(), minimise_->size(), logo_->size(),
                             SideWidth());
}

int CVedorEraRoruduNewDlg::SideWidth() const
{
    return FitSideWidth(sideWidth_, list_ != nullptr ? list_->ContentWidth() : 0, width());
}

void CVedorEraRoruduNewDlg::Layout()
{
    const MainLayout layout = CurrentLayout();
    PlacePlayerPane(layout.player);
    if (!layout.videoMaximised) {
        PlaceMapPane(layout.map);
        PlaceListPane(layout.list);
        splitter_->setGeometry(layout.splitter);
    }
    minimise_->move(layout.minimise.topLeft());
    maximise_->move(layout.maximise.topLeft());
    close_->move(layout.close.topLeft());
    logo_->move(layout.logo.topLeft());
    open_->setGeometry(layout.open);
    videoMaximise_->setGeometry(layout.videoMaximise);
    settings_->setGeometry(layout.settings);
    about_->setGeometry(layout.about);
    imageCapture_->setGeometry(layout.imageCapture);
    videoCapture_->setGeometry(layout.videoCapture);
    print_->setGeometry(layout.print);
    minimise_->update();
    maximise_->update();
    close_->update();
}

void CVedorEraRoruduNewDlg::PlacePlayerPane(const QRect& r)
{
    if (player_ != nullptr) {
        player_->setGeometry(r);
    }
}

void CVedorEraRoruduNewDlg::PlaceMapPane(const QRect& r)
{
    mapArea_->setGeometry(r);
    if (map_ == nullptr) {
        return;
    }
    if (!map_->IsFloating()) {
        map_->setGeometry(r);
    } else if (map_->Placeholder() != nullptr) {
        map_->Placeholder()->setGeometry(r); // the floating pane keeps its own place
    }
}

void CVedorEraRoruduNewDlg::PlaceListPane(const QRect& r)
{
    listArea_->setGeometry(r);
    if (list_ != nullptr) {
        list_->setGeometry(r);
    }
}

void CVedorEraRoruduNewDlg::SetChromeVisible(bool visible)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{open_, videoMaximise_, settings_, about_, minimise_,
                                         maximise_, close_, logo_, splitter_}) {
        w->setVisible(visible);
    }
    const bool panes = map_ != nullptr;
    mapArea_->setVisible(visible && !panes);
    listArea_->setVisible(visible && !panes);
    if (list_ != nullptr) {
        list_->setVisible(visible);
    }
    if (map_ != nullptr && !map_->IsFloating()) {
        map_->setVisible(visible);
    }
}

void CVedorEraRoruduNewDlg::OnBnClickedVideoMaximizeBtn()
{
    if (!videoMaximised_.load()) {
        Log(QStringLiteral("Video Maximize Button Click"), "OnBnClickedVideoMaximizeBtn");
        videoMaximised_.store(true);
        if (player_ != nullptr) {
            player_->SetVideoMaximised(true);
        }
        SetChromeVisible(false);
        Layout();
        Log(QStringLiteral("Video Maximize end"), "OnBnClickedVideoMaximizeBtn");
    } else {
        videoMaximised_.store(false);
        if (player_ != nullptr) {
            player_->SetVideoMaximised(false);
        }
        SetChromeVisible(true);
        Layout();
    }
    update();
}

void CVedorEraRoruduNewDlg::ToggleMaximised()
{
    const bool maximise = !gMainWindowMaximised.load();
    gMainWindowMaximised.store(maximise);
    if (maximise) {
        showMaximized();
    } else {
        showNormal();
    }
}

// ---- painting and the window's own mouse handling -----------------------------------------

void CVedorEraRoruduNewDlg::paintEvent(QPaintEvent* /*e*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), kMarginColour);
    if (!videoMaximised_.load()) {
        if (!captionBackground_.isNull()) {
            painter.drawPixmap(QRect(0, 0, width(), kCaptionHeight), captionBackground_);
        }
    }
    if (!shown_) {
        shown_ = true;
        emit firstPainted();
    }
}

void CVedorEraRoruduNewDlg::resizeEvent(QResizeEvent* /*e*/)
{
    if (initialised_) {
        Layout();
    }
}

void CVedorEraRoruduNewDlg::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || windowHandle() == nullptr) {
        QWidget::mousePressEvent(e);
        return;
    }
    // No system caption: the body drags the window, the right and bottom bands size it.
    switch (HitTestMainWindow(size(), e->position().toPoint())) {
    case HitArea::Body:
        windowHandle()->startSystemMove();
        break;
    case HitArea::Right:
        windowHandle()->startSystemResize(Qt::RightEdge);
        break;
    case HitArea::Bottom:
        windowHandle()->startSystemResize(Qt::BottomEdge);
        break;
    case HitArea::BottomRight:
        windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
        break;
    }
    e->accept();
}

void CVedorEraRoruduNewDlg::mouseMoveEvent(QMouseEvent* e)
{
    switch (HitTestMainWindow(size(), e->position().toPoint())) {
    case HitArea::Body:
        unsetCursor();
        break;
    case HitArea::Right:
        setCursor(Qt::SizeHorCursor);
        break;
    case HitArea::Bottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case HitArea::BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    }
    QWidget::mouseMoveEvent(e);
}

void CVedorEraRoruduNewDlg::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The body counts as caption: a double click maximises or restores.
    if (e->button() == Qt::LeftButton) {
        ToggleMaximised();
        e->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(e);
}

void CVedorEraRoruduNewDlg::keyPressEvent(QKeyEvent* e)
{
    // Keys that are no accelerator stop here: Enter and Escape never close the window.
    e->accept();
}

void CVedorEraRoruduNewDlg::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::ActivationChange) {
        active_ = isActiveWindow();
    }
    QWidget::changeEvent(e);
}

// ---- what the engine tells --------------------------------------------------------------

void CVedorEraRoruduNewDlg::StartMetadataPass()
{
    StopMetadataPass();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    metadataCancel_ = cancel;
    metadataPass_ = std::thread([this, cancel] {
        if (engine_.Session().LoadAllMetadata(*cancel) > 0 && !cancel->load()) {
            PostToUiThread(this, [this] {
                if (list_ != nullptr && !closing_) {
                    list_->UpdateRecords(engine_.Recordings());
                }
            });
        }
    });
}

void CVedorEraRoruduNewDlg::StopMetadataPass()
{
    if (metadataCancel_) {
        metadataCancel_->store(true);
    }
    if (metadataPass_.joinable()) {
        metadataPass_.join();
    }
}

void CVedorEraRoruduNewDlg::ShowNotFoundBox()
{
    if (closing_) {
        engine_.ReleaseHold();
        return;
    }
    // Window-modal and without a loop of its own: the window keeps painting and can close.
    auto* box = new QMessageBox(QMessageBox::NoIcon, StringTable::Text(kProductName),
                                StringTable::Text(kCouldNotFindFile), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QDialog::finished, this, [this] { engine_.ReleaseHold(); });
    notFoundBox_ = box;
    box->open();
}

void CVedorEraRoruduNewDlg::ShowLibVlcError()
{
    auto* box = new QMessageBox(QMessageBox::Warning, StringTable::Text(kProductName),
                                player_->Channel(0)->LoadError(), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---- opening recordings -------------------------------------------------------------------

void CVedorEraRoruduNewDlg::OnBnClickedOptionBtn()
{
    Log(QStringLiteral("Video Option Button Click"), "OnBnClickedOptionBtn");
    engine_.Pause();
    ViewerOptions copy = options_;
    if (!RunCameraSettings(this, copy)) {
        // The card's settings file could not be written (the user has been told): the
        // options are neither taken over nor saved, and no step is posted.
        Log(QStringLiteral("Video Option end"), "OnBnClickedOptionBtn");
        return;
    }
    options_ = copy;
    firstChannelFlip_.store(options_.ch1Flip);
    SaveOptions();
    engine_.SetStepSeconds(options_.playValue);
    Log(QStringLiteral("Video Option end"), "OnBnClickedOptionBtn");
}

void CVedorEraRoruduNewDlg::SaveOptions()
{
    const QString path = ViewerOptions::DefaultPath();
    const FileWriteResult saved = ViewerOptions::Save(options_, path);
    if (saved) {
        return;
    }
    // Said where it is seen whether the log is on or not: on standard error (the journal of
    // a desktop session).
    std::fprintf(stderr, "velorina: the options were not saved to %s: %s\n", qPrintable(path),
                 qPrintable(saved.reason));
    Log(QStringLiteral("option.ini not saved: ") + saved.reason, "SaveOptions");
    if (optionsFailureShown_) {
        return;
    }
    optionsFailureShown_ = true;
    const bool korean = StringTable::CurrentLanguage() == Language::Korean;
    const QString text =
        korean ? QStringLiteral("설정을 저장하지 못했습니다.\n\n%1\n%2\n\n바꾼 설정은 프로그램을 "
                                "닫으면 사라집니다.")
               : QStringLiteral("The options could not be saved.\n\n%1\n%2\n\nThe changes last "
                                "only until the program closes.");
    QMessageBox::warning(this, StringTable::Text(kProductName), text.arg(path, saved.reason));
}

void CVedorEraRoruduNewDlg::OnBnClickedHelpBtn()
{
    Log(QStringLiteral("Video Help Button Click"), "OnBnClickedHelpBtn");
    engine_.Pause();
    CAbout box(this);
    box.exec();
    Log(QStringLiteral("Video Help end"), "OnBnClickedHelpBtn");
}

void CVedorEraRoruduNewDlg::OnBnClickedOpenVideoBtn()
{
    Log(QStringLiteral("Video Open Button Click"), "OnBnClickedOpenVideoBtn");
    if (IsScanning() || closing_) {
        return; // one open at a time: the lists would mix
    }
    engine_.Pause();

    if (lastFolder_.isEmpty()) {
        lastFolder_ = PlaceFile().value(QStringLiteral("open/lastFolder")).toString();
    }
    CSelDialog picker(this, lastFolder_);
    // The recent folders in the picker's history and side bar.
    QStringList folders;
    QList<QUrl> sidebar = picker.sidebarUrls();
    for (const QString& item : RecentItems()) {
        const QString folder = QFileInfo(item).isDir() ? item : QFileInfo(item).absolutePath();
        if (!folders.contains(folder) && QFileInfo(folder).isDir()) {
            folders.push_back(folder);
            if (!sidebar.contains(QUrl::fromLocalFile(folder))) {
                sidebar.push_back(QUrl::fromLocalFile(folder));
            }
        }
    }
    picker.setHistory(folders);
    picker.setSidebarUrls(sidebar);
    if (picker.exec() != QDialog::Accepted) {
        return;
    }
    lastFolder_ = picker.CurrentFolder();
    PlaceFile().setValue(QStringLiteral("open/lastFolder"), lastFolder_);
    const OpenPaths chosen = SortPickedItems(picker.ChosenItems());
    RememberOpened(picker.ChosenItems());
    StartScan(chosen, OpenKind::Picker);
}

bool CVedorEraRoruduNewDlg::OpenDropped(const QStringList& paths)
{
    return OpenDropped(NativePathsFromUserText(paths));
}

bool CVedorEraRoruduNewDlg::OpenDropped(const NativePaths& paths)
{
    Log(QStringLiteral("Drop Files start"), "OnDropFiles");
    if (IsScanning() || closing_) {
        return false;
    }
    RememberOpened(paths);
    return StartScan(SortDroppedPaths(paths), OpenKind::Drop);
}

void CVedorEraRoruduNewDlg::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls() && !IsScanning()) {
        e->acceptProposedAction();
    }
}

void CVedorEraRoruduNewDlg::dropEvent(QDropEvent* e)
{
    // The URLs' percent-encoded bytes, not their text: a name that is not valid UTF-8 keeps
    // its bytes.
    NativePaths paths;
    for (const QUrl& url : e->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths.push_back(NativePath::FromUrl(url));
        }
    }
    if (OpenDropped(paths)) {
        e->acceptProposedAction();
    }
}

void CVedorEraRoruduNewDlg::OpenWithRecovered(const QString& path)
{
    if (IsScanning() || closing_) {
        return;
    }
    // The recovered file lies beside its original, so a scanned folder usually holds it.
    OpenPaths again = lastOpened_;
    const NativePath recovered = NativePath::FromUserText(path);
    const bool inFolder =
        std::any_of(again.folders.begin(), again.folders.end(), [&](const NativePath& f) {
            const QByteArray& folder = f.Bytes();
            return recovered.Bytes().startsWith(folder.endsWith('/') ? folder : folder + '/');
        });
    if (!inFolder && !again.files.contains(recovered)) {
        again.files.append(recovered);
    }
    StartScan(again, OpenKind::Drop);
}

bool CVedorEraRoruduNewDlg::StartScan(const OpenPaths& paths, OpenKind kind)
{
    lastOpened_ = paths;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    loading_ = new CLoadingDlg(this);
    loading_->ShowCentred();
    const QPointer<CLoadingDlg> loading = loading_;
    scan_ = std::make_unique<RecordingScan>(
        this, paths,
        [loading](int examined, int total) {
            if (!loading.isNull()) {
                loading->SetProgress(examined, total);
            }
        },
        [this, kind](const std::shared_ptr<LoadResult>& result) { FinishScan(result, kind); });
    return true;
}

void CVedorEraRoruduNewDlg::FinishScan(const std::shared_ptr<LoadResult>& result, OpenKind kind)
{
    scan_.reset();
    QApplication::restoreOverrideCursor();
    delete loading_;

    const int count = static_cast<int>(result->recordings.size());
    if (result->messageRow) {
        // The catalogue's one message, owned by the main window.
        auto* box = new QMessageBox(QMessageBox::NoIcon, StringTable::Text(kProductName),
                                    StringTable::Text(*result->messageRow), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    if (count > 0) {
        InstallRecordings(std::move(result->recordings));
        if (kind == OpenKind::Picker) {
            Log(QStringLiteral("Video Data"), "OnBnClickedOpenVideoBtn");
        }
    }
    if (kind == OpenKind::Drop) {
        Log(QStringLiteral("Drop Files end"), "OnDropFiles");
    }
    emit openFinished(count);
    OpenWaitingPaths();
}

void CVedorEraRoruduNewDlg::InstallRecordings(RecordingList recordings)
{
    cardFailureTold_ = false; // a card opened again is told again
    engine_.Open(std::move(recordings));
}

// ---- closing ------------------------------------------------------------------------------

void CVedorEraRoruduNewDlg::closeEvent(QCloseEvent* e)
{
    if (closed_) {
        e->accept();
        return;
    }
    closing_ = true;
    scan_.reset();
    if (!bus_.StopDelivery()) {
        e->ignore();
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    StopMetadataPass();
    if (!loading_.isNull()) {
        QApplication::restoreOverrideCursor();
        delete loading_;
    }
    SaveOptions();
    SaveWindowPlace();
    Log(QStringLiteral("Log End\n"), "OnClose");
    closed_ = true;
    e->accept();
    emit closed();
}

// ---- the desktop: place, full screen, recent items, later starts ---------------------------

QString CVedorEraRoruduNewDlg::PlaceFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/velorina/window.ini");
}

void CVedorEraRoruduNewDlg::ShowAsRemembered()
{
    QSettings place = PlaceFile();
    const QRect wanted = place.value(QStringLiteral("window/geometry")).toRect();
    sideWidth_ = std::max(0, place.value(QStringLiteral("window/sideWidth"), 0).toInt());
    const bool maximised = place.value(QStringLiteral("window/maximised"), false).toBool();
    QScreen* screen = wanted.isEmpty() ? nullptr : QGuiApplication::screenAt(wanted.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    if (!available.isEmpty()) {
        setMinimumSize(MinimumWindowSize(available));
    }
    setGeometry(FitWindowToScreen(wanted, available));
    if (initialised_) {
        Layout(); // the remembered column's width, whether or not the size changed
    }
    gMainWindowMaximised.store(maximised);
    if (maximised) {
        showMaximized();
    } else {
        show();
    }
}

void CVedorEraRoruduNewDlg::SaveWindowPlace()
{
    if (!isVisible() && !isMinimized()) {
        return; // never shown (tests): nothing to remember
    }
    const bool maximised = isMaximized() || gMainWindowMaximised.load();
    // Maximised or full screen, the size to come back to is the normal one.
    const QRect normal = (maximised || isFullScreen()) ? normalGeometry() : geometry();
    QSettings place = PlaceFile();
    if (!normal.isEmpty()) {
        place.setValue(QStringLiteral("window/geometry"), normal);
    }
    place.setValue(QStringLiteral("window/maximised"), maximised);
    if (sideWidth_ > 0) {
        place.setValue(QStringLiteral("window/sideWidth"), sideWidth_);
    }
}

void CVedorEraRoruduNewDlg::ToggleFullScreen()
{
    if (isFullScreen()) {
        if (fullScreenMaximised_ && videoMaximised_.load()) {
            OnBnClickedVideoMaximizeBtn();
        }
        fullScreenMaximised_ = false;
        if (gMainWindowMaximised.load()) {
            showMaximized();
        } else {
            showNormal();
        }
        return;
    }
    fullScreenMaximised_ = !videoMaximised_.load();
    if (fullScreenMaximised_) {
        OnBnClickedVideoMaximizeBtn();
    }
    showFullScreen();
}

bool CVedorEraRoruduNewDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        ToggleFullScreen();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

QStringList CVedorEraRoruduNewDlg::RecentItems() const
{
    QStringList items = PlaceFile().value(QStringLiteral("open/recent")).toStringList();
    items.removeIf([](const QString& item) { return !QFileInfo::exists(item); });
    return items.mid(0, kMaxRecent);
}

void CVedorEraRoruduNewDlg::RememberOpened(const QStringList& paths)
{
    // Newest first: the opened paths in their order, then the items from before, each once.
    // Only as many as the list keeps are looked at: a drop may hold hundreds of thousands.
    QStringList items;
    QSet<QString> listed;
    const auto add = [&](const QString& path) {
        if (!listed.contains(path)) {
            listed.insert(path);
            items.push_back(path);
        }
    };
    for (qsizetype i = 0; i < paths.size() && items.size() < kMaxRecent; ++i) {
        add(QDir::cleanPath(QFileInfo(paths[i]).absoluteFilePath()));
    }
    QSettings place = PlaceFile();
    const QStringList before = place.value(QStringLiteral("open/recent")).toStringList();
    for (qsizetype i = 0; i < before.size() && items.size() < kMaxRecent; ++i) {
        add(before[i]);
    }
    place.setValue(QStringLiteral("open/recent"), items);
}

void CVedorEraRoruduNewDlg::RememberOpened(const NativePaths& paths)
{
    QStringList texts;
    for (const NativePath& path : paths) {
        texts.push_back(path.Text());
    }
    RememberOpened(texts);
}

void CVedorEraRoruduNewDlg::OpenFromAnotherStart(const NativePaths& paths)
{
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
    waitingPaths_ += paths;
    OpenWaitingPaths();
}

void CVedorEraRoruduNewDlg::OpenWaitingPaths()
{
    if (waitingPaths_.isEmpty() || !panesCreated_ || IsScanning() || closing_) {
        return; // CreatePanes and the end of the scan call again
    }
    const NativePaths paths = std::exchange(waitingPaths_, {});
    QTimer::singleShot(0, this, [this, paths] {
        if (!OpenDropped(paths)) {
            waitingPaths_ = paths + waitingPaths_; // a scan began meanwhile: after it
        }
    });
}

} // namespace velorina
