#pragma once

#include "playback/playback_engine.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <atomic>

class QLabel;
class QTimer;
class QWebEngineProfile;
class QWebEngineView;

namespace velorina {

class CButtonStyle;
class MapConnectivityProbe;
class MapStatusPicture;

// What the web engine of the map needs before the QApplication exists: OpenGL contexts shared
// with the windows, and, for a process running as root (a container), no sandbox, which
// Chromium refuses to root.
void PrepareWebEngine();

// The map pane: the map page in a web view with a marker at the GPS fix of the playing
// position, the recording's route, the fix's latitude and longitude under it, pictures for
// "not connected" (the page itself cannot be shown) and "no GPS data", and a button that tears
// the pane off into a small floating window (a placeholder then stands in the docked place)
// and docks it again. The page is a local file: without a network it still shows the route,
// the marker and a scale on a plain background, with a note that the tiles are offline; the
// probe asks again every kReprobeMs and the tiles come once the server answers.
//
// A view of the playback engine: everything here runs on the user-interface thread, following
// the engine's signals in order. The label texts are written only on change; the page gets the
// position by a script call it answers when it can (nothing waits for the page). The
// connectivity probe answers asynchronously: the pane shows the last known state until then.
class MapPane : public QWidget
{
    Q_OBJECT

public:
    enum class MapArea
    {
        Browser,
        NotConnected,
        NoGps
    };
    enum class HitArea
    {
        Nowhere,
        Caption,
        Right,
        Bottom,
        BottomRight
    };

    static constexpr int kFloatingWidth = 300;
    static constexpr int kFloatingHeight = 400;

    // parent is the main window, in which the pane docks.
    MapPane(PlaybackEngine& engine, QWidget* parent);
    // Makes a top-level window that will hold the map ready for it: call before the window is
    // first shown. The web view draws through a render-to-texture widget, and the first such
    // widget a shown window receives makes Qt tear down and re-create the window's native
    // window and every native child under it (to composite through OpenGL). The video surfaces
    // are native children that libvlc draws into: re-created, they crash Qt (a native child
    // under alien parents) or leave libvlc drawing into a destroyed X window. A hidden
    // render-to-texture child added before the first show makes the window composite from
    // birth, so the map can come and go at any time.
    static void PrepareHostWindow(QWidget* window);
    ~MapPane() override;
    MapPane(const MapPane&) = delete;
    MapPane& operator=(const MapPane&) = delete;
    MapPane(MapPane&&) = delete;
    MapPane& operator=(MapPane&&) = delete;

    // Runs positionChange(latitude, longitude) in the page (user-interface thread). Before the
    // page has loaded the position is kept and given to the page once it has.
    void CallPositionChange(double latitude, double longitude);

    // Floats or docks the pane (the float button, and the main window's pop-up map command).
    void OnBnClickedPopup();
    bool IsFloating() const { return floating_; }
    // The stand-in for the docked place while the pane floats; null in the placeholder.
    MapPane* Placeholder() const { return placeholder_; }
    // The docked place in a main window client area of this size.
    static QRect DockedPlace(const QSize& mainClient);
    // Where a press at point (pane coordinates) moves or sizes the floating window.
    HitArea HitTest(const QPoint& point) const;

    // The web view, and with it the web engine and the page's renderer process, is made once
    // the recording shows: kBrowserAfterPictureMs after the first position report, or
    // kBrowserLatestMs after the pane was made, whichever comes first. Until then the pane
    // shows its background where the page will be (the page's own colour); "no GPS" and
    // "not connected" show as they would with the page. The web engine's start, on this
    // thread, then no longer holds back the channels' first pictures.
    static constexpr int kBrowserAfterPictureMs = 300;
    static constexpr int kBrowserLatestMs = 3000;
    // Makes the web view and loads the page now (user-interface thread); nothing when it
    // exists.
    void StartBrowser();

    // While the tile server cannot be reached it is asked again this often; the page shows
    // route, marker and scale meanwhile, and the tiles as soon as it answers.
    static constexpr int kReprobeMs = 3000;

