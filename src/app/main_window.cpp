/*
 * Builds the frameless main window, which owns the playback engine and hosts the views that follow
 * it. The calls must come in order: the constructor wires the open and evidence controllers, the
 * engine's signals and the command actions; OnInitDialog loads the options and the logger, builds
 * the caption and toolbar buttons, the empty placeholders and the splitter; CreatePanes then
 * creates the player, G-sensor, map and list panes once and hides the placeholders. Every geometry
 * change goes through Layout, which applies ComputeMainLayout with the column width from
 * SideWidth. The closing_ flag, set on the first close request, gates the actions, the recent
 * items and the boxes until closeEvent has stopped the bus and saved the options and the window's
 * place.
 */
#include "app/main_window.h"

#include "app/about_box.h"
#include "app/accessible_names.h"
#include "app/actions.h"
#include "app/commands.h"
#include "app/evidence_controller.h"
#include "app/loading_dialog.h"
#include "app/open_controller.h"
#include "base/log.h"
#include "base/string_table.h"
#include "base/ui_thread.h"
#include "controls/bitmap_button.h"
#include "controls/button_style.h"
#include "controls/control_ids.h"
#include "controls/pane_splitter.h"
#include "controls/resource_manager.h"
#include "list/video_list_control.h"
#include "playback/channel_playback.h"
#include "playback/channel_view.h"
#include "playback/player_pane.h"
#include "settings_dialog/setup_dialog.h"
#include "telemetry/gsensor_pane.h"
#include "telemetry/map_control.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velorina {

namespace {

namespace mw = ids::main_window;

// Resource numbers passed to ResourceManager and to the buttons: caption pictures come in pairs
// and tool icons in threes, handed over in array order.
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

const QColor kPaneColour(51, 51, 51);
// Recorded as the class name of every log line written by Log below.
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

// Any language other than Korean gets the English text.
QString InLanguage(const char* english, const char* korean)
{
    return QString::fromUtf8(StringTable::CurrentLanguage() == Language::Korean ? korean : english);
}

// Every line is logged at the event level under kClassName, with the caller's name passed as the
// function.
void Log(const QString& message, const char* functionName)
{
    Logger::Instance().Log(message, QString::fromLatin1(kClassName),
                           QString::fromLatin1(functionName), LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
}

// An empty skinned place for a pane that does not exist yet.
QWidget* MakeEmptyPane(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    // Without auto-fill, the palette's window colour would not be painted behind the empty widget.
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, kPaneColour);
    pane->setPalette(palette);
    return pane;
}

} // namespace

// ---- MainWindow ----------------------------------------------------------------

MainWindow::MainWindow(MessageBus& bus, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), bus_(bus), engine_(bus),
      opener_(new OpenController(*this)), evidence_(new EvidenceController(*this))
{
    // These connect signal to signal, so the controllers' results come out as the window's own
    // signals.
    connect(opener_, &OpenController::openFinished, this, &MainWindow::openFinished);
    connect(evidence_, &EvidenceController::stillsCaptured, this, &MainWindow::stillsCaptured);
    connect(evidence_, &EvidenceController::reportSaved, this, &MainWindow::reportSaved);
    // actions_ must exist before OnInitDialog's CreateToolbar binds the buttons to actions_->Find.
    actions_ = new Actions(this);
    // Once closing_ is set, the gate blocks every action, whether it comes from a key, a menu or a
    // button.
    actions_->SetGate([this] { return !closing_; });
    AddWindowCommands(*actions_, *this);
    // The list installed: the rest of its metadata is read behind playback.
    connect(&engine_, &PlaybackEngine::filesLoaded, opener_, &OpenController::StartMetadataPass);
    // A recording gone from the card: nothing else plays until the user has read the box.
    engine_.SetHoldOnFileNotFound(true);
    // The hold set above is released only in ShowNotFoundBox, either when the box finishes or at
    // once while closing.
    connect(&engine_, &PlaybackEngine::fileNotFound, this, &MainWindow::ShowNotFoundBox);
    connect(&engine_, &PlaybackEngine::cardUnreadable, this, &MainWindow::ShowCardUnreadableBox);
    setWindowIcon(ResourceManager::Instance().GetIcon(kWindowIcon));
    setAcceptDrops(true);
    setMouseTracking(true);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    MapPane::PrepareHostWindow(this);
}

