#include "playback/channel_video_pane.h"

#include "base/log.h"
#include "base/ui_thread.h"
#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"
#include "catalogue/trips.h"
#include "controls/resource_manager.h"
#include "bus/playback_state.h"
#include "playback/player_arithmetic.h"
#include "playback/vlc_arguments.h"
#include "playback/vlc_events.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <malloc.h>
#include <xcb/xcb.h>

namespace velorina {

namespace {

const QColor kBackground(51, 51, 51);
// How long channel 2 waits for its player to report a pause, and how often it asks again
// meanwhile.
constexpr std::chrono::milliseconds kPauseWait{1000};
constexpr std::chrono::milliseconds kPauseAskAgain{50};
constexpr int kIdleBitmap = 310;
// How far into the current recording the next one's standby is built: under way, away from
// both channels' start.
constexpr float kStandbyFrom = 0.2F;
// The pane's own message (PostTo, outside the bus's catalogue): start the standby now; its
// index is the ticket it was asked with.
constexpr unsigned kStartAhead = 1001;
// How early the standby resumes before the current recording's end: about a frame, its time
// from resuming to its next picture.
constexpr std::chrono::milliseconds kStartLead{33};
// The end is timed from the pace over at least this long, and only once it is this near
// (position reports come every 250-500 ms).
constexpr std::chrono::milliseconds kPaceFrom{1000};
constexpr std::chrono::milliseconds kStartWithin{1000};

// The X connection, a surface's X window and the screen's description; no connection off X11
// or before the window exists.
struct XSurface
{
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    const xcb_screen_t* screen = nullptr;
};

XSurface XSurfaceOf(quintptr nativeId)
{
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    XSurface out;
    out.window = static_cast<xcb_window_t>(nativeId);
    out.connection = x11 != nullptr && out.window != 0 ? x11->connection() : nullptr;
    if (out.connection != nullptr) {
        out.screen = xcb_setup_roots_iterator(xcb_get_setup(out.connection)).data;
    }
    return out;
}

} // namespace

// ---- VideoSurface -------------------------------------------------------------------------

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent)
{
    // Only the video surfaces need X windows of their own: libvlc draws into them. Left to
    // itself Qt would give every sibling up the chain one too, about fifty in the main window,
    // each resized, exposed and flushed apart.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_PaintOnScreen);
    QPalette p = palette();
    p.setColor(QPalette::Window, kBackground);
    setPalette(p);
    setAutoFillBackground(true);
    nativeId_.store(static_cast<quintptr>(winId()));
    FillBackgroundOnExpose();
}

void VideoSurface::FillBackgroundOnExpose()
{
    const auto [connection, window, screen] = XSurfaceOf(NativeId());
    if (connection == nullptr || screen == nullptr) {
        return;
    }
    // libvlc draws the picture into a window of its own the picture's size; the rest of the
    // surface, the bands beside a picture of another shape, is this window. Qt makes it without
    // a background, and nobody paints it (no paint engine): what the X server uncovers there
    // kept the last picture before a resize or a move of libvlc's window, or what a closed
    // box or tool tip showed. With a background pixel the server fills it itself.
    uint32_t pixel = screen->black_pixel;
    xcb_alloc_color_reply_t* colour =
        xcb_alloc_color_reply(connection,
                              xcb_alloc_color(connection, screen->default_colormap,
                                              static_cast<uint16_t>(kBackground.red() * 257),
                                              static_cast<uint16_t>(kBackground.green() * 257),
                                              static_cast<uint16_t>(kBackground.blue() * 257)),
                              nullptr);
    if (colour != nullptr) {
        pixel = colour->pixel;
        std::free(colour);
    }
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(connection, 0, window, 0, 0, 0, 0); // what is already on screen
    xcb_flush(connection);
}

void VideoSurface::KeepScreenOnExpose(bool keep)
{
    const auto [connection, window, screen] = XSurfaceOf(NativeId());
    if (connection == nullptr) {
        return;
    }
    // Qt makes its windows without a background; libvlc's has the screen's black, which is
    // what fills the bars beside a picture of another shape.
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    const uint32_t black = screen != nullptr ? screen->black_pixel : 0;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (tree != nullptr) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_change_window_attributes(connection, children[i],
                                         keep ? XCB_CW_BACK_PIXMAP : XCB_CW_BACK_PIXEL,
                                         keep ? &none : &black);
        }
        std::free(tree);
    }
    xcb_flush(connection);
}

QPaintEngine* VideoSurface::paintEngine() const
{
    return nullptr;
}

