#include "telemetry/map_control.h"

#include "base/log.h"
#include "base/string_table.h"
#include "base/ui_thread.h"
#include "catalogue/mp4_file_loader.h"
#include "catalogue/trips.h"
#include "controls/button_style.h"
#include "controls/control_ids.h"
#include "controls/resource_manager.h"
#include "controls/skin_drawing.h"
#include "telemetry/map_page.h"
#include "telemetry/map_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <unistd.h>
#include <utility>

namespace velorina {

void PrepareWebEngine()
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

namespace {

constexpr const char* kClassName = "GPSMapControl";

constexpr int kTitleBandBitmap = 152;
constexpr int kNotConnectedPng = 268;
constexpr int kNoGpsPng = 103;
constexpr int kZoomInText = 270;
constexpr int kZoomOutText = 271;
constexpr int kNoGpsTip = 272;
constexpr int kNotConnectedTip = 273;
constexpr int kPopupTip = 274;
constexpr int kTilesOfflineNote = 1501;
constexpr int kPictureWidth = 128;
constexpr int kPictureHeight = 158;
constexpr int kEdge = 10; // the floating window's sizing edges

// Float button icons (normal, pressed, hover) by docking state and connectivity.
constexpr int kDockedConnected[3] = {353, 354, 358};
constexpr int kFloatingConnected[3] = {355, 359, 355};
constexpr int kDockedOffline[3] = {358, 358, 358};
constexpr int kFloatingOffline[3] = {357, 357, 357};

// No position: the camera maker's own text in the Korean window, an English one otherwise.
QString NoDataText();

bool Korean()
{
    return StringTable::CurrentLanguage() == Language::Korean;
}

QString NoDataText()
{
    return Korean() ? QStringLiteral("데이터없음") : QStringLiteral("No data");
}

QLabel* MakeLabel(QWidget* parent, int id, const QString& text, Qt::Alignment alignment)
{
    auto* label = new QLabel(text, parent);
    SetControlId(label, id);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setFont(skin::ControlFont(10));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, skin::kText);
    colours.setColor(QPalette::Window, skin::kPaneBackground);
    label->setPalette(colours);
    label->setAutoFillBackground(true);
    return label;
}

// Passes the map page's own files and the tile server's tiles; blocks every other request.
// Runs on the user-interface thread.
class MapRequestFilter : public QWebEngineUrlRequestInterceptor
{
public:
    MapRequestFilter(QString pagePath, QString tileUrl, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), pagePath_(std::move(pagePath)),
          tileUrl_(std::move(tileUrl))
    {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!MapPageMayRequest(info.requestUrl(), pagePath_, tileUrl_)) {
            LogNotification(QStringLiteral("map page request blocked: ") +
                                info.requestUrl().toDisplayString(),
                            kClassName, "interceptRequest");
            info.block(true);
        }
    }

private:
    QString pagePath_;
    QString tileUrl_;
};

} // namespace

// A status picture of the map pane: a PNG of the resource library centred in its natural
// size on the pane's background.
class MapStatusPicture : public QWidget
{
public:
    MapStatusPicture(int number, QWidget* parent) : QWidget(parent), number_(number) {}

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        if (picture_.isNull()) {
            const qreal ratio = devicePixelRatioF();
            picture_.loadFromData(ResourceManager::Instance().GetRes(number_, ratio), "PNG");
            picture_.setDevicePixelRatio(
                ratio > 1 && !picture_.isNull() && picture_.width() > kPictureWidth ? 2.0 : 1.0);
        }
        QPainter p(this);
        p.fillRect(rect(), skin::kPaneBackground);
        if (!picture_.isNull()) {
            p.drawImage(QPoint((width() - kPictureWidth) / 2, (height() - kPictureHeight) / 2),
                        picture_);
        }
    }

private:
    int number_;
    QImage picture_;
};

MapPane::MapPane(PlaybackEngine& engine, QWidget* parent)
    : QWidget(parent), engine_(engine), active_(true), mainWindow_(parent)
{
    LogEvent(QStringLiteral("GPSMapControl Create"), kClassName, "GPSMapControl");
    pagePath_ = FindMapPage();
    tileUrl_ = MapTileUrl();
    Initialise();
    ConnectEngine(engine_);
}