MainWindow::~MainWindow()
{
    // Both opener jobs are stopped before any pane or the engine is destroyed.
    opener_->StopOpening();
    opener_->StopMetadataPass();
    // Panes in the reverse order of their making, before the engine they follow goes.
    delete list_;
    delete map_;
    delete gsensor_;
    delete player_;
    delete mapArea_;
    delete listArea_;
}

QWidget* MainWindow::MapArea() const
{
    // Before CreatePanes, callers get the placeholder, so a widget is returned once OnInitDialog
    // has run.
    return map_ != nullptr ? static_cast<QWidget*>(map_) : mapArea_;
}

QWidget* MainWindow::ListArea() const
{
    return list_ != nullptr ? static_cast<QWidget*>(list_) : listArea_;
}

void MainWindow::OnInitDialog()
{
    setWindowTitle(QStringLiteral("Velorina Player"));

    // SAVE_DIRECTORY defaults to the Documents folder (the option record's default).
    options_ = ViewerOptions::Load();
    // The atomic copy is what the player's flip callback reads, so options_ itself is never read
    // off the UI thread.
    firstChannelFlip_.store(options_.ch1Flip);

    // A starting rectangle at the minimum size gives Layout a client rect before the window is
    // placed.
    setGeometry(0, 0, kMinimumWidth, kMinimumHeight);

    Logger& logger = Logger::Instance();
    logger.SetEnabled(options_.useLog);
    logger.SetType(options_.logType);
    logger.SetLevel(options_.logLevel);
    // The handler holds a QPointer rather than this, and checks it before posting to the UI
    // thread.
    const QPointer<MainWindow> self(this);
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
    // Written after the logger's enabled state, type and level are set, so the startup lines
    // follow them.
    logger.LogStartupLines();

    ResourceManager& resources = ResourceManager::Instance();
    captionBackground_ = resources.GetBitmap(kCaptionBitmap);
    // Must precede Layout, which moves and resizes each button without a null check.
    CreateToolbar();

    // The panes' places; the panes come once the window is on screen (CreatePanes).
    mapArea_ = MakeEmptyPane(this);
    listArea_ = MakeEmptyPane(this);
    // The bar between the player and the map and list column: dragged, it widens the column.
    splitter_ = new PaneSplitter(this);
    // left is the bar's new x; with width 1065 and left 700, the wanted width is 1065 - 10 - 700 =
    // 355, which FitSideWidth cuts to 320 (least is 0 here; SideWidth adds the list's needs at
    // each layout).
    connect(splitter_, &PaneSplitter::dragged, this, [this](int left) {
        sideWidth_ = FitSideWidth(width() - 10 - left, 0, width());
        Layout();
    });
    // With no panes yet, PlacePlayerPane does nothing and the map and list rectangles go to the
    // placeholders.
    Layout();

    engine_.SetFilter(TYPE_ALL);
    bus_.FlushQueue();
    NameControls(this);
    // From here on, the list's contentWidthChanged triggers a relayout.
    initialised_ = true;
}

void MainWindow::CreatePanes()
{
    // A second call returns at once, so the panes and their connections are never duplicated.
    if (panesCreated_) {
        return;
    }
    panesCreated_ = true;
    // Player pane (with its channel panes) first, then the G-sensor pane it shows under the
    // video, then map, then list.
    player_ = new PlayerPane(engine_, this, [this] { return firstChannelFlip_.load(); });
    // Created without a parent and deleted explicitly in the destructor.
    gsensor_ = new GSensorPane(engine_);
    player_->SetCurvesPane(gsensor_);
    connect(player_, &PlayerPane::leaveMaximisedRequested, this, [this] {
        // OnBnClickedVideoMaximizeBtn toggles, so it is called only when the mode is on; otherwise
        // the request would turn it on.
        if (videoMaximised_.load()) {
            OnBnClickedVideoMaximizeBtn();
        }
    });
    // The same G threshold goes to the engine, the G-sensor pane and (below) the list.
    engine_.SetEventThreshold(options_.eventThresholdG);
    gsensor_->SetEventThreshold(options_.eventThresholdG);
    gsensor_->SetSpeedCurveShown(options_.showSpeedCurve);
    connect(gsensor_, &GSensorPane::speedCurveToggled, this, [this](bool shown) {
        options_.showSpeedCurve = shown;
        SaveOptions();
    });
    player_->show();
    // lower puts the player beneath its siblings, so buttons and panes that overlap it paint on
    // top.
    player_->lower();
    map_ = new MapPane(engine_, this);
    map_->show();
    list_ = new ListPane(engine_, this);
    list_->SetEventThreshold(options_.eventThresholdG);
    list_->SetGroupByTrip(options_.groupByTrip);
    connect(list_, &ListPane::groupByTripChanged, this, [this](bool group) {
        options_.groupByTrip = group;
        SaveOptions();
    });
    connect(list_, &ListPane::recordingRecovered, this,
            [this](const QString& path) { opener_->OpenWithRecovered(path); });
    // A list that needs more room to show its texts whole gets it (SideWidth).
    connect(list_, &ListPane::contentWidthChanged, this, [this] {
        if (initialised_) {
            Layout();
        }
    });
    list_->show();
    // The real panes now take the rectangles, so the placeholders are hidden; they are still
    // positioned at each layout.
    mapArea_->hide();
    listArea_->hide();
    Layout();
    engine_.SetStepSeconds(options_.playValue);
    // Only channel 0's load error is checked and shown, as a box that is not waited on.
    if (!player_->Channel(0)->LoadError().isEmpty()) {
        ShowLibVlcError();
    }
    // A double click on any channel's video: full screen.
    for (int c = 0; c < player_->ChannelCount(); ++c) {
        // The window filters events from each channel's video view, so their double clicks reach
        // eventFilter.
        player_->View(c)->installEventFilter(this);
    }
    NameControls(this);
    // Paths that arrived before the panes existed are opened now.
    opener_->OpenWaitingPaths();
}