bool VideoSurface::event(QEvent* e)
{
    if (e->type() == QEvent::WinIdChange) {
        nativeId_.store(static_cast<quintptr>(internalWinId()));
        FillBackgroundOnExpose();
    }
    return QWidget::event(e);
}

// ---- IdlePicture ------------------------------------------------------------------------

IdlePicture::IdlePicture(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void IdlePicture::SetPicture(const QPixmap& picture)
{
    picture_ = picture;
    QWidget::update();
}

void IdlePicture::paintEvent(QPaintEvent* /*e*/)
{
    QPainter painter(this);
    if (picture_.isNull()) {
        painter.fillRect(rect(), kBackground);
    } else {
        painter.drawPixmap(rect(), picture_);
    }
}

// ---- ChannelVideoPane ---------------------------------------------------------------------

ChannelVideoPane::ChannelVideoPane(int channel, MessageBus& bus, PlaybackState& state,
                                   QWidget* parent)
    : QWidget(parent), bus_(bus), state_(state), eventContext_{bus, state, {}}, channel_(channel)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, kBackground);
    setPalette(p);
    setAutoFillBackground(true);
    // Made in this order the first is the lower one: surface 0 is shown on top.
    surfaces_[1] = new VideoSurface(this);
    surfaces_[0] = new VideoSurface(this);
}

ChannelVideoPane::~ChannelVideoPane()
{
    Q_ASSERT(!registered_); // the most-derived destructor unregisters
}

void ChannelVideoPane::Register()
{
    bus_.AddListener(this);
    registered_ = true;
}

void ChannelVideoPane::Unregister()
{
    if (registered_) {
        bus_.RemoveListener(this);
        registered_ = false;
    }
    player_.Release();
    standby_ = {};
    spare_.Release();
    instance_.reset();
}

bool ChannelVideoPane::Initialise(int flip)
{
    vlc_ = SharedVlcFunctions(&loadError_);
    if (!vlc_) {
        return false;
    }
    RebuildPlayer(flip);
    initialised_.store(true);
    return true;
}

const VlcInstance& ChannelVideoPane::InstanceFor(int flip, float brightness)
{
    if (!instance_ || instanceFlip_ != flip || instanceBrightness_ != brightness) {
        instance_ = NewChannelInstance(vlc_, flip, brightness);
        instanceFlip_ = flip;
        instanceBrightness_ = brightness;
        instancesMade_.fetch_add(1);
    }
    return instance_;
}

void ChannelVideoPane::RebuildPlayer(int flip)
{
    trimDue_ = true;
    const float brightness = Brightness();
    const VlcInstance& instance = InstanceFor(flip, brightness);
    // A stopped player has let go of its audio output, and libvlc sets the volume only on an
    // output that exists (channel 2 must stay silent): such a player is made again.
    if (player_.IsOn(instance) && vlc_->audioGetVolume(player_.Player()) >= 0) {
        return; // the next media goes to this player: its outputs stay
    }
    player_.Release();
    player_ = ChannelPlayer::Create(vlc_, instance, ShownSurface()->NativeId(),
                                    channel_ == 1 ? ChannelOneEvents() : ChannelTwoEvents(),
                                    &eventContext_);
    playersMade_.fetch_add(1);
    adjustFilterOn_ = brightness != 1.0F;
}

float ChannelVideoPane::Brightness() const
{
    return channel_ == 1 ? state_.firstChannelBrightness.load()
                         : state_.secondChannelBrightness.load();
}

QByteArray ChannelVideoPane::NextInTrip() const
{
    // The session changes the list only on this (the dispatcher) thread, so the current
    // record and the next index read apart still belong together.
    const RecordingPtr current = bus_.CurrentRecording();
    int next = 0;
    if (!current || !current->metadataLoaded || !bus_.NextIndex(next)) {
        return {};
    }
    const RecordingPtr following = bus_.Recordings().At(next);
    if (!following || following == current || !ContinuesTrip(*current, *following)) {
        return {};
    }
    if (channel_ == 1) {
        return following->nativePath();
    }
    // The next record's metadata (which names its rear file) is read when it becomes current.
    return following->metadataLoaded ? following->secondChannelNativePath
                                     : FindSecondChannel(following->nativePath()).native;
}

