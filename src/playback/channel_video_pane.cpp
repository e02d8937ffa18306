#include "playback/channel_video_pane.h"

#include "base/log.h"
#include "base/ui_thread.h"
#include "controls/resource_manager.h"
#include "playback/playback_state.h"
#include "playback/vlc_arguments.h"
#include "playback/vlc_events.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include <thread>

namespace velorina {

namespace {

const QColor kBackground(51, 51, 51);
constexpr int kPausePolls = 1000;
constexpr int kIdleBitmap = 310;

void Log(const QString& message, const char* className, const char* functionName)
{
    Logger::Instance().Log(message, QString::fromLatin1(className),
                           QString::fromLatin1(functionName), LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
}

// Runs fn (a bus listener operation that may wait for a delivery in progress) so that the
// user-interface thread keeps serving the window calls of that delivery meanwhile: on a
// helper thread, while this thread serves. Elsewhere fn runs directly.
void CallServingUiCalls(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread() || IsServingUiCall()) {
        fn();
        return;
    }
    std::atomic<bool> done{false};
    std::thread helper([&] {
        fn();
        done.store(true);
        WakeUiCallWaiters();
    });
    WaitServingUiCalls([&] { return done.load(); });
    helper.join();
}

// The current recording's path, copied under the play-list lock; empty without one.
QString CurrentPath(bool secondChannel, int* channelCount = nullptr)
{
    const RecordingPtr record = MessageBus::Instance().CurrentRecording();
    if (channelCount != nullptr) {
        *channelCount = record ? record->channelCount : 0;
    }
    if (record == nullptr) {
        return {};
    }
    return secondChannel ? record->secondChannelPath : record->filePath();
}

bool IsExistingFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

// ---- VideoSurface -------------------------------------------------------------------------

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);
    nativeId_.store(static_cast<quintptr>(winId()));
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

ChannelVideoPane::ChannelVideoPane(int channel, QWidget* parent)
    : QWidget(parent), channel_(channel)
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
    CallServingUiCalls([this] { MessageBus::Instance().AddListener(this); });
    registered_ = true;
}

void ChannelVideoPane::Unregister()
{
    if (registered_) {
        CallServingUiCalls([this] { MessageBus::Instance().RemoveListener(this); });
        registered_ = false;
    }
    ReleaseChannelPlayer(player_);
}

bool ChannelVideoPane::Initialise(int flip)
{
    vlc_ = SharedVlcFunctions(&loadError_);
    if (vlc_ == nullptr) {
        return false;
    }
    RebuildPlayer(flip);
    initialised_.store(true);
    return true;
}