    // What the pane shows (user-interface thread).
    MapArea ShownArea() const { return area_; }
    bool Connected() const { return connected_.load(); }
    bool ProbeRunning() const;
    bool PageLoaded() const { return pageLoaded_; }
    QString LatitudeText() const;
    QString LongitudeText() const;
    QWebEngineView* Browser() const { return browser_; }
    CButtonStyle* FloatButton() const { return floatButton_; }

signals:
    // A probe has answered (user-interface thread).
    void ConnectivityChanged(bool connected);
    // The page has loaded (user-interface thread).
    void PageReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct PlaceholderTag
    {};
    MapPane(PlaybackEngine& engine, QWidget* mainWindow, PlaceholderTag);
    void ConnectEngine(PlaybackEngine& engine);
    // The marker and the labels at position (0..1) of the current recording.
    void ShowPosition(float position);

    void Initialise();
    void CreateBrowser();
    void CreatePlaceholder();
    void LayOut();
    void SetButtonIcons();
    void ShowArea(MapArea area);
    // Shows the page (the not-connected picture when it cannot be shown) and probes the tile
    // server; navigate loads the page if it is not loaded yet.
    void RequestMap(bool navigate);
    // Loads the page when a load is wanted and the web view exists.
    void LoadPageIfWanted();
    void OnProbeAnswer(bool connected);
    // Tells the page whether its tiles can be had (once it has loaded).
    void SendTilesState();
    void LoadRecording(bool hasFixes, const QString& routeScript);
    // The page's trip line for the recording (dispatcher): the whole trip's route when the
    // recording is one of several that follow each other, else none.
    QString TripScript(const VideoFileInfo& current);
    void SetValueLabels(const QString& longitude, const QString& latitude);
    void RunScript(const QString& script);

    PlaybackEngine& engine_;
    const bool active_;
    QWidget* mainWindow_ = nullptr; // not owned; null for the placeholder
    bool floating_ = false;
    bool laidOut_ = false;

    // Widgets (user-interface thread).
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* browser_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* latitudeCaption_ = nullptr;
    QLabel* longitudeCaption_ = nullptr;
    QLabel* latitudeValue_ = nullptr;
    QLabel* longitudeValue_ = nullptr;
    CButtonStyle* floatButton_ = nullptr;
    MapStatusPicture* notConnectedPicture_ = nullptr;
    MapStatusPicture* noGpsPicture_ = nullptr;
    MapPane* placeholder_ = nullptr; // owned
    MapConnectivityProbe* probe_ = nullptr;
    QPixmap titleBand_;

    // Map state (user-interface thread).
    MapArea area_ = MapArea::Browser;
    QString pagePath_;
    QString tileUrl_;
    bool pageLoaded_ = false;
    bool pageFailed_ = false;        // the last load of the page failed: the picture shows
    QTimer* reprobe_ = nullptr;      // asks again while the tile server cannot be reached
    QTimer* browserTimer_ = nullptr; // StartBrowser at the latest
    bool navigateWanted_ = false;
    bool buttonConnected_ = false;
    QString pendingRoute_;
    bool hasPendingPosition_ = false;
    double pendingLatitude_ = 0;
    double pendingLongitude_ = 0;
    // The place the page's marker was last sent to: the position ticks several times per fix,
    // and each call makes the page draw a new frame.
    bool markerSent_ = false;
    double sentLatitude_ = 0;
    double sentLongitude_ = 0;

    std::atomic<bool> connected_{false};
    // Set at the first position report (the browser's start is then asked).
    bool browserAsked_ = false;

    // The first recording of the trip the page shows, and the texts last written to the value
    // labels.
    QByteArray shownTripStart_;
    QString shownLongitude_;
    QString shownLatitude_;

    // Moving and sizing the floating window by hand where the window system will not.
    HitArea dragArea_ = HitArea::Nowhere;
    QPoint dragStart_;
    QRect dragGeometry_;
};

} // namespace velorina