void ChannelVideoPane::PrepareStandby(const QByteArray& path, int flip)
{
    DropStandby();
    VideoSurface* const surface = StandbySurface();
    // libvlc's X output draws only into a mapped window; under the shown surface nothing of
    // it is seen. Queued: the surface is mapped long before the standby's first picture.
    PostToUiThread(this, [surface] {
        surface->show();
        surface->lower();
    });
    const float brightness = Brightness();
    const VlcInstance& instance = InstanceFor(flip, brightness);
    if (spare_.IsOn(instance) && vlc_->audioGetVolume(spare_.Player()) >= 0) {
        // Giving it the file stops what it held (off the change); its outputs stay.
        standby_.player = std::move(spare_);
    } else {
        spare_.Release();
        standby_.player = ChannelPlayer::Create(vlc_, instance, surface->NativeId(), {}, nullptr);
        playersMade_.fetch_add(1);
    }
    standby_.path = path;
    standby_.flip = flip;
    standby_.brightness = brightness;
    standby_.rate = rate_.load();
    if (!OpenChannelMedia(vlc_, channel_, standby_.player, path)) {
        DropStandby();
        return;
    }
    const VlcFunctionExecutor exec = Executor();
    exec.SetVolume(standby_.player.Player(), 0);
    exec.SetRate(standby_.player.Player(), standby_.rate);
    // Played, not opened with ":start-paused": libvlc 3.0 pauses such a player before its
    // buffering ends and buffers again when it resumes, which took 300-450 ms to the first
    // new picture here; paused once started (HandleStandby) it resumes within about two
    // frames. Until the pause it plays silently on the hidden surface, from its start.
    exec.Play(standby_.player.Player());
}

bool ChannelVideoPane::IsUnderWay(libvlc_media_player_t* player) const
{
    return vlc_->mediaPlayerGetState(player) == libvlc_Playing &&
           vlc_->mediaPlayerGetPosition(player) > 0.0F;
}

bool ChannelVideoPane::TakeOverStandby(const QByteArray& path, int flip, int volume)
{
    const libvlc_state_t state = standby_.player.Player() != nullptr
                                     ? vlc_->mediaPlayerGetState(standby_.player.Player())
                                     : libvlc_Error;
    // A standby that ended, stopped or failed cannot play on.
    const bool alive = state == libvlc_Opening || state == libvlc_Buffering ||
                       state == libvlc_Playing || state == libvlc_Paused;
    if (!alive || path.isEmpty() || standby_.path != path || standby_.flip != flip ||
        standby_.brightness != Brightness() || standby_.rate != rate_.load()) {
        DropStandby();
        return false;
    }
    const VlcFunctionExecutor exec = Executor();
    // Nothing the old player does from now on reaches the bus; its last picture stays shown
    // until the standby surface is raised.
    player_.DetachEvents();
    exec.SetPause(player_.Player());
    spare_.Release(); // none by now: making the standby took it
    spare_ = std::move(player_);
    player_ = std::move(standby_.player);
    eventsHeld_ = standby_.started;
    standby_ = {};
    ++startTicket_;
    if (!eventsHeld_) {
        player_.AttachEvents(channel_ == 1 ? ChannelOneEvents() : ChannelTwoEvents(),
                             &eventContext_);
    }
    adjustFilterOn_ = Brightness() != 1.0F;
    exec.SetVolume(player_.Player(), volume);
    shown_.store(1 - shown_.load());
    trimDue_ = true;
    return true;
}

void ChannelVideoPane::DropStandby()
{
    ++startTicket_;
    if (standby_.started) {
        RaiseShownSurface();
    }
    if (standby_.player.Player() != nullptr) {
        Executor().SetPause(standby_.player.Player());
        spare_.Release(); // none by now: making the standby took it
        spare_ = std::move(standby_.player);
    }
    standby_ = {};
}

void ChannelVideoPane::ReleaseSpare()
{
    spare_.Release();
}

void ChannelVideoPane::RaiseSurface(VideoSurface* surface)
{
    PostToUiThread(this, [surface] {
        surface->KeepScreenOnExpose(true);
        surface->show();
        surface->raise();
    });
    restoreBackground_ = true;
}

bool ChannelVideoPane::PlaysAlready() const
{
    // libvlc sets the state, then reports it: a player in this state has made its report.
    return vlc_->mediaPlayerGetState(player_.Player()) == libvlc_Playing;
}

void ChannelVideoPane::AttachHeldEvents()
{
    if (std::exchange(eventsHeld_, false)) {
        player_.AttachEvents(channel_ == 1 ? ChannelOneEvents() : ChannelTwoEvents(),
                             &eventContext_);
    }
}