MapPane::MapPane(PlaybackEngine& engine, QWidget* mainWindow, PlaceholderTag)
    : QWidget(mainWindow), engine_(engine), active_(false)
{
    LogEvent(QStringLiteral("GPSMapControl Create"), kClassName, "GPSMapControl");
    Initialise();
}

MapPane::~MapPane()
{
    delete placeholder_;
    // The page goes before its profile.
    delete browser_;
    delete profile_;
}

void MapPane::Initialise()
{
    LogEvent(QStringLiteral("GPSMapControl Create"), kClassName, "OnInitDialog");
    titleBand_ = ResourceManager::Instance().GetBitmap(kTitleBandBitmap);
    setMouseTracking(true);

    const bool korean = Korean();
    title_ = MakeLabel(this, ids::map_pane::kTitle,
                       korean ? QStringLiteral("지도") : QStringLiteral("Map"), Qt::AlignLeft);
    title_->setAutoFillBackground(false);
    title_->setFont(font());
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    latitudeCaption_ =
        MakeLabel(this, ids::map_pane::kLatitudeCaption,
                  korean ? QStringLiteral("위도 :") : QStringLiteral("Latitude :"), Qt::AlignLeft);
    longitudeCaption_ = MakeLabel(
        this, ids::map_pane::kLongitudeCaption,
        korean ? QStringLiteral("경도 : ") : QStringLiteral("Longitude : "), Qt::AlignLeft);
    latitudeCaption_->setFont(skin::ControlFont(9));
    longitudeCaption_->setFont(skin::ControlFont(9));
    latitudeValue_ =
        MakeLabel(this, ids::map_pane::kLatitudeValue, QStringLiteral("-"), Qt::AlignRight);
    longitudeValue_ =
        MakeLabel(this, ids::map_pane::kLongitudeValue, QStringLiteral("-"), Qt::AlignRight);

    floatButton_ = new CButtonStyle(this);
    SetControlId(floatButton_, ids::map_pane::kFloat);
    floatButton_->SetBackground(kTitleBandBitmap);
    floatButton_->setText(StringTable::Text(kZoomInText));
    floatButton_->setToolTip(StringTable::Text(kPopupTip));
    connect(floatButton_, &QAbstractButton::clicked, this, [this] { OnBnClickedPopup(); });

    notConnectedPicture_ = new MapStatusPicture(kNotConnectedPng, this);
    SetControlId(notConnectedPicture_, ids::map_pane::kNotConnectedPicture);
    notConnectedPicture_->setToolTip(StringTable::Text(kNotConnectedTip));
    notConnectedPicture_->hide();
    noGpsPicture_ = new MapStatusPicture(kNoGpsPng, this);
    SetControlId(noGpsPicture_, ids::map_pane::kNoGpsPicture);
    noGpsPicture_->setToolTip(StringTable::Text(kNoGpsTip));
    noGpsPicture_->hide();

    buttonConnected_ = false;
    SetButtonIcons();
    if (active_) {
        // The web view (and with it the web engine and its renderer process) comes after the
        // first pictures: see StartBrowser.
        browserTimer_ = new QTimer(this);
        browserTimer_->setSingleShot(true);
        connect(browserTimer_, &QTimer::timeout, this, [this] { StartBrowser(); });
        browserTimer_->start(kBrowserLatestMs);
        probe_ = new MapConnectivityProbe(MapProbeAddress(tileUrl_), this);
        connect(probe_, &MapConnectivityProbe::Finished, this,
                [this](bool connected) { OnProbeAnswer(connected); });
        reprobe_ = new QTimer(this);
        reprobe_->setSingleShot(true);
        reprobe_->setInterval(kReprobeMs);
        connect(reprobe_, &QTimer::timeout, this, [this] { probe_->Start(); });
        RequestMap(true);
        if (!floating_ && mainWindow_ != nullptr) {
            floatButton_->setText(StringTable::Text(kZoomInText));
            CreatePlaceholder();
        }
    } else {
        // The placeholder only holds the docked place: no browser, no values.
        floatButton_->setEnabled(false);
        for (QLabel* label :
             {latitudeCaption_, longitudeCaption_, latitudeValue_, longitudeValue_}) {
            label->hide();
        }
    }
    laidOut_ = true;
    LayOut();
}

void MapPane::PrepareHostWindow(QWidget* window)
{
    // Never shown, so it never makes a GL context of its own; its presence is what counts.
    auto* anchor = new QQuickWidget(window);
    anchor->setObjectName(QStringLiteral("map-composition-anchor"));
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    anchor->setGeometry(0, 0, 1, 1);
    anchor->hide();
}

