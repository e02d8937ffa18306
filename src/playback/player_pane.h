#pragma once

#include "bus/message_bus.h"
#include "catalogue/drive_events.h"
#include "playback/channel_view.h"
#include "playback/playback_state.h"

#include <QLabel>
#include <QSlider>
#include <QThreadPool>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velorina {

class CBitmapSlider;
class CButtonStyle;
class ChannelPlayback;
class CMyBitmapButton;
class CMySliderControl;
class CPicture;

// The player control pane: the channels' views and the G-sensor pane, and under them the
// transport buttons, the position, speed, brightness and volume controls, the channel view
// buttons and the time labels. It never calls libvlc: user actions become bus messages, and
// the controls follow the messages that come back from channel 1's player.
//
// Bus order: the pane registers itself first thing in its constructor, before it builds its
// children, so that it hears every message before the channels (the leader first) and the
// G-sensor pane
// (which register as they are built). Until the constructor ends it ignores what it hears;
// nothing is posted before the main window has built its panes.
//
// Threads: the click and slider handlers and the public operations run on the user-interface
// thread. OnMessage runs on the dispatcher; it keeps the shared flags (atomics) there and
// hands every widget change to the user-interface thread with PostToUiThread (queued, in
// order): the dispatcher never waits for a widget. What needs a widget's value (the volume
// a new player takes on VIDEO_PLAYING) is read there and posted from there.
class CVideoPlayerPane : public QWidget, public IListener
{
    Q_OBJECT
public:
    // currentFlip gives channel 1's picture transform (option CH1_FLIP) each time its player
    // is built; it is called on the dispatcher thread.
    CVideoPlayerPane(MessageBus& bus, QWidget* parent = nullptr,
                     std::function<int()> currentFlip = {});
    ~CVideoPlayerPane() override;
    CVideoPlayerPane(const CVideoPlayerPane&) = delete;
    CVideoPlayerPane& operator=(const CVideoPlayerPane&) = delete;

    void OnMessage(unsigned code, const MessagePayload* payload) override;

    // --- the operations of the buttons and the main window's commands (UI thread) ---
    void OnBnClickedPlayBtn();
    void OnBnClickedPreviousBtn();
    void OnBnClickedNextBtn();
    void OnBnClickedRewindBtn();
    void OnBnClickedForwardBtn();
    void OnBnClickedFirstChannelVideoBtn();
    void OnBnClickedSecondChannelVideoBtn();
    void OnBnClickedAllChannelVideoBtn();
    void OnBnClickedSpeedDefaultBtn();
    void OnBnClickedBrightnessDefaultBtn();
    void OnBnClickedMuteBtn();
    void OnBnClickedVideoMinimizeImageBtn();
    void ChangeVideoPlaySpeedFromSpeedSlider();
    void ChangeVideoBrightnessFromBrightnessSlider();
    void ChangeVideoVolumeFromVolumeSlider();
    // The volume control's value plus delta, kept in 0..100; un-mutes.
    void VolumeStep(int delta);
    // The speed or brightness slider moved by delta positions (kept in its range), then the
    // slider's routine, as a move by hand would.
    void SpeedStep(int delta);
    void BrightnessStep(int delta);
    // The position slider moved by the user (0..kPositionSliderMax): a seek, or the next
    // recording at the end.
    void OnPositionSliderMoved(int position);
    // The volume control moved (while dragged, or released / a key): the volume applied,
    // mute undone.
    void OnVolumeChanged(bool moving);

    // The change of acceleration in g that marks an event (the option); marks follow from the
    // next recording on.
    void SetEventThreshold(double thresholdG);
    double EventThreshold() const { return eventThresholdG_.load(); }
    // Moves the play position to the next (or previous) event of the playing recording; past
    // its last (or before its first) event, to the first (or last) event of the nearest
    // recording that way in the list which has one. False when there is none that way.
    bool JumpToEvent(bool forward);

    void EnableVideoButtonUi(bool enable);
    void EnablePlayerSliderUi(bool enable);
    void initLabelUi();
    // The full-window mode (the video with a thin control strip), as the main window set it.
    void SetVideoMaximised(bool maximised) { videoMaximised_ = maximised; }
    bool VideoMaximised() const { return videoMaximised_; }
    // Places every control for the current size and the full-window mode.
    void LayOutControls();
    // The G-sensor pane, which the main window builds: the player pane takes it as a child and
    // keeps it between the video and the controls, hidden while the video fills the window.
    void SetCurvesPane(QWidget* pane);

    // --- state the main window and the tests read ---
    bool SliderEnabled() const { return sliderEnabled_.load(); }
    // Which channel button is lit: the number of the CH1, CH2 or ALL button (the front channel,
    // the rear one, or all of them in a grid); 0 before the first is chosen.
    int ChannelView() const { return channelView_.load(); }
    // The channels on screen and how they share the video area (UI thread).
    const ChannelSelection& ShownChannels() const { return shownChannels_; }
    // Shows these channels, laid out so; the channel buttons light up to match. UI thread.
    void SetChannelView(const ChannelSelection& selection);
    bool Muted() const { return muted_.load(); }
    bool Paused() const { return paused_.load(); }
    bool VideoLoaded() const { return videoLoaded_.load(); }
    bool PlayRequested() const { return playRequested_.load(); }
    int StepSeconds() const { return stepSeconds_.load(); }
    PlaybackState& State() { return state_; }