void ChannelVideoPane::ScheduleStandbyStart(float position)
{
    using namespace std::chrono;
    // When channel 1's handler posted this report (both channels time the end from it), else
    // now.
    const steady_clock::time_point now =
        state_.lastPosition.load() == position
            ? steady_clock::time_point(steady_clock::duration(state_.lastPositionAt.load()))
            : steady_clock::now();
    if (paceFromPosition_ < 0.0F || position < paceFromPosition_) {
        paceFrom_ = now;
        paceFromPosition_ = position;
        return;
    }
    if (standby_.player.Player() == nullptr || !standby_.paused || standby_.started) {
        return;
    }
    const duration<double, std::milli> span = now - paceFrom_;
    const double moved = static_cast<double>(position - paceFromPosition_);
    if (span < kPaceFrom || moved <= 0.0) {
        return;
    }
    // The position is libvlc's clock of the pictures shown (its buffering taken off), so the
    // end is as far ahead as the pace says; the standby's next picture follows the current
    // one's last by about a frame when it resumes a frame before that.
    const duration<double, std::milli> left = span * ((1.0 - position) / moved);
    if (left > kStartWithin) {
        return;
    }
    const auto due = now + duration_cast<steady_clock::duration>(left) - kStartLead;
    bus_.PostTo(this, kStartAhead, IndexPayload(++startTicket_), due);
}

bool ChannelVideoPane::HandleOwn(unsigned code, const MessagePayload* payload)
{
    switch (code) {
    case kStartAhead:
        if (payload != nullptr && payload->index == startTicket_) {
            StartStandbyAhead();
        }
        return true;
    case VIDEO_PLAY:
    case VIDEO_PAUSE:
    case VIDEO_STOP:
    case VIDEO_PREVIOUS:
    case VIDEO_NEXT:
    case NEW_VIDEO_PLAY:
    case VIDEO_RELOAD:
    case CHANGE_VIDEO_FRAME_POSITION:
    case CHANGE_VIDEO_SPEED:
    case VIDEO_FILE_NOT_FOUND:
        paceFromPosition_ = -1.0F;
        ++startTicket_;
        if (code == VIDEO_PLAY || code == VIDEO_PAUSE || code == CHANGE_VIDEO_FRAME_POSITION) {
            UndoStandbyStart();
        }
        return false;
    default:
        return false;
    }
}

void ChannelVideoPane::StartStandbyAhead()
{
    if (standby_.player.Player() == nullptr || !standby_.paused || standby_.started ||
        Executor().IsPlaying(player_.Player()) != 1) {
        return;
    }
    LogEvent(QStringLiteral("next recording started ahead of the end"), "ChannelVideoPane",
             "StartStandbyAhead");
    Executor().Play(standby_.player.Player());
    standby_.started = true;
    RaiseSurface(StandbySurface());
}

void ChannelVideoPane::UndoStandbyStart()
{
    if (!standby_.started) {
        return;
    }
    Executor().SetPause(standby_.player.Player());
    Executor().SetPosition(standby_.player.Player(), 0.0F);
    standby_.started = false;
    RaiseShownSurface();
}

void ChannelVideoPane::RaiseShownSurface()
{
    // Queued, ahead of the picture the player starts drawing after it.
    PostToUiThread(this, [this] {
        ShownSurface()->KeepScreenOnExpose(true);
        ShownSurface()->show();
        ShownSurface()->raise();
    });
    restoreBackground_ = true;
}

void ChannelVideoPane::HandleStandby(float position, int flip)
{
    if (channel_ == 1 && std::exchange(trimDue_, false)) {
        // What libvlc freed with the last recording's input (decoder pictures, buffers on
        // its many short-lived threads) stays with the allocator's per-thread pools unless
        // given back; without this the process grew by about 190 MB over the first 50 changes.
        // On a worker: it took 16-42 ms here, which would hold up this report.
        QThreadPool::globalInstance()->start([] { malloc_trim(0); });
    }
    if (std::exchange(restoreBackground_, false)) {
        // The new picture is drawn by now: bars beside it are painted black again.
        PostToUiThread(this, [surface = ShownSurface()] { surface->KeepScreenOnExpose(false); });
    }
    ScheduleStandbyStart(position);
    if (standby_.player.Player() != nullptr && !standby_.paused) {
        // Only once it plays: libvlc stops a player asked to pause before its input can
        // pause (still opening), and a stopped standby never resumes at the change; on a
        // loaded machine that left both channels paused at the start of the next recording.
        if (IsUnderWay(standby_.player.Player())) {
            // It has played a few hundred ms by now: back to its start, so that the next
            // recording plays on from its first picture.
            Executor().SetPause(standby_.player.Player());
            Executor().SetPosition(standby_.player.Player(), 0.0F);
            standby_.paused = true;
        }
        return;
    }
    if (position < kStandbyFrom || !standbyWanted_.exchange(false)) {
        return;
    }
    const QByteArray next = NextInTrip();
    if (next.isEmpty()) {
        // No standby to come: the spare would only keep the last file open.
        DropStandby();
        ReleaseSpare();
        return;
    }
    if (standby_.player.Player() != nullptr && standby_.path == next && standby_.flip == flip &&
        standby_.brightness == Brightness() && standby_.rate == rate_.load()) {
        return;
    }
    PrepareStandby(next, flip);
}

