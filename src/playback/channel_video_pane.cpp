#include "playback/channel_video_pane.h"

#include "base/log.h"
#include "base/ui_thread.h"
#include "catalogue/file_loader.h"
#include "controls/resource_manager.h"
#include "playback/playback_state.h"
#include "playback/vlc_arguments.h"
#include "playback/vlc_events.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include <chrono>

namespace velorina {

namespace {

const QColor kBackground(51, 51, 51);
// How long channel 2 waits for its player to report a pause, and how often it asks again
// meanwhile.
constexpr std::chrono::milliseconds kPauseWait{1000};
constexpr std::chrono::milliseconds kPauseAskAgain{50};
constexpr int kIdleBitmap = 310;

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
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);
    nativeId_.store(static_cast<quintptr>(winId()));
}

QPaintEngine* VideoSurface::paintEngine() const
{
    return nullptr;
}

bool VideoSurface::event(QEvent* e)
{
    if (e->type() == QEvent::WinIdChange) {
        nativeId_.store(static_cast<quintptr>(internalWinId()));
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
    videoSurface_ = new VideoSurface(this);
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

void ChannelVideoPane::RebuildPlayer(int flip)
{
    player_.Release();
    const float brightness = channel_ == 1 ? state_.firstChannelBrightness.load()
                                           : state_.secondChannelBrightness.load();
    player_ = ChannelPlayer::Create(vlc_, videoSurface_->NativeId(), flip, brightness,
                                    channel_ == 1 ? ChannelOneEvents() : ChannelTwoEvents(),
                                    &eventContext_);
    adjustFilterOn_ = brightness != 1.0F;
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
            exec.SetPosition(player, payload->position);
        }
        return true;
    case CHANGE_VIDEO_SPEED:
        if (payload != nullptr) {
            rate_.store(payload->rate);
            exec.SetRate(player, payload->rate);
        }
        return true;
    default:
        return false;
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
    videoSurface_->hide();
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
        videoSurface_->show();
        showingVideo_.store(true);
    });
}

void CFirstChannelVideoPane::ShowIdle()
{
    PostToUiThread(this, [this] {
        videoSurface_->hide();
        idlePicture_->show();
        idlePicture_->raise();
        idlePicture_->update();
        showingVideo_.store(false);
    });
}

void CFirstChannelVideoPane::resizeEvent(QResizeEvent* e)
{
    videoSurface_->setGeometry(rect());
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
    if (!Initialised() || HandleShared(code, payload)) {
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
        ShowIdle();
        break;
    case VIDEO_FILE_NOT_FOUND:
        ShowIdle();
        break;
    case NEW_VIDEO_PLAY:
    case VIDEO_PREVIOUS:
    case VIDEO_NEXT:
        ShowVideo();
        if (const int found = state_.frontFileFound.exchange(-1);
            found == 1 || (found < 0 && CFileLoader::IsExistingFile(CurrentNativePath(false)))) {
            exec.Play(player);
        } else {
            exec.Stop(player);
        }
        break;
    case VIDEO_RELOAD:
        state_.reloading.store(true);
        exec.SetPause(player);
        ReloadPlayer();
        break;
    case CHANGE_VIDEO_BRIGHTNESS:
        if (payload != nullptr) {
            state_.firstChannelBrightness.store(payload->brightness);
            SetBrightness(*vlc_, player, payload->brightness, adjustFilterOn_);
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
    videoSurface_->setGeometry(rect());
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
    if (!Initialised()) {
        return;
    }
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
        break;
    case NEW_VIDEO_PLAY:
    case VIDEO_PREVIOUS:
    case VIDEO_NEXT:
        log("NEW_VIDEO_PLAY VIDEO_PREVIOUS VIDEO_NEXT msg ");
        if (CFileLoader::IsExistingFile(CurrentNativePath(true))) {
            state_.secondChannelReady.store(false);
        } else {
            exec.Stop(player);
        }
        break;
    case VIDEO_METADATA_CREATED: {
        log("VIDEO_METADATA_CREATED msg ");
        int channels = 0;
        CurrentNativePath(true, &channels);
        if (channels < 2) {
            break;
        }
        exec.SetPause(player);
        SetCurrentVideoMedia();
        exec.Play(player_.Player());
        state_.secondChannelReady.store(true);
        break;
    }
    case CHANGE_VIDEO_BRIGHTNESS:
    case CHANGE_SECOND_VIDEO_BRIGHTNESS:
        log(code == CHANGE_VIDEO_BRIGHTNESS ? "CHANGE_VIDEO_BRIGHTNESS msg "
                                            : "CHANGE_SECOND_VIDEO_BRIGHTNESS msg ");
        if (payload != nullptr) {
            state_.secondChannelBrightness.store(payload->brightness);
            SetBrightness(*vlc_, player, payload->brightness, adjustFilterOn_);
        }
        break;
    default:
        break;
    }
}

} // namespace velorina