void MapPane::CreateBrowser()
{
    // A profile of our own keeps the tiles in the per-user cache folder, so an area seen
    // once shows again without a connection.
    profile_ = new QWebEngineProfile(QStringLiteral("map"));
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty()) {
        profile_->setCachePath(QDir(cache).filePath(QStringLiteral("map")));
    }
    profile_->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    // Tile servers ask applications to name themselves.
    profile_->setHttpUserAgent(profile_->httpUserAgent() + QStringLiteral(" VelorinaPlayer/") +
                               QCoreApplication::applicationVersion());

    // The page loads its own files and the tile server's tiles, nothing else.
    profile_->setUrlRequestInterceptor(new MapRequestFilter(pagePath_, tileUrl_, profile_));

    browser_ = new QWebEngineView(this);
    SetControlId(browser_, ids::map_pane::kBrowser);
    browser_->setPage(new QWebEnginePage(profile_, browser_));
    browser_->page()->setBackgroundColor(skin::kPaneBackground);
    // The page is a local file whose tiles are remote. This web engine checks both settings on
    // every request, the page's own: without local file access it would not get its own
    // scripts, without remote access no tile. Both stay on; the filter above is what keeps
    // the page from other files and other hosts.
    QWebEngineSettings* settings = browser_->page()->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    browser_->setContextMenuPolicy(Qt::NoContextMenu);
    connect(browser_, &QWebEngineView::loadFinished, this, [this](bool ok) {
        pageLoaded_ = ok && browser_->url().fileName() == QStringLiteral("map.htm");
        pageFailed_ = !pageLoaded_;
        if (!pageLoaded_) {
            // The page itself cannot be shown: that is what the picture is for.
            LogEvent(QStringLiteral("map.htm did not load"), kClassName, "loadFinished");
            if (area_ == MapArea::Browser) {
                ShowArea(MapArea::NotConnected);
            }
            return;
        }
        SendTilesState();
        markerSent_ = false;
        if (!pendingRoute_.isEmpty()) {
            RunScript(pendingRoute_);
        }
        if (hasPendingPosition_) {
            hasPendingPosition_ = false;
            CallPositionChange(pendingLatitude_, pendingLongitude_);
        }
        emit PageReady();
    });
    browser_->hide();
}

void MapPane::StartBrowser()
{
    if (!active_ || browser_ != nullptr) {
        return;
    }
    browserTimer_->stop();
    CreateBrowser();
    LayOut();
    // What the pane shows was decided meanwhile (the page's place, "no GPS", "not
    // connected"); the page loads whatever it is, as it would have at the start.
    ShowArea(area_);
    navigateWanted_ = true;
    LoadPageIfWanted();
}

void MapPane::CreatePlaceholder()
{
    placeholder_ = new MapPane(engine_, mainWindow_, PlaceholderTag{});
    placeholder_->setGeometry(DockedPlace(mainWindow_->size()));
    placeholder_->show();
    placeholder_->hide();
}

QRect MapPane::DockedPlace(const QSize& mainClient)
{
    return {mainClient.width() - 285, 46, 280, mainClient.height() / 3 + 50};
}

void MapPane::SetButtonIcons()
{
    const int* icons = floating_ ? (buttonConnected_ ? kFloatingConnected : kFloatingOffline)
                                 : (buttonConnected_ ? kDockedConnected : kDockedOffline);
    floatButton_->SetIcons(icons[0], icons[1], icons[2]);
    // The map floats whenever its page can be shown (offline too), and a floating pane can
    // always be docked again.
    floatButton_->setEnabled(active_ && (buttonConnected_ || floating_ || !pagePath_.isEmpty()));
    floatButton_->update();
}

void MapPane::ShowArea(MapArea area)
{
    area_ = area;
    if (browser_ != nullptr) {
        browser_->setVisible(area == MapArea::Browser);
    }
    notConnectedPicture_->setVisible(area == MapArea::NotConnected);
    noGpsPicture_->setVisible(area == MapArea::NoGps);
    update();
}

bool MapPane::ProbeRunning() const
{
    return probe_ != nullptr && probe_->Running();
}