void ChannelVideoPane::DropOutdatedStandby()
{
    if (standby_.player.Player() != nullptr &&
        (standby_.brightness != Brightness() || standby_.rate != rate_.load())) {
        DropStandby();
        standbyWanted_.store(true);
    }
}

QByteArray ChannelVideoPane::CurrentNativePath(bool secondChannel, int* channelCount) const
{
    const RecordingPtr record = bus_.CurrentRecording();
    if (channelCount != nullptr) {
        *channelCount = record ? record->channelCount : 0;
    }
    if (!record) {
        return {};
    }
    return secondChannel ? record->secondChannelNativePath : record->nativePath();
}

bool ChannelVideoPane::HandleShared(unsigned code, const MessagePayload* payload)
{
    const VlcFunctionExecutor exec = Executor();
    libvlc_media_player_t* const player = player_.Player();
    switch (code) {
    case VIDEO_PAUSE:
        if (exec.IsPlaying(player) == 1) {
            exec.SetPause(player);
        }
        return true;
    case CHANGE_VIDEO_FRAME_POSITION:
        if (payload != nullptr) {
            ChangePosition(*payload);
        }
        return true;
    case CHANGE_VIDEO_SPEED:
        if (payload != nullptr) {
            rate_.store(payload->rate);
            exec.SetRate(player, payload->rate);
            DropOutdatedStandby();
        }
        return true;
    default:
        return false;
    }
}

void ChannelVideoPane::ChangePosition(const MessagePayload& payload)
{
    const VlcFunctionExecutor exec = Executor();
    libvlc_media_player_t* const player = player_.Player();
    const bool paused = exec.State(player) == libvlc_Paused;
    const RecordingPtr record = bus_.CurrentRecording();
    // One picture each: the front file's chunk count, taken for both channels (the camera
    // records both at the same rate).
    const int pictures = record ? record->videoChunkCount : 0;
    if (!paused || pictures <= 0) {
        exec.SetPosition(player, payload.position);
        seekedWhilePaused_ = false;
        steppedPicture_ = -1;
        steppedPlace_.store(-1.0F);
        return;
    }
    // Only on a player paused while playing: after a seek while paused libvlc's decoder holds
    // no picture ahead, and one of the first two steps would show nothing new.
    if (payload.frameStep && !seekedWhilePaused_ && exec.NextFrame(player)) {
        // Decoding on from the picture on screen, instead of again from the key picture
        // before the place. libvlc leaves its own place where it was: the place is kept here,
        // from the picture libvlc's place named at the pause.
        const int from = steppedPicture_ >= 0
                             ? steppedPicture_
                             : PictureOfPlace(Vlc()->mediaPlayerGetPosition(player), pictures);
        steppedPicture_ = std::min(from + 1, pictures - 1);
    } else {
        // A precise seek, to the middle of the picture that starts at or before the place (a
        // step: the next one), which is then shown: at a picture's very start libvlc may show
        // the one before. libvlc's own place then names where its reading stopped (past the
        // key picture), not that picture: the place is kept here too.
        const int to = payload.frameStep && steppedPicture_ >= 0
                           ? steppedPicture_ + 1
                           : PictureOfPlace(payload.position, pictures);
        steppedPicture_ = std::min(to, pictures - 1);
        exec.SetPosition(player, PicturePlace(steppedPicture_, pictures) + 0.5F / pictures);
        seekedWhilePaused_ = true;
    }
    steppedPlace_.store(PicturePlace(steppedPicture_, pictures));
}

void ChannelVideoPane::KeepPlace(unsigned code)
{
    switch (code) {
    case VIDEO_PLAY:
    case VIDEO_STOP:
    case VIDEO_END_REACHED:
    case VIDEO_RELOAD:
    case NEW_VIDEO_PLAY:
    case VIDEO_PREVIOUS:
    case VIDEO_NEXT:
    case VIDEO_FILE_NOT_FOUND:
        seekedWhilePaused_ = false;
        steppedPicture_ = -1;
        steppedPlace_.store(-1.0F);
        break;
    default:
        break;
    }
}

