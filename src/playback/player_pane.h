#pragma once

#include "catalogue/drive_events.h"
#include "playback/channel_view.h"
#include "playback/playback_engine.h"

#include <QLabel>
#include <QSlider>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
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
// buttons and the time labels. A view of the playback engine: user actions call the engine's
// methods, and the controls follow its signals (delivered queued, on the user-interface
// thread, where everything here runs). It holds no play state and never calls libvlc.
class PlayerPane : public QWidget
{
    Q_OBJECT
public:
    // currentFlip gives channel 1's picture transform (option CH1_FLIP) each time its player
    // is built; it is called on the dispatcher thread.
    PlayerPane(PlaybackEngine& engine, QWidget* parent = nullptr,
               std::function<int()> currentFlip = {});
    ~PlayerPane() override;
    PlayerPane(const PlayerPane&) = delete;
    PlayerPane& operator=(const PlayerPane&) = delete;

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
    PlaybackEngine& Engine() const { return engine_; }
    bool SliderEnabled() const { return sliderEnabled_; }
    // Which channel button is lit: the number of the CH1, CH2 or ALL button (the front channel,
    // the rear one, or all of them in a grid); 0 before the first is chosen.
    int ChannelView() const { return channelView_.load(); }
    // The channels on screen and how they share the video area (UI thread).
    const ChannelSelection& ShownChannels() const { return shownChannels_; }
    // Shows these channels, laid out so; the channel buttons light up to match. UI thread.
    void SetChannelView(const ChannelSelection& selection);
    bool Muted() const { return muted_.load(); }

    // The channels (the engine's), the leader (the front one) first, and their views.
    int ChannelCount() const { return engine_.ChannelCount(); }
    ChannelPlayback* Channel(int channel) const { return engine_.Channel(channel); }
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
    // Connects the controls to the engine's signals.
    void ConnectEngine(PlaybackEngine& engine);
    void OnPlayingChanged(bool playing);
    void OnEnded(const RecordingPtr& recording);
    void OnCurrentChanged(const RecordingPtr& recording, int index, bool found);
    void OnMetadataCreated(const RecordingPtr& recording);
    // The slider and the time labels at position (0..1) of the current recording.
    void ShowPosition(float position);
    // The event marks of the current recording on the position slider (UI thread).
    void SetEventMarks(const std::vector<DriveEvent>& events, int durationSeconds);
    int VideoAreaHeight() const;
    void Log(const QString& text, const QString& function, int level) const;

    PlaybackEngine& engine_;
    // The channels' views (child widgets, owned by Qt); their players are the engine's and go
    // before them.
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
    int lastSliderPosition_ = -1;
    bool sliderEnabled_ = false;
    std::atomic<int> channelView_{0};
    std::atomic<bool> muted_{false};
    int savedVolume_ = 0;
    bool videoMaximised_ = false;
};

} // namespace velorina