void MapPane::LoadPageIfWanted()
{
    // Before the web view exists the wish is kept; StartBrowser loads the page.
    if (browser_ == nullptr) {
        return;
    }
    if (navigateWanted_ &&
        (pageFailed_ || browser_->url().fileName() != QStringLiteral("map.htm"))) {
        if (pagePath_.isEmpty()) {
            LogEvent(QStringLiteral("map.htm not found"), kClassName, "ShowMap");
        } else {
            pageLoaded_ = false;
            pageFailed_ = false;
            browser_->load(MapPageUrl(pagePath_, tileUrl_));
        }
    }
    navigateWanted_ = false;
}

void MapPane::RequestMap(bool navigate)
{
    navigateWanted_ = navigateWanted_ || navigate;
    // The page is a local file: it shows with or without a network. The tiles' state follows
    // the probe's answer.
    LoadPageIfWanted();
    ShowArea(pagePath_.isEmpty() || pageFailed_ ? MapArea::NotConnected : MapArea::Browser);
    reprobe_->stop();
    probe_->Start();
}

void MapPane::OnProbeAnswer(bool connected)
{
    const bool changed = connected != connected_.load();
    connected_.store(connected);
    buttonConnected_ = connected;
    SetButtonIcons();
    if (changed) {
        SendTilesState();
    }
    // Offline: ask again until the tile server answers (only while the page is in use).
    if (!connected && area_ == MapArea::Browser) {
        reprobe_->start();
    }
    emit ConnectivityChanged(connected);
}

void MapPane::SendTilesState()
{
    if (pageLoaded_) {
        RunScript(TilesOnlineScript(connected_.load(), StringTable::Text(kTilesOfflineNote)));
    }
}

void MapPane::LoadRecording(bool hasFixes, const QString& routeScript)
{
    hasPendingPosition_ = false;
    markerSent_ = false;
    pendingRoute_ = hasFixes ? routeScript : QStringLiteral("setRoute([]);");
    if (pageLoaded_) {
        RunScript(pendingRoute_);
    }
    if (!hasFixes) {
        reprobe_->stop();
        ShowArea(MapArea::NoGps);
        return;
    }
    RequestMap(true);
}

void MapPane::RunScript(const QString& script)
{
    if (browser_ != nullptr) {
        browser_->page()->runJavaScript(script);
    }
}

void MapPane::CallPositionChange(double latitude, double longitude)
{
    // A value off the globe never reaches the page: its map spins on it without end.
    if (!GPSInfo{latitude, longitude}.HasPosition()) {
        return;
    }
    if (!pageLoaded_) {
        hasPendingPosition_ = true;
        pendingLatitude_ = latitude;
        pendingLongitude_ = longitude;
        return;
    }
    if (markerSent_ && latitude == sentLatitude_ && longitude == sentLongitude_) {
        return;
    }
    markerSent_ = true;
    sentLatitude_ = latitude;
    sentLongitude_ = longitude;
    RunScript(PositionChangeScript(latitude, longitude));
}

void MapPane::ConnectEngine(PlaybackEngine& engine)
{
    connect(&engine, &PlaybackEngine::filesOpened, this, [this] { RequestMap(false); });
    connect(&engine, &PlaybackEngine::stopped, this, [this] {
        SetValueLabels(QStringLiteral("-"), QStringLiteral("-"));
        RequestMap(false);
    });
    const auto clearLabels = [this] {
        SetValueLabels(QStringLiteral("-"), QStringLiteral("-"));
    };
    connect(&engine, &PlaybackEngine::ended, this, clearLabels);
    connect(&engine, &PlaybackEngine::fileNotFound, this, clearLabels);
    connect(&engine, &PlaybackEngine::metadataCreated, this, [this](const RecordingPtr& r) {
        if (r == nullptr) {
            return;
        }
        const bool hasFixes = !r->gpsFixes.empty();
        LoadRecording(hasFixes, hasFixes ? TripScript(*r) + RouteScript(r->gpsFixes) : QString());
    });
    connect(&engine, &PlaybackEngine::positionChanged, this, &MapPane::ShowPosition);
}