void MainWindow::CreateToolbar()
{
    ResourceManager& resources = ResourceManager::Instance();
    // SizeToContent sizes the button from its bitmap; minimise_'s size then becomes the caption
    // button size in CurrentLayout.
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
        Actions::Bind(button, actions_->Find(ControlId(button)));
    }

    logo_ = new CMyBitmapButton(this);
    SetControlId(logo_, mw::kLogo);
    logo_->LoadBitmaps(kLogoBitmap);
    logo_->SizeToContent();
    // If sizing to content leaves an empty size, the logo takes its bitmap's device-independent
    // size, because that size feeds the logo rectangle in the layout.
    if (logo_->size().isEmpty()) {
        logo_->resize(resources.GetBitmap(kLogoBitmap).deviceIndependentSize().toSize());
    }

    const auto makeTool = [this](int id, const int(&icons)[3], int tip) {
        auto* button = new CButtonStyle(this);
        SetControlId(button, id);
        button->SetBackground(kCaptionBitmap);
        button->SetIcons(icons[0], icons[1], icons[2]);
        // Sized to kToolButtonSize to match the 32-pixel rectangles Layout gives the tools.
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
        Actions::Bind(button, actions_->Find(ControlId(button)));
    }

    // The evidence tools: still pictures, a clip, the incident report.
    imageCapture_ = makeTool(mw::kImageCapture, kImageCaptureIcons, kImageCaptureTip);
    videoCapture_ = makeTool(mw::kVideoCapture, kVideoCaptureIcons, kVideoCaptureTip);
    print_ = makeTool(mw::kPrint, kPrintIcons, kPrintTip);
    imageCapture_->setObjectName(QStringLiteral("imageCapture"));
    videoCapture_->setObjectName(QStringLiteral("videoCapture"));
    print_->setObjectName(QStringLiteral("print"));
    for (CButtonStyle* button : {imageCapture_, videoCapture_, print_}) {
        Actions::Bind(button, actions_->Find(ControlId(button)));
    }

    // A button that exists but is never shown; its command is never reachable.
    const std::pair<int, int> hidden[] = {{mw::kVideoFlip, kVideoFlipTip}};
    // The hidden buttons are kept in hiddenButtons_, so each one lives as long as the window.
    int x = 38;
    for (const auto& [id, tip] : hidden) {
        auto* button = new CButtonStyle(this);
        SetControlId(button, id);
        button->setToolTip(StringTable::Text(tip));
        button->setGeometry(x, 8, 42, 42);
        button->hide();
        hiddenButtons_.push_back(button);
        x += 28;
    }
}

void MainWindow::OnCommand(int id)
{
    // An id with an action goes through the action, and its gate, like a key or button would.
    if (QAction* action = actions_->Find(id)) {
        action->trigger();
        return;
    }
    // The logo, and the recent items.
    if (id >= command::kRecentFirst && id < command::kRecentFirst + kMaxRecent && !closing_) {
        // The list is read again when the command arrives, so an index the list no longer reaches
        // does nothing: with two items, kRecentFirst + 2 is dropped.
        const QStringList recent = opener_->RecentItems();
        const int index = id - command::kRecentFirst;
        if (index < recent.size()) {
            opener_->OpenDropped(QStringList{recent[index]});
        }
    }
}

