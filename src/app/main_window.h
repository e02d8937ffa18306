#pragma once

#include "app/evidence_controller.h"
#include "app/loading_dialog.h"
#include "app/main_layout.h"
#include "app/open_controller.h"
#include "base/viewer_options.h"
#include "bus/message_bus.h"
#include "bus/playback_state.h"
#include "catalogue/open_paths.h"
#include "playback/playback_engine.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

namespace velorina {

class Actions;
class CButtonStyle;
class CMyBitmapButton;
class PlayerPane;
class PaneSplitter;

class GSensorPane;
class MapPane;
class ListPane;

// The main window: caption strip, toolbar, the panes (views of the playback engine it owns),
// opening recordings.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // The engine is made on bus.
    explicit MainWindow(MessageBus& bus, QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    MainWindow(MainWindow&&) = delete;
    MainWindow& operator=(MainWindow&&) = delete;

    // Options, log, toolbar and layout: what the window needs to be shown.
    void OnInitDialog();
    // The panes and what follows them (libvlc is loaded here): called once the window shows.
    void CreatePanes();
    bool PanesCreated() const { return panesCreated_; }

    // Opening recordings: the open controller's (Opener()).
    void OnBnClickedOpenVideoBtn() { opener_->Open(); }
    // Opens paths as a drop would (command line, file manager). False when a scan runs.
    bool OpenDropped(const NativePaths& paths) { return opener_->OpenDropped(paths); }
    // The same for paths given as text.
    bool OpenDropped(const QStringList& paths) { return opener_->OpenDropped(paths); }
    bool IsScanning() const { return opener_->IsScanning(); }
    // The opened records become the play list and the first plays (PlaybackSession::Open).
    void InstallRecordings(RecordingList recordings);

    void OnBnClickedVideoMaximizeBtn();
    // The settings command: pause, the camera settings dialog, the options taken over and
    // saved unless the card's settings file could not be written, the step posted.
    void OnBnClickedOptionBtn();
    // The about command: pause, the about box.
    void OnBnClickedHelpBtn();
    void ToggleMaximised();
    // Real full screen (F11, a double click on the video): the video alone on the whole
    // screen, the full-window mode inside a full-screen window; again to leave.
    void ToggleFullScreen();
    // Shows the window at its remembered size, place and maximised state, fitted to the
    // screen's available area (the first start: the minimum size, centred).
    void ShowAsRemembered();
    // Paths handed over by a later start of the program: opened as a drop (once the panes
    // exist and no scan runs); the window comes to the front either way.
    void OpenFromAnotherStart(const NativePaths& paths);
    // The folders and recordings opened last, newest first (at most kMaxRecent).
    QStringList RecentItems() const { return opener_->RecentItems(); }
    static constexpr int kMaxRecent = OpenController::kMaxRecent;
    // A command by its number (command:: or ids::main_window): its action is triggered, as
    // its key, menu line or button does (Commands()).
    void OnCommand(int id);
    // The context menu at a global position, with the commands' actions.
    void ShowContextMenu(const QPoint& globalPos);
    // The window's commands as actions: keys, menu and buttons trigger them.
    Actions& Commands() const { return *actions_; }

    MainLayout CurrentLayout() const;
    // The map and list column's width now: where the user dragged the splitter (remembered
    // with the window's place; the first start's kSideWidth before), at least what the list
    // needs to show its texts whole, as far as the player's least width allows.
    int SideWidth() const;
    PaneSplitter* Splitter() const { return splitter_; }
    const ViewerOptions& Options() const { return options_; }
    MessageBus& Bus() const { return bus_; }
    PlaybackEngine& Engine() { return engine_; }
    const PlaybackEngine& Engine() const { return engine_; }
    bool VideoMaximised() const { return videoMaximised_.load(); }
    PlayerPane* Player() const { return player_; }
    GSensorPane* GSensor() const { return gsensor_; }
    // The map and list panes once the panes exist; empty skinned places before.
    QWidget* MapArea() const;
    QWidget* ListArea() const;
    MapPane* Map() const { return map_; }
    ListPane* List() const { return list_; }
    CLoadingDlg* LoadingWindow() const { return opener_->LoadingWindow(); }
    QMessageBox* NotFoundBox() const { return notFoundBox_; }
    QMessageBox* CardUnreadableBox() const { return cardUnreadableBox_; }
    // Still pictures, clips and the report: the evidence controller's (Evidence()).
    QMessageBox* CapturedBox() const { return evidence_->CapturedBox(); }
    void CaptureStills() { evidence_->CaptureStills(); }
    ClipDialog* ClipDialogBox() const { return evidence_->ClipDialogBox(); }
    void ShowClipDialog() { evidence_->ShowClipDialog(); }
    void PrintReport() { evidence_->PrintReport(); }
    QDialog* PrintDialogBox() const { return evidence_->PrintDialogBox(); }
    std::shared_ptr<const IncidentReport> OfferedReport() const
    {
        return evidence_->OfferedReport();
    }
    double PlaySeconds() const { return evidence_->PlaySeconds(); }
    OpenController& Opener() const { return *opener_; }
    EvidenceController& Evidence() const { return *evidence_; }
    QMenu* ContextMenu() const { return contextMenu_; }
    bool IsActive() const { return active_; }
    // Where the window's place, the recent items and the last folder are kept:
    // <config>/velorina/window.ini.
    static QString PlaceFilePath();

signals:
    // The window has been painted for the first time.
    void firstPainted();
    // Still pictures were written (files), or could not be (error); on the UI thread.
    void stillsCaptured(const QStringList& files, const QString& error);
    // The incident report was saved at path (empty, with the reason in error, when it was not).
    void reportSaved(const QString& path, const QString& error);
    // The close request went through: delivery stopped, options written.
    void closed();
    // An open or drop ended; recordings is how many were installed.
    void openFinished(int recordings);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void CreateToolbar();
    void Layout();
    // The seams where each pane is put at its rectangle.
    void PlacePlayerPane(const QRect& r);
    void PlaceMapPane(const QRect& r);
    void PlaceListPane(const QRect& r);
    void SetChromeVisible(bool visible);
    // Writes option.ini; a failure is logged each time and shown in a box the first time.
    void SaveOptions();
    void ShowNotFoundBox();
    void ShowCardUnreadableBox(const QString& problem);
    void ShowLibVlcError();
    void SaveWindowPlace();
    bool eventFilter(QObject* watched, QEvent* e) override;

    MessageBus& bus_;
    PlaybackEngine engine_;  // the panes follow it; they go before it does
    OpenController* opener_; // children of the window
    EvidenceController* evidence_;
    Actions* actions_ = nullptr;
    // The full-window mode (video only): read by the player pane's layout on the UI thread
    // and by the test state report.
    std::atomic<bool> videoMaximised_{false};
    ViewerOptions options_;
    std::atomic<int> firstChannelFlip_{0}; // read on the dispatcher when channel 1 rebuilds
    bool initialised_ = false;
    bool panesCreated_ = false;
    bool active_ = false;
    bool closing_ = false;
    bool optionsFailureShown_ = false;
    bool closed_ = false;
    bool shown_ = false;
    bool fullScreenMaximised_ = false; // full screen turned the full-window mode on

    PlayerPane* player_ = nullptr;
    GSensorPane* gsensor_ = nullptr; // shown inside the player pane
    MapPane* map_ = nullptr;
    ListPane* list_ = nullptr;
    QWidget* mapArea_ = nullptr;  // the map's place until the pane exists
    QWidget* listArea_ = nullptr; // the list's place until the pane exists
    CMyBitmapButton* logo_ = nullptr;
    CMyBitmapButton* minimise_ = nullptr;
    CMyBitmapButton* maximise_ = nullptr;
    CMyBitmapButton* close_ = nullptr;
    CButtonStyle* open_ = nullptr;
    CButtonStyle* videoMaximise_ = nullptr;
    CButtonStyle* settings_ = nullptr;
    CButtonStyle* about_ = nullptr;
    QList<CButtonStyle*> hiddenButtons_;
    CButtonStyle* imageCapture_ = nullptr;
    CButtonStyle* videoCapture_ = nullptr;
    CButtonStyle* print_ = nullptr;
    QPixmap captionBackground_;
    PaneSplitter* splitter_ = nullptr;
    int sideWidth_ = 0; // the column's width the user chose; 0: none yet

    QPointer<QMessageBox> notFoundBox_;
    QPointer<QMessageBox> cardUnreadableBox_;
    QPointer<QMenu> contextMenu_;
    bool cardFailureTold_ = false; // UI thread
};

} // namespace velorina