void ChannelVideoPane::mousePressEvent(QMouseEvent* e)
{
    // Dragging the video moves the main window: the press goes to the top-level window.
    QWidget* top = window();
    if (e->button() == Qt::LeftButton && top != this) {
        QMouseEvent forwarded(QEvent::MouseButtonPress, top->mapFromGlobal(e->globalPosition()),
                              e->globalPosition(), e->button(), e->buttons(), e->modifiers(),
                              e->pointingDevice());
        QCoreApplication::sendEvent(top, &forwarded);
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

// ---- CFirstChannelVideoPane ---------------------------------------------------------------

CFirstChannelVideoPane::CFirstChannelVideoPane(MessageBus& bus, PlaybackState& state,
                                               QWidget* parent, std::function<int()> currentFlip)
    : ChannelVideoPane(1, bus, state, parent), currentFlip_(std::move(currentFlip))
{
    LogEvent(QStringLiteral("CFirstChannelVideoPane Init"), "CFirstChannelVideoPane",
             "OnInitDialog");
    idlePicture_ = new IdlePicture(this);
    idlePicture_->SetPicture(ResourceManager::Instance().GetBitmap(kIdleBitmap));
    surfaces_[0]->hide();
    surfaces_[1]->hide();
    idlePicture_->show();
    if (Initialise(CurrentFlip())) {
        state_.firstChannelBrightness.store(1.0F);
    }
    Register();
}

CFirstChannelVideoPane::~CFirstChannelVideoPane()
{
    Unregister();
}

std::optional<float> CFirstChannelVideoPane::PlacePosition() const
{
    if (Player() == nullptr) {
        return std::nullopt;
    }
    const float stepped = SteppedPlace();
    return stepped >= 0.0F ? stepped
                           : std::clamp(Vlc()->mediaPlayerGetPosition(Player()), 0.0F, 1.0F);
}

int CFirstChannelVideoPane::CurrentFlip() const
{
    return currentFlip_ ? currentFlip_() : FLIP_NONE;
}

void CFirstChannelVideoPane::SetIdlePicture(const QPixmap& picture)
{
    idlePicture_->SetPicture(picture);
}

void CFirstChannelVideoPane::ShowVideo()
{
    PostToUiThread(this, [this] {
        idlePicture_->hide();
        ShownSurface()->KeepScreenOnExpose(true);
        ShownSurface()->show();
        ShownSurface()->raise();
        showingVideo_.store(true);
    });
    restoreBackground_ = true;
}

void CFirstChannelVideoPane::ShowIdle()
{
    PostToUiThread(this, [this] {
        surfaces_[0]->hide();
        surfaces_[1]->hide();
        idlePicture_->show();
        idlePicture_->raise();
        idlePicture_->update();
        showingVideo_.store(false);
    });
}

void CFirstChannelVideoPane::resizeEvent(QResizeEvent* e)
{
    surfaces_[0]->setGeometry(rect());
    surfaces_[1]->setGeometry(rect());
    idlePicture_->setGeometry(rect());
    QWidget::resizeEvent(e);
}

void CFirstChannelVideoPane::keyPressEvent(QKeyEvent* e)
{
    // Keys that are no shortcut stop here instead of reaching the panes around.
    e->accept();
}

void CFirstChannelVideoPane::ReloadPlayer()
{
    RebuildPlayer(CurrentFlip());
    const QByteArray path = CurrentNativePath(false);
    if (path.isEmpty()) {
        return;
    }
    OpenChannelMedia(vlc_, 1, player_, path);
    const VlcFunctionExecutor exec = Executor();
    exec.SetVolume(player_.Player(), volume_.load());
    exec.SetRate(player_.Player(), rate_.load());
}

void CFirstChannelVideoPane::PlayVideo()
{
    LogEvent(QStringLiteral("CFirstChannelVideoPane Init"), "CFirstChannelVideoPane", "PlayVideo");
    const VlcFunctionExecutor exec = Executor();
    if (exec.IsPlaying(player_.Player()) == 1) {
        exec.SetPause(player_.Player());
    } else {
        exec.Play(player_.Player());
    }
}

void CFirstChannelVideoPane::OnMessage(unsigned code, const MessagePayload* payload)
{
    if (!Initialised() || HandleOwn(code, payload)) {
        return;
    }
    KeepPlace(code);
    if (HandleShared(code, payload)) {
        return;
    }
    const VlcFunctionExecutor exec = Executor();
    libvlc_media_player_t* const player = player_.Player();
    switch (code) {
    case VIDEO_PLAY:
        ShowVideo();
        PlayVideo();
        break;
    case VIDEO_STOP:
        exec.Stop(player);
        DropStandby();
        ReleaseSpare();
        ShowIdle();
        break;
    case VIDEO_FILE_NOT_FOUND:
        DropStandby();
        ShowIdle();
        break;
    case NEW_VIDEO_PLAY:
    case VIDEO_PREVIOUS:
    case VIDEO_NEXT:
        ShowVideo();
        if (const int found = state_.frontFileFound.exchange(-1);
            found == 0 || (found < 0 && !CFileLoader::IsExistingFile(CurrentNativePath(false)))) {
            exec.Stop(player);
            AttachHeldEvents(); // a standby started ahead must not stay deaf
        } else if (std::exchange(tookOver_, false)) {
            // The standby opened its file before it had the channel's events: its opening
            // is told now, before it plays, where a player opening the file would tell it.
            channel_events::OnFirstOpening(eventContext_);
            if (eventsHeld_) {
                // Started ahead of the end: it plays already, and tells so here (unless its
                // playing report is still to come: then it comes to the events).
                if (PlaysAlready()) {
                    channel_events::OnFirstPlaying(eventContext_);
                }
                AttachHeldEvents();
            } else {
                exec.Play(player);
            }
        } else {
            exec.Play(player);
        }
        break;
    case VIDEO_RELOAD:
        if (TakeOverStandby(CurrentNativePath(false), CurrentFlip(), volume_.load())) {
            tookOver_ = true;
            break;
        }
        tookOver_ = false;
        state_.reloading.store(true);
        exec.SetPause(player);
        ReloadPlayer();
        break;
    case VIDEO_METADATA_CREATED:
        standbyWanted_.store(true);
        break;
    case VIDEO_FRAME_POSITION_CHANGED:
        if (payload != nullptr) {
            HandleStandby(payload->position, CurrentFlip());
        }
        break;
    case CHANGE_VIDEO_BRIGHTNESS:
        if (payload != nullptr) {
            state_.firstChannelBrightness.store(payload->brightness);
            SetBrightness(*vlc_, player, payload->brightness, adjustFilterOn_);
            DropOutdatedStandby();
        }
        break;
    case CHANGE_VIDEO_VOLUME:
        if (payload != nullptr) {
            volume_.store(payload->volume);
            exec.SetVolume(player, payload->volume);
        }
        break;
    default:
        break;
    }
}

// ---- CSecondChannelVideoPane --------------------------------------------------------------

CSecondChannelVideoPane::CSecondChannelVideoPane(MessageBus& bus, PlaybackState& state,
                                                 QWidget* parent)
    : ChannelVideoPane(2, bus, state, parent)
{
    LogEvent(QStringLiteral("create"), "CSecondChannelVideoPane", "CSecondChannelVideoPane");
    LogEvent(QStringLiteral("init"), "CSecondChannelVideoPane", "OnInitDialog");
    // The rear picture is shown as recorded: the stored CH2_FLIP (a mirror by default) is
    // not applied.
    Initialise(FLIP_NONE);
    Register();
}

CSecondChannelVideoPane::~CSecondChannelVideoPane()
{
    Unregister();
}

void CSecondChannelVideoPane::resizeEvent(QResizeEvent* e)
{
    surfaces_[0]->setGeometry(rect());
    surfaces_[1]->setGeometry(rect());
    QWidget::resizeEvent(e);
}

void CSecondChannelVideoPane::SetCurrentVideoMedia()
{
    RebuildPlayer(FLIP_NONE);
    LogEvent(QStringLiteral("Current Video Media"), "CSecondChannelVideoPane",
             "SetCurrentVideoMedia");
    const QByteArray path = CurrentNativePath(true);
    if (path.isEmpty()) {
        return;
    }
    OpenChannelMedia(vlc_, 2, player_, path);
    const VlcFunctionExecutor exec = Executor();
    exec.SetVolume(player_.Player(), 0);
    exec.SetRate(player_.Player(), rate_.load());
    SetBrightness(*vlc_, player_.Player(), state_.secondChannelBrightness.load(), adjustFilterOn_);
}

void CSecondChannelVideoPane::TogglePlayPause()
{
    const VlcFunctionExecutor exec = Executor();
    libvlc_media_player_t* const player = player_.Player();
    if (exec.IsPlaying(player) != 1) {
        exec.Play(player);
        return;
    }
    eventContext_.paused.Reset();
    exec.SetPause(player);
    const auto deadline = std::chrono::steady_clock::now() + kPauseWait;
    while (!eventContext_.paused.WaitFor(kPauseAskAgain)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            LogEvent(QStringLiteral("no pause within the wait"), "CSecondChannelVideoPane",
                     "TogglePlayPause");
            return;
        }
        if (exec.IsPlaying(player) == 1) {
            exec.SetPause(player);
        }
    }
}

void CSecondChannelVideoPane::OnMessage(unsigned code, const MessagePayload* payload)
{
    if (!Initialised() || HandleOwn(code, payload)) {
        return;
    }
    KeepPlace(code);
    const auto log = [](const char* text) {
        LogEvent(QString::fromLatin1(text), "CSecondChannelVideoPane", "update");
    };
    if (code == VIDEO_PAUSE || code == CHANGE_VIDEO_FRAME_POSITION || code == CHANGE_VIDEO_SPEED) {
        log(code == VIDEO_PAUSE                   ? "VIDEO_PAUSE msg "
            : code == CHANGE_VIDEO_FRAME_POSITION ? "CHANGE_VIDEO_FRAME_POSITION msg "
                                                  : "CHANGE_VIDEO_SPEED msg ");
        HandleShared(code, payload);
        return;
    }
    const VlcFunctionExecutor exec = Executor();
    libvlc_media_player_t* const player = player_.Player();
    switch (code) {
    case VIDEO_PLAY:
        log("VIDEO_PLAY msg ");
        if (state_.secondChannelReady.load()) {
            LogEvent(QStringLiteral("VIDEO_PLAY msg Second Video Channel play true"),
                     "CSecondChannelVideoPane", "UPDATE");
            TogglePlayPause();
        }
        break;
    case VIDEO_STOP:
        log("VIDEO_STOP msg ");
        exec.Stop(player);
        DropStandby();
        ReleaseSpare();
        break;
    case NEW_VIDEO_PLAY:
    case VIDEO_PREVIOUS:
    case VIDEO_NEXT:
        log("NEW_VIDEO_PLAY VIDEO_PREVIOUS VIDEO_NEXT msg ");
        if (CFileLoader::IsExistingFile(CurrentNativePath(true))) {
            state_.secondChannelReady.store(false);
        } else if (standby_.player.Player() != nullptr) {
            // The rear file is named once the metadata is read (13), where the standby
            // takes over; until then the old picture stays. A stop here would hold up the
            // change and let go of the outputs the player keeps for its next file.
            exec.SetPause(player);
        } else {
            exec.Stop(player);
        }
        break;
    case VIDEO_FILE_NOT_FOUND:
        exec.Stop(player);
        DropStandby();
        break;
    case VIDEO_METADATA_CREATED: {
        log("VIDEO_METADATA_CREATED msg ");
        int channels = 0;
        const QByteArray rear = CurrentNativePath(true, &channels);
        standbyWanted_.store(true);
        if (channels < 2) {
            exec.Stop(player);
            DropStandby();
            break;
        }
        if (TakeOverStandby(rear, FLIP_NONE, 0)) {
            SetBrightness(*vlc_, player_.Player(), Brightness(), adjustFilterOn_);
            RaiseShownSurface();
            if (eventsHeld_) {
                // Started ahead of the end: it plays already, and tells so here (unless its
                // playing report is still to come: then it comes to the events).
                if (PlaysAlready()) {
                    channel_events::OnSecondPlaying(eventContext_);
                }
                AttachHeldEvents();
            } else {
                exec.Play(player_.Player());
            }
        } else {
            exec.SetPause(player);
            SetCurrentVideoMedia();
            exec.Play(player_.Player());
        }
        state_.secondChannelReady.store(true);
        break;
    }
    case VIDEO_FRAME_POSITION_CHANGED:
        if (payload != nullptr) {
            HandleStandby(payload->position, FLIP_NONE);
        }
        break;
    case CHANGE_VIDEO_BRIGHTNESS:
    case CHANGE_SECOND_VIDEO_BRIGHTNESS:
        log(code == CHANGE_VIDEO_BRIGHTNESS ? "CHANGE_VIDEO_BRIGHTNESS msg "
                                            : "CHANGE_SECOND_VIDEO_BRIGHTNESS msg ");
        if (payload != nullptr) {
            state_.secondChannelBrightness.store(payload->brightness);
            SetBrightness(*vlc_, player, payload->brightness, adjustFilterOn_);
            DropOutdatedStandby();
        }
        break;
    default:
        break;
    }
}

} // namespace velorina