void MapPane::ShowPosition(float position)
{
    if (!browserAsked_) {
        browserAsked_ = true;
        // The first position report: channel 1 shows its first pictures (channel 2 started
        // with the metadata, before it). The web engine starts a moment later.
        if (browser_ == nullptr) {
            browserTimer_->start(kBrowserAfterPictureMs);
        }
    }
    const RecordingPtr recording = engine_.Current();
    if (recording == nullptr || recording->gpsFixes.empty()) {
        return;
    }
    const int count = static_cast<int>(recording->gpsFixes.size());
    const GPSInfo fix = recording->gpsFixes[static_cast<std::size_t>(
        FixIndexForPosition(position, count, recording->durationSeconds))];
    // Offline too, the page shows the route and the marker without tiles.
    if (fix.HasPosition() && fix.latitude != 0 && fix.longitude != 0) {
        CallPositionChange(fix.latitude, fix.longitude);
        SetValueLabels(QString::asprintf("%f", fix.longitude),
                       QString::asprintf("%f", fix.latitude));
    } else {
        SetValueLabels(QString(), QString());
    }
}

QString MapPane::TripScript(const VideoFileInfo& current)
{
    // The trips of the recordings in time order (the list may be sorted otherwise).
    const std::vector<RecordingPtr> records = engine_.Recordings();
    std::vector<const VideoFileInfo*> byTime;
    byTime.reserve(records.size());
    for (const RecordingPtr& r : records) {
        byTime.push_back(r.get());
    }
    std::stable_sort(byTime.begin(), byTime.end(), [](const auto* a, const auto* b) {
        return a->recordedAt().IsEarlierThan(b->recordedAt());
    });
    // The current record is a fresh copy with its metadata: found by its file.
    const auto at = std::find_if(byTime.begin(), byTime.end(), [&current](const auto* r) {
        return r->nativePath() == current.nativePath();
    });
    if (at == byTime.end()) {
        shownTripStart_.clear();
        return TripRouteScript({}, false);
    }
    *at = &current;
    const std::size_t index = static_cast<std::size_t>(at - byTime.begin());
    for (const Trip& trip : GroupTrips(byTime)) {
        if (index < trip.first || index >= trip.End()) {
            continue;
        }
        if (trip.count < 2) {
            break; // a trip of one recording is its route
        }
        std::vector<GPSInfo> fixes;
        for (std::size_t i = trip.first; i < trip.End(); ++i) {
            fixes.insert(fixes.end(), byTime[i]->gpsFixes.begin(), byTime[i]->gpsFixes.end());
        }
        // The view takes the trip in when a new trip starts, and stays where the user put it
        // while the trip goes on.
        const QByteArray start = byTime[trip.first]->nativePath();
        const bool fit = start != shownTripStart_;
        shownTripStart_ = start;
        return TripRouteScript(fixes, fit);
    }
    shownTripStart_.clear();
    return TripRouteScript({}, false);
}

void MapPane::SetValueLabels(const QString& longitude, const QString& latitude)
{
    std::optional<QString> writeLongitude;
    std::optional<QString> writeLatitude;
    if (longitude != shownLongitude_) {
        shownLongitude_ = longitude;
        writeLongitude = longitude;
    }
    if (latitude != shownLatitude_) {
        shownLatitude_ = latitude;
        writeLatitude = latitude;
    }
    if (longitude.isEmpty() && latitude.isEmpty()) {
        writeLongitude = NoDataText();
        writeLatitude = NoDataText();
    }
    if (!writeLongitude && !writeLatitude) {
        return;
    }
    if (writeLongitude) {
        longitudeValue_->setText(*writeLongitude);
    }
    if (writeLatitude) {
        latitudeValue_->setText(*writeLatitude);
    }
}

QString MapPane::LatitudeText() const
{
    return latitudeValue_->text();
}

QString MapPane::LongitudeText() const
{
    return longitudeValue_->text();
}

