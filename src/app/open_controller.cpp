/*
 * Opens recordings from the picker, from drops and from paths handed over by a later start, all
 * through StartScan, which puts up the wait cursor and the loading window and starts a
 * RecordingScan on another thread. The scan's done callback comes back on the window's thread as
 * FinishScan, which installs the recordings, emits openFinished and then tries the paths that
 * waited meanwhile. While scan_ is set, or once closing_ is set, no other open starts. The recent
 * items and the last folder are kept in the same settings file as the window's place.
 */
#include "app/open_controller.h"

#include "app/item_picker.h"
#include "app/loading_dialog.h"
#include "app/main_window.h"
#include "base/log.h"
#include "base/string_table.h"
#include "catalogue/recording_scan.h"
#include "list/video_list_control.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace velorina {

namespace {

constexpr int kProductName = 1306;

QSettings PlaceFile()
{
    return QSettings(MainWindow::PlaceFilePath(), QSettings::IniFormat);
}

// The window's log lines, under the window's name as before the opening moved here.
void Log(const QString& message, const char* functionName)
{
    Logger::Instance().Log(message, QStringLiteral("CVedorEraRoruduNewDlg"),
                           QString::fromLatin1(functionName), LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
}

} // namespace

// The window is the parent, so Qt deletes the controller with the window and window_ stays valid
// for its whole life.
OpenController::OpenController(MainWindow& window) : QObject(&window), window_(window) {}

OpenController::~OpenController()
{
    Shutdown();
}

void OpenController::StopOpening()
{
    closing_ = true;
    // Destroying the RecordingScan sets its cancel flag and joins its thread, so a result it
    // already posted is dropped, not delivered.
    scan_.reset();
}

void OpenController::Shutdown()
{
    StopOpening();
    StopMetadataPass();
    // loading_ is a QPointer, so it is null if the loading window is already gone; the cursor
    // restore matches the setOverrideCursor in StartScan.
    if (!loading_.isNull()) {
        QApplication::restoreOverrideCursor();
        delete loading_;
    }
}

void OpenController::Open()
{
    Log(QStringLiteral("Video Open Button Click"), "OnBnClickedOpenVideoBtn");
    if (IsScanning() || closing_) {
        return; // one open at a time: the lists would mix
    }
    // Playback is paused before the modal picker and stays paused if the picker is cancelled.
    window_.Engine().Pause();

    // Read from the settings file on the first open only; after that the copy in memory is used
    // and written back.
    if (lastFolder_.isEmpty()) {
        lastFolder_ = PlaceFile().value(QStringLiteral("open/lastFolder")).toString();
    }
    ItemPicker picker(&window_, lastFolder_);
    // The recent folders in the picker's history and side bar.
    QStringList folders;
    QList<QUrl> sidebar = picker.sidebarUrls();
    // A recent file contributes its folder: "/r/a.mp4" and "/r" both give "/r", listed once, and
    // folders that no longer exist are skipped.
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
    // Both SortPickedItems and RememberOpened take the picker's chosen items, so the recent list
    // keeps the order the user picked in.
    const OpenPaths chosen = SortPickedItems(picker.ChosenItems());
    RememberOpened(picker.ChosenItems());
    StartScan(chosen, OpenKind::Picker);
}

bool OpenController::OpenDropped(const QStringList& paths)
{
    return OpenDropped(NativePathsFromUserText(paths));
}

bool OpenController::OpenDropped(const NativePaths& paths)
{
    Log(QStringLiteral("Drop Files start"), "OnDropFiles");
    if (IsScanning() || closing_) {
        return false;
    }
    // The paths are remembered before the scan, so they enter the recent list even if the scan
    // finds no recordings.
    RememberOpened(paths);
    return StartScan(SortDroppedPaths(paths), OpenKind::Drop);
}

void OpenController::OpenWithRecovered(const QString& path)
{
    if (IsScanning() || closing_) {
        return;
    }
    // The recovered file lies beside its original, so a scanned folder usually holds it.
    OpenPaths again = lastOpened_;
    const NativePath recovered = NativePath::FromUserText(path);
    // The trailing slash keeps "/rec" from matching "/rec2/x.mp4"; "/rec/x.mp4" matches, so the
    // file is not added twice.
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

bool OpenController::StartScan(const OpenPaths& paths, OpenKind kind)
{
    // Kept for OpenWithRecovered, which opens the same paths again.
    lastOpened_ = paths;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    loading_ = new CLoadingDlg(&window_);
    loading_->ShowCentred();
    // The progress callback holds a QPointer copy, not this, so progress arriving after the
    // loading window is deleted does nothing.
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

void OpenController::FinishScan(const std::shared_ptr<LoadResult>& result, OpenKind kind)
{
    // Clearing scan_ first makes IsScanning false before OpenWaitingPaths runs at the end; its
    // thread has already posted this call.
    scan_.reset();
    QApplication::restoreOverrideCursor();
    delete loading_;

    const int count = static_cast<int>(result->recordings.size());
    // The box is shown with open(), not exec(), so FinishScan goes on at once, and it deletes
    // itself when closed.
    if (result->messageRow) {
        // The catalogue's one message, owned by the main window.
        auto* box =
            new QMessageBox(QMessageBox::NoIcon, StringTable::Text(kProductName),
                            StringTable::Text(*result->messageRow), QMessageBox::Ok, &window_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    // With no recordings the list already installed is left as it was.
    if (count > 0) {
        window_.InstallRecordings(std::move(result->recordings));
        if (kind == OpenKind::Picker) {
            Log(QStringLiteral("Video Data"), "OnBnClickedOpenVideoBtn");
        }
    }
    if (kind == OpenKind::Drop) {
        Log(QStringLiteral("Drop Files end"), "OnDropFiles");
    }
    emit openFinished(count);
    // Paths handed over during the scan are opened now, after openFinished.
    OpenWaitingPaths();
}

void OpenController::StartMetadataPass()
{
    // Any running pass is stopped and waited for first, so only one pass runs at a time.
    StopMetadataPass();
    MainWindow* const window = &window_;
    metadataPass_.Start(
        this,
        [window](const JobControl& control) {
            // The job counts as completed only if it read at least one recording's metadata and
            // was not cancelled.
            return window->Engine().Session().LoadAllMetadata(control.CancelFlag()) > 0 &&
                   !control.Cancelled();
        },
        [this](bool completed) {
            // The list is updated only if it still exists and the window is not closing.
            if (completed && window_.List() != nullptr && !closing_) {
                window_.List()->UpdateRecords(window_.Engine().Recordings());
            }
        });
}

void OpenController::StopMetadataPass()
{
    metadataPass_.Shutdown();
}

QStringList OpenController::RecentItems() const
{
    QStringList items = PlaceFile().value(QStringLiteral("open/recent")).toStringList();
    // Vanished items are dropped before the cap, so fewer than kMaxRecent come back when some were
    // deleted.
    items.removeIf([](const QString& item) { return !QFileInfo::exists(item); });
    return items.mid(0, kMaxRecent);
}

void OpenController::RememberOpened(const QStringList& paths)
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
    // Example: opened ["/c", "/a"] and stored ["/a", "/b"] give ["/c", "/a", "/b"], at most
    // kMaxRecent.
    for (qsizetype i = 0; i < paths.size() && items.size() < kMaxRecent; ++i) {
        // Made absolute and cleaned so "x/../y" and a relative path match the stored forms.
        add(QDir::cleanPath(QFileInfo(paths[i]).absoluteFilePath()));
    }
    QSettings place = PlaceFile();
    const QStringList before = place.value(QStringLiteral("open/recent")).toStringList();
    for (qsizetype i = 0; i < before.size() && items.size() < kMaxRecent; ++i) {
        add(before[i]);
    }
    place.setValue(QStringLiteral("open/recent"), items);
}

void OpenController::RememberOpened(const NativePaths& paths)
{
    QStringList texts;
    for (const NativePath& path : paths) {
        texts.push_back(path.Text());
    }
    RememberOpened(texts);
}

void OpenController::OpenLater(const NativePaths& paths)
{
    waitingPaths_ += paths;
    OpenWaitingPaths();
}

void OpenController::OpenWaitingPaths()
{
    // Each blocking case has its own later call: the panes' creation or FinishScan.
    if (waitingPaths_.isEmpty() || !window_.PanesCreated() || IsScanning() || closing_) {
        return; // the panes' making and the end of the scan call again
    }
    // Emptied at once, so another call before the timer fires does not open the same paths twice.
    const NativePaths paths = std::exchange(waitingPaths_, {});
    // Deferred to the event loop so the open does not run inside the caller, such as the window's
    // activation.
    QTimer::singleShot(0, this, [this, paths] {
        if (!OpenDropped(paths)) {
            // Put back in front of anything handed over meanwhile, keeping the arrival order.
            waitingPaths_ = paths + waitingPaths_; // a scan began meanwhile: after it
        }
    });
}

} // namespace velorina