void ChannelVideoPane::RebuildPlayer(int flip)
{
    ReleaseChannelPlayer(player_);
    player_ = CreateChannelPlayer(*vlc_, channel_, videoSurface_->NativeId(), flip,
                                  channel_ == 1 ? ChannelOneEvents() : ChannelTwoEvents());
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

CFirstChannelVideoPane::CFirstChannelVideoPane(QWidget* parent, std::function<int()> currentFlip)
    : ChannelVideoPane(1, parent), currentFlip_(std::move(currentFlip))
{
    Log(QStringLiteral("CFirstChannelVideoPane Init"), "CFirstChannelVideoPane", "OnInitDialog");
    idlePicture_ = new IdlePicture(this);
    idlePicture_->SetPicture(ResourceManager::Instance().GetBitmap(kIdleBitmap));
    ShowIdle();
    if (Initialise(CurrentFlip())) {
        SharedPlaybackState().firstChannelBrightness.store(1.0F);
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
    runOnUiThread(this, [this] {
        idlePicture_->hide();
        videoSurface_->show();
        showingVideo_.store(true);
    });
}

void CFirstChannelVideoPane::ShowIdle()
{
    runOnUiThread(this, [this] {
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
    const QString path = CurrentPath(false);
    if (path.isEmpty()) {
        return;
    }
    OpenChannelMedia(*vlc_, 1, player_, path);
    const VlcFunctionExecutor exec = Executor();
    exec.SetVolume(player_.player(), volume_.load());
    exec.SetRate(player_.player(), rate_.load());
}

void CFirstChannelVideoPane::PlayVideo()
{
    Log(QStringLiteral("CFirstChannelVideoPane Init"), "CFirstChannelVideoPane", "PlayVideo");
    const VlcFunctionExecutor exec = Executor();
    if (exec.IsPlaying(player_.player()) == 1) {
        exec.SetPause(player_.player());
    } else {
        exec.Play(player_.player());
    }
}

void CFirstChannelVideoPane::OnMessage(unsigned code, const MessagePayload* payload)
{
    if (!Initialised()) {
        return;
    }
    const VlcFunctionExecutor exec = Executor();
    libvlc_media_player_t* const player = player_.player();
    PlaybackState& state = SharedPlaybackState();
    switch (code) {
    case VIDEO_PLAY:
        ShowVideo();
        PlayVideo();
        break;
    case VIDEO_PAUSE:
        if (exec.IsPlaying(player) == 1) {
            exec.SetPause(player);
        }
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
        if (IsExistingFile(CurrentPath(false))) {
            exec.Play(player);
        } else {
            exec.Stop(player);
        }
        break;
    case VIDEO_RELOAD:
        state.reloading.store(true);
        exec.SetPause(player);
        ReloadPlayer();
        break;
    case CHANGE_VIDEO_FRAME_POSITION:
        if (payload != nullptr) {
            exec.SetPosition(player, payload->position);
        }
        break;
    case CHANGE_VIDEO_SPEED:
        if (payload != nullptr) {
            rate_.store(payload->rate);
            exec.SetRate(player, payload->rate);
        }
        break;
    case CHANGE_VIDEO_BRIGHTNESS:
        if (payload != nullptr) {
            state.firstChannelBrightness.store(payload->brightness);
            SetBrightness(*vlc_, player, payload->brightness);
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

CSecondChannelVideoPane::CSecondChannelVideoPane(QWidget* parent) : ChannelVideoPane(2, parent)
{
    Log(QStringLiteral("create"), "CSecondChannelVideoPane", "CSecondChannelVideoPane");
    Log(QStringLiteral("init"), "CSecondChannelVideoPane", "OnInitDialog");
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
    Log(QStringLiteral("Current Video Media"), "CSecondChannelVideoPane", "SetCurrentVideoMedia");
    const QString path = CurrentPath(true);
    if (path.isEmpty()) {
        return;
    }
    OpenChannelMedia(*vlc_, 2, player_, path);
    const VlcFunctionExecutor exec = Executor();
    exec.SetVolume(player_.player(), 0);
    exec.SetRate(player_.player(), rate_.load());
    SetBrightness(*vlc_, player_.player(), SharedPlaybackState().secondChannelBrightness.load());
}

void CSecondChannelVideoPane::TogglePlayPause()
{
    const VlcFunctionExecutor exec = Executor();
    libvlc_media_player_t* const player = player_.player();
    if (exec.IsPlaying(player) != 1) {
        exec.Play(player);
        return;
    }
    exec.SetPause(player);
    for (int i = 0; i < kPausePolls; ++i) {
        if (exec.IsPlaying(player) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
        Log(QString::fromLatin1(text), "CSecondChannelVideoPane", "update");
    };
    const VlcFunctionExecutor exec = Executor();
    libvlc_media_player_t* const player = player_.player();
    PlaybackState& state = SharedPlaybackState();
    switch (code) {
    case VIDEO_PLAY:
        log("VIDEO_PLAY msg ");
        if (state.secondChannelReady.load()) {
            Log(QStringLiteral("VIDEO_PLAY msg Second Video Channel play true"),
                "CSecondChannelVideoPane", "UPDATE");
            TogglePlayPause();
        }
        break;
    case VIDEO_PAUSE:
        log("VIDEO_PAUSE msg ");
        if (exec.IsPlaying(player) == 1) {
            exec.SetPause(player);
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
        if (IsExistingFile(CurrentPath(true))) {
            state.secondChannelReady.store(false);
        } else {
            exec.Stop(player);
        }
        break;
    case VIDEO_METADATA_CREATED: {
        log("VIDEO_METADATA_CREATED msg ");
        int channels = 0;
        CurrentPath(true, &channels);
        if (channels < 2) {
            break;
        }
        exec.SetPause(player);
        SetCurrentVideoMedia();
        exec.Play(player_.player());
        state.secondChannelReady.store(true);
        break;
    }
    case CHANGE_VIDEO_FRAME_POSITION:
        log("CHANGE_VIDEO_FRAME_POSITION msg ");
        if (payload != nullptr) {
            exec.SetPosition(player, payload->position);
        }
        break;
    case CHANGE_VIDEO_SPEED:
        log("CHANGE_VIDEO_SPEED msg ");
        if (payload != nullptr) {
            rate_.store(payload->rate);
            exec.SetRate(player, payload->rate);
        }
        break;
    case CHANGE_VIDEO_BRIGHTNESS:
    case CHANGE_SECOND_VIDEO_BRIGHTNESS:
        log(code == CHANGE_VIDEO_BRIGHTNESS ? "CHANGE_VIDEO_BRIGHTNESS msg "
                                            : "CHANGE_SECOND_VIDEO_BRIGHTNESS msg ");
        if (payload != nullptr) {
            state.secondChannelBrightness.store(payload->brightness);
            SetBrightness(*vlc_, player, payload->brightness);
        }
        break;
    default:
        break;
    }
}

} // namespace velorina