void MapPane::OnBnClickedPopup()
{
    LogEvent(QStringLiteral("Popup Click"), kClassName, "OnBnClickedPopup");
    if (mainWindow_ == nullptr) {
        return;
    }
    const QRect docked = DockedPlace(mainWindow_->size());
    if (!floating_) {
        if (placeholder_ != nullptr) {
            placeholder_->setGeometry(docked);
            placeholder_->show();
        }
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        // A window of its own, still owned by the main window: it goes with it.
        setParent(mainWindow_, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setMinimumSize(kFloatingWidth, kFloatingHeight);
        setGeometry(QRect(origin + QPoint(10, 10), QSize(kFloatingWidth, kFloatingHeight)));
        floating_ = true;
        floatButton_->setText(StringTable::Text(kZoomOutText));
        show();
    } else {
        setMinimumSize(0, 0);
        if (placeholder_ != nullptr) {
            placeholder_->hide();
        }
        setParent(mainWindow_, Qt::Widget);
        floating_ = false;
        setGeometry(docked);
        floatButton_->setText(StringTable::Text(kZoomInText));
        show();
    }
    SetButtonIcons();
    LogEvent(QStringLiteral("Popup end"), kClassName, "OnBnClickedPopup");
}

MapPane::HitArea MapPane::HitTest(const QPoint& point) const
{
    if (!floating_) {
        return HitArea::Nowhere;
    }
    const bool bottom = point.y() > height() - kEdge;
    const bool right = point.x() > width() - kEdge;
    if (bottom && right) {
        return HitArea::BottomRight;
    }
    if (bottom) {
        return HitArea::Bottom;
    }
    if (right) {
        return HitArea::Right;
    }
    return rect().contains(point) ? HitArea::Caption : HitArea::Nowhere;
}

void MapPane::mousePressEvent(QMouseEvent* event)
{
    const HitArea area = HitTest(event->position().toPoint());
    if (event->button() != Qt::LeftButton || area == HitArea::Nowhere) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWindow* window = windowHandle();
    bool system = false;
    if (window != nullptr) {
        switch (area) {
        case HitArea::Caption:
            system = window->startSystemMove();
            break;
        case HitArea::Right:
            system = window->startSystemResize(Qt::RightEdge);
            break;
        case HitArea::Bottom:
            system = window->startSystemResize(Qt::BottomEdge);
            break;
        case HitArea::BottomRight:
            system = window->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
            break;
        case HitArea::Nowhere:
            break;
        }
    }
    // Without a window manager that moves windows, the pane moves and sizes itself.
    dragArea_ = system ? HitArea::Nowhere : area;
    dragStart_ = event->globalPosition().toPoint();
    dragGeometry_ = geometry();
    event->accept();
}

void MapPane::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint delta = event->globalPosition().toPoint() - dragStart_;
    switch (dragArea_) {
    case HitArea::Caption:
        move(dragGeometry_.topLeft() + delta);
        return;
    case HitArea::Right:
        resize(dragGeometry_.width() + delta.x(), dragGeometry_.height());
        return;
    case HitArea::Bottom:
        resize(dragGeometry_.width(), dragGeometry_.height() + delta.y());
        return;
    case HitArea::BottomRight:
        resize(dragGeometry_.size() + QSize(delta.x(), delta.y()));
        return;
    case HitArea::Nowhere:
        break;
    }
    switch (HitTest(event->position().toPoint())) {
    case HitArea::Right:
        setCursor(Qt::SizeHorCursor);
        break;
    case HitArea::Bottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case HitArea::BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    default:
        unsetCursor();
        break;
    }
    QWidget::mouseMoveEvent(event);
}

void MapPane::mouseReleaseEvent(QMouseEvent* event)
{
    dragArea_ = HitArea::Nowhere;
    QWidget::mouseReleaseEvent(event);
}

void MapPane::LayOut()
{
    const int w = width();
    const int h = height();
    title_->setGeometry(10, 11, 70, 20);
    floatButton_->setGeometry(w - 40, 1, 33, 33);
    if (browser_ != nullptr) {
        browser_->setGeometry(2, 35, std::max(0, w - 4), std::max(0, h - 65));
    }
    const QRect picture((w - kPictureWidth) / 2, (h - kPictureHeight) / 2, kPictureWidth,
                        kPictureHeight);
    notConnectedPicture_->setGeometry(picture);
    noGpsPicture_->setGeometry(picture);
    // A caption wider than its 40 pixels ("Longitude : ") keeps its whole text.
    const auto captionWidth = [](const QLabel* caption) {
        return std::max(40, caption->fontMetrics().horizontalAdvance(caption->text().trimmed()));
    };
    latitudeCaption_->setGeometry(20, h - 23, captionWidth(latitudeCaption_), 13);
    latitudeValue_->setGeometry(60, h - 23, 60, 13);
    longitudeCaption_->setGeometry(150, h - 23, captionWidth(longitudeCaption_), 13);
    longitudeValue_->setGeometry(200, h - 23, 60, 13);
}

void MapPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (laidOut_) {
        LayOut();
    }
}

void MapPane::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.fillRect(rect(), skin::kPaneBackground);
    if (!titleBand_.isNull()) {
        p.drawPixmap(QRect(0, -1, width(), 34), titleBand_);
    }
}

} // namespace velorina