    // The channels, the leader (the front one) first, and their views.
    int ChannelCount() const { return static_cast<int>(channels_.size()); }
    ChannelPlayback* Channel(int channel) const
    {
        return channels_.at(static_cast<std::size_t>(channel)).get();
    }
    velorina::ChannelView* View(int channel) const
    {
        return views_.at(static_cast<std::size_t>(channel));
    }
    CMySliderControl* PositionSlider() const { return positionSlider_; }
    CMySliderControl* SpeedSlider() const { return speedSlider_; }
    CMySliderControl* BrightnessSlider() const { return brightnessSlider_; }
    CBitmapSlider* VolumeControl() const { return volume_; }
    // A control or label by its item number (ids::player_pane), or null.
    QWidget* Control(int id) const;
    QString LabelText(int id) const;

signals:
    // The leave-maximised button asks the main window to restore its panes.
    void leaveMaximisedRequested();
    // Playback stopped because the current recording's files can no longer be read (a card
    // that fails, a reader pulled); problem is the system's error text. Once per failure: a
    // recording that plays again re-arms it.
    void cardUnreadable(const QString& problem);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateLabels();
    void CreateSliders();
    void CreateButtons();
    // The play button's look: playing (its pause picture), stopped, or greyed with nothing open.
    enum class PlayImage
    {
        Playing,
        Stopped,
        Disabled,
    };
    void SetPlayImages(PlayImage look);
    void SetStepButtonsEnabled(bool enable);
    void SetChannelButtonImages(int button);
    void ShowChannelButtons(bool show);
    void StopReset();
    void SetMuteImages(bool muted);
    void PostPosition(float position);
    bool StopIfCardUnreadable();
    void WatchForStall();
    // The event marks of the current recording on the position slider (UI thread).
    void SetEventMarks(const std::vector<DriveEvent>& events, int durationSeconds);
    int VideoAreaHeight() const;
    void Log(const QString& text, const QString& function, int level) const;

    MessageBus& bus_;
    std::atomic<double> eventThresholdG_{kDefaultEventThresholdG};
    PlaybackState state_; // shared by the channels; they are deleted before it
    // The channels' playback and their views (child widgets, owned by Qt): a playback goes
    // before its view (it lets go of the view's windows first).
    std::vector<std::unique_ptr<ChannelPlayback>> channels_;
    std::vector<velorina::ChannelView*> views_;
    ChannelSelection shownChannels_; // UI thread
    QWidget* curves_ = nullptr;      // the G-sensor pane the window placed here

    QLabel* dateTimeCaption_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* timeOfDay_ = nullptr;
    QLabel* spanCaption_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* separator_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* playSpeedCaption_ = nullptr;
    QLabel* rate_ = nullptr;
    QLabel* recovered_ = nullptr;
    CMyBitmapButton* channel1_ = nullptr;
    CMyBitmapButton* channel2_ = nullptr;
    CMyBitmapButton* allChannels_ = nullptr;
    CButtonStyle* previous_ = nullptr;
    CButtonStyle* rewind_ = nullptr;
    CButtonStyle* play_ = nullptr;
    CButtonStyle* forward_ = nullptr;
    CButtonStyle* next_ = nullptr;
    CMySliderControl* positionSlider_ = nullptr;
    CMySliderControl* speedSlider_ = nullptr;
    CMySliderControl* brightnessSlider_ = nullptr;
    QSlider* volumeTrackbar_ = nullptr;
    CBitmapSlider* volume_ = nullptr;
    CMyBitmapButton* speedDefault_ = nullptr;
    CMyBitmapButton* brightnessDefault_ = nullptr;
    CMyBitmapButton* mute_ = nullptr;
    CButtonStyle* leaveMaximised_ = nullptr;
    CPicture* picture_ = nullptr;

    std::atomic<bool> initialised_{false};
    std::atomic<bool> videoLoaded_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> lastSliderPosition_{-1};
    std::atomic<bool> sliderEnabled_{false};
    std::atomic<int> channelView_{0};
    std::atomic<bool> playRequested_{true};
    std::atomic<int> stepSeconds_{5};
    std::atomic<bool> muted_{false};
    int savedVolume_ = 0;         // UI thread
    bool videoMaximised_ = false; // UI thread
    // Set when playback stopped on an unreadable card, cleared when a recording plays.
    std::atomic<bool> cardFailed_{false};
    // The last position libvlc reported, and how many stall checks (UI thread) found it
    // unchanged while playing.
    std::atomic<float> lastPosition_{-1.0F};
    float watchedPosition_ = -1.0F;
    int stalledChecks_ = 0;
    std::atomic<bool> probing_{false};
    // An event jump into another recording: where to go once that recording has opened
    // (set on the UI thread, taken on the dispatcher).
    struct PendingJump
    {
        QString path;
        float position = 0.0F;
    };
    std::mutex jumpMutex_;
    std::optional<PendingJump> pendingJump_; // guarded by jumpMutex_
    QThreadPool probePool_; // last: waits for a running card check before anything goes
};

// The name new code uses (the camera software's own name is kept for the existing code).
using PlayerPane = CVideoPlayerPane;

} // namespace velorina
