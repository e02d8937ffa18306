#pragma once

#include "base/job.h"
#include "base/native_path.h"
#include "catalogue/open_paths.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace velorina {

class CLoadingDlg;
class MainWindow;
class RecordingScan;
struct LoadResult;

// What the window opens and how: the picker, drops, the scan of what was chosen, the metadata
// pass behind the first recording's playing, the recent items, and the paths handed over by a
// later start. Lives on the window's thread; the window is its parent.
class OpenController : public QObject
{
    Q_OBJECT
public:
    explicit OpenController(MainWindow& window);
    ~OpenController() override;
    OpenController(const OpenController&) = delete;
    OpenController& operator=(const OpenController&) = delete;
    OpenController(OpenController&&) = delete;
    OpenController& operator=(OpenController&&) = delete;

    // The open command: pause, the picker in the last folder, the chosen items scanned.
    void Open();
    // Opens paths as a drop would (command line, file manager). False when a scan runs.
    bool OpenDropped(const NativePaths& paths);
    bool OpenDropped(const QStringList& paths);
    bool IsScanning() const { return scan_ != nullptr; }
    // Opens what was last opened again, with a recovered recording the list shows next.
    void OpenWithRecovered(const QString& path);
    // Paths to open as a drop once the panes exist and no scan runs.
    void OpenLater(const NativePaths& paths);
    // Opens the waiting paths if nothing stands in the way (called again when it moves).
    void OpenWaitingPaths();
    // The folders and recordings opened last, newest first (at most kMaxRecent).
    QStringList RecentItems() const;
    static constexpr int kMaxRecent = 8;

    // Reads the metadata of every recording of the list as a job once the list is installed
    // (called on the dispatcher), then gives the list pane the completed records (peaks,
    // trips). The first recording plays meanwhile. Stopping cancels between two files and
    // waits.
    void StartMetadataPass();
    void StopMetadataPass();
    // The window begins to close: nothing opens any more, a running scan is cancelled.
    void StopOpening();
    // The window closes (its delivery stopped): the metadata pass stopped too, the loading
    // window gone.
    void Shutdown();

    CLoadingDlg* LoadingWindow() const { return loading_; }

signals:
    // An open or drop ended; recordings is how many were installed.
    void openFinished(int recordings);

private:
    enum class OpenKind
    {
        Picker,
        Drop
    };

    bool StartScan(const OpenPaths& paths, OpenKind kind);
    void FinishScan(const std::shared_ptr<LoadResult>& result, OpenKind kind);
    void RememberOpened(const QStringList& paths);
    // Kept by their readable text (a name that is not UTF-8 is looked up again when opened).
    void RememberOpened(const NativePaths& paths);

    MainWindow& window_;
    bool closing_ = false;
    OpenPaths lastOpened_; // what the last scan was given
    QString lastFolder_;
    NativePaths waitingPaths_; // handed over before the panes existed or during a scan
    std::unique_ptr<RecordingScan> scan_;
    QPointer<CLoadingDlg> loading_;
    JobRunner metadataPass_{1}; // started on the dispatcher, stopped once delivery has stopped
};

} // namespace velorina