// Once per opened card: every recording after the first that fails is on the same card.
void MainWindow::ShowCardUnreadableBox(const QString& problem)
{
    // The flag is cleared only in InstallRecordings, so each newly opened card can report once.
    if (cardFailureTold_ || closing_) {
        return;
    }
    cardFailureTold_ = true;
    const QString text = InLanguage(kCardUnreadableEnglish, kCardUnreadableKorean).arg(problem);
    // Written to standard error as well as shown, whether or not logging is on.
    std::fprintf(stderr, "velorina: playback stopped: the card cannot be read (%s)\n",
                 qPrintable(problem));
    auto* box = new QMessageBox(QMessageBox::Warning, StringTable::Text(kProductName), text,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A QPointer, so CardUnreadableBox returns null once the box has closed and deleted itself.
    cardUnreadableBox_ = box;
    box->open();
}

void MainWindow::ShowContextMenu(const QPoint& globalPos)
{
    // The previous menu deletes itself on close and contextMenu_ then reads null, so this removes
    // only a menu that is still open.
    delete contextMenu_;
    QMenu* menu = actions_->MakeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The recent folders and recordings, opened as a drop.
    const QStringList recent = opener_->RecentItems();
    if (!recent.isEmpty()) {
        QMenu* sub = menu->addMenu(InLanguage(kRecentEnglish, kRecentKorean));
        for (int i = 0; i < recent.size(); ++i) {
            QAction* action = sub->addAction(QDir::toNativeSeparators(recent[i]));
            // Each line's id is kRecentFirst plus its index, so OnCommand maps it back to the same
            // entry.
            const int id = command::kRecentFirst + i;
            action->setData(id);
            // Queued: OnCommand runs from the event loop after the triggered signal has returned,
            // not inside it.
            connect(
                action, &QAction::triggered, this, [this, id] { OnCommand(id); },
                Qt::QueuedConnection);
        }
    }
    contextMenu_ = menu;
    menu->popup(globalPos);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* e)
{
    // Also the panes' requests: those without a menu of their own pass it up to the window.
    ShowContextMenu(e->globalPos());
    e->accept();
}

MainLayout MainWindow::CurrentLayout() const
{
    // The caption and logo sizes come from the buttons themselves, so CreateToolbar must have run
    // first.
    return ComputeMainLayout(rect(), videoMaximised_.load(), minimise_->size(), logo_->size(),
                             SideWidth());
}

int MainWindow::SideWidth() const
{
    // Before the list exists, least is 0; with sideWidth_ still 0, the result is kSideWidth unless
    // the list needs more.
    return FitSideWidth(sideWidth_, list_ != nullptr ? list_->ContentWidth() : 0, width());
}

void MainWindow::Layout()
{
    const MainLayout layout = CurrentLayout();
    PlacePlayerPane(layout.player);
    // While maximised, the map, list and splitter keep their old rectangles; SetChromeVisible has
    // hidden them.
    if (!layout.videoMaximised) {
        PlaceMapPane(layout.map);
        PlaceListPane(layout.list);
        splitter_->setGeometry(layout.splitter);
    }
    // Caption buttons and the logo are only moved, keeping their content sizes, while the tools
    // get full rectangles.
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

void MainWindow::PlacePlayerPane(const QRect& r)
{
    if (player_ != nullptr) {
        player_->setGeometry(r);
    }
}

void MainWindow::PlaceMapPane(const QRect& r)
{
    mapArea_->setGeometry(r);
    if (map_ == nullptr) {
        return;
    }
    // A floating map keeps its own window place, and only its placeholder follows the layout.
    if (!map_->IsFloating()) {
        map_->setGeometry(r);
    } else if (map_->Placeholder() != nullptr) {
        map_->Placeholder()->setGeometry(r); // the floating pane keeps its own place
    }
}

void MainWindow::PlaceListPane(const QRect& r)
{
    listArea_->setGeometry(r);
    if (list_ != nullptr) {
        list_->setGeometry(r);
    }
}

void MainWindow::SetChromeVisible(bool visible)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{open_, videoMaximise_, settings_, about_, minimise_,
                                         maximise_, close_, logo_, splitter_}) {
        w->setVisible(visible);
    }
    // map_ and list_ are created together in CreatePanes, so a null map_ means the placeholders
    // are still the visible panes.
    const bool panes = map_ != nullptr;
    mapArea_->setVisible(visible && !panes);
    listArea_->setVisible(visible && !panes);
    if (list_ != nullptr) {
        list_->setVisible(visible);
    }
    // A floating map is left as it is in both directions.
    if (map_ != nullptr && !map_->IsFloating()) {
        map_->setVisible(visible);
    }
}

void MainWindow::OnBnClickedVideoMaximizeBtn()
{
    if (!videoMaximised_.load()) {
        Log(QStringLiteral("Video Maximize Button Click"), "OnBnClickedVideoMaximizeBtn");
        // Stored before Layout, because CurrentLayout reads it to give the player the whole client
        // area.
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
    // Repaints the window around the panes after the change.
    update();
}

void MainWindow::ShowNotFoundBox()
{
    // While closing, no box is shown, but the hold is released so the engine is not left waiting.
    if (closing_) {
        engine_.ReleaseHold();
        return;
    }
    // Window-modal and without a loop of its own: the window keeps painting and can close.
    auto* box = new QMessageBox(QMessageBox::NoIcon, StringTable::Text(kProductName),
                                StringTable::Text(kCouldNotFindFile), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Any way the box finishes, whether OK or closed, releases the hold, and the next recording
    // can then play.
    connect(box, &QDialog::finished, this, [this] { engine_.ReleaseHold(); });
    notFoundBox_ = box;
    box->open();
}

void MainWindow::ShowLibVlcError()
{
    auto* box = new QMessageBox(QMessageBox::Warning, StringTable::Text(kProductName),
                                player_->Channel(0)->LoadError(), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---- settings, about, drops and the recordings -----------------------------------------

void MainWindow::OnBnClickedOptionBtn()
{
    Log(QStringLiteral("Video Option Button Click"), "OnBnClickedOptionBtn");
    // Paused before the dialog; the dialog works on a copy, so a failed write leaves options_ as
    // it was.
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

void MainWindow::SaveOptions()
{
    const QString path = ViewerOptions::DefaultPath();
    const FileWriteResult saved = ViewerOptions::Save(options_, path);
    // A successful write returns at once; a failed one falls through to the report below, with its
    // reason.
    if (saved) {
        return;
    }
    // Said where it is seen whether the log is on or not: on standard error (the journal of
    // a desktop session).
    std::fprintf(stderr, "velorina: the options were not saved to %s: %s\n", qPrintable(path),
                 qPrintable(saved.reason));
    Log(QStringLiteral("option.ini not saved: ") + saved.reason, "SaveOptions");
    // Logged on each failure, but the box appears only the first time in the window's life.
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

void MainWindow::OnBnClickedHelpBtn()
{
    Log(QStringLiteral("Video Help Button Click"), "OnBnClickedHelpBtn");
    engine_.Pause();
    // A local dialog run modally: the method returns after the box closes.
    AboutBox box(this);
    box.exec();
    Log(QStringLiteral("Video Help end"), "OnBnClickedHelpBtn");
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e)
{
    // Drops are refused while a scan runs, so the cursor shows no accept.
    if (e->mimeData()->hasUrls() && !opener_->IsScanning()) {
        e->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* e)
{
    // The URLs' percent-encoded bytes, not their text: a name that is not valid UTF-8 keeps
    // its bytes.
    NativePaths paths;
    for (const QUrl& url : e->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths.push_back(NativePath::FromUrl(url));
        }
    }
    // The drop is accepted only when the opener takes the paths.
    if (opener_->OpenDropped(paths)) {
        e->acceptProposedAction();
    }
}

void MainWindow::InstallRecordings(RecordingList recordings)
{
    cardFailureTold_ = false; // a card opened again is told again
    engine_.Open(std::move(recordings));
}

// ---- closing ------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* e)
{
    // After the first successful close, further close events are accepted without repeating the
    // shutdown.
    if (closed_) {
        e->accept();
        return;
    }
    closing_ = true;
    opener_->StopOpening();
    // When the bus cannot stop delivery yet, the close is refused and retried from the next
    // event-loop turn, which runs this method again, StopOpening included.
    if (!bus_.StopDelivery()) {
        e->ignore();
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    // These run once, after delivery has stopped, with the options written before the window's
    // place.
    opener_->Shutdown();
    SaveOptions();
    SaveWindowPlace();
    Log(QStringLiteral("Log End\n"), "OnClose");
    closed_ = true;
    e->accept();
    // closed is emitted only on this path, so at most once per window.
    emit closed();
}

} // namespace velorina
