/*
 * Builds the channel views and the controls under them, turns each user action into a call on the
 * playback engine, and redraws the controls from the engine's signals. The constructor registers
 * one view per channel role, creates the controls and shows the front channel. Only then does it
 * connect the engine, so no handler can reach a control that is not yet built. The destructor
 * removes the engine's channels before Qt deletes the views. lastSliderPosition_, muted_ with
 * savedVolume_, and channelView_ with shownChannels_ carry state from one handler call to the
 * next.
 */
#include "playback/player_pane.h"

#include "base/log.h"
#include "base/string_table.h"
#include "base/ui_thread.h"
#include "catalogue/file_loader.h"
#include "catalogue/name_rules.h"
#include "controls/bitmap_button.h"
#include "controls/bitmap_slider.h"
#include "controls/button_style.h"
#include "controls/control_ids.h"
#include "controls/enhanced_slider.h"
#include "controls/picture.h"
#include "controls/resource_manager.h"
#include "playback/channel_playback.h"
#include "playback/channel_view.h"
#include "playback/player_arithmetic.h"
#include "playback/player_pane_skin.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace velorina {

using namespace player_skin;

PlayerPane::PlayerPane(PlaybackEngine& engine, QWidget* parent, std::function<int()> currentFlip)
    : QWidget(parent), engine_(engine)
{
    Log(QStringLiteral("create"), QStringLiteral("OnInitDialog"), LOG_LEVEL_EVENT);

    // The channels, in this order: the leader hears every message before the others.
    for (const ChannelRole& role : kChannelRoles) {
        auto* view = new velorina::ChannelView(role.leader, this);
        views_.push_back(view);
        // Only the leader gets the flip callback; every other channel gets an empty function.
        engine_.AddChannel(role, *view, role.leader ? currentFlip : std::function<int()>());
    }

    CreateLabels();
    CreateSliders();
    CreateButtons();
    // channelView_ is still 0 here, so SetChannelView cannot return early; it lights the buttons
    // and sets which views are visible.
    SetChannelView(kFrontOnly);
    initLabelUi();
    initialised_.store(true);
    LayOutControls();
    ConnectEngine(engine_);
}

PlayerPane::~PlayerPane()
{
    // The players let go of the views' windows before the views go.
    engine_.RemoveChannels();
}

void PlayerPane::Log(const QString& text, const QString& function, int level) const
{
    Logger::Instance().Log(text, kClass, function, LOG_TYPE_DEFAULT, level);
}

// ---- small pieces --------------------------------------------------------------------------

void PlayerPane::SetPlayImages(PlayImage look)
{
    switch (look) {
    case PlayImage::Playing:
        SetIcons(play_, kPlayingIcons, true);
        break;
    case PlayImage::Stopped:
        SetIcons(play_, kStoppedIcons, true);
        break;
    case PlayImage::Disabled:
        // Disabled keeps the playing icons, greyed.
        SetIcons(play_, kPlayingIcons, false);
        break;
    }
    play_->update();
}

void PlayerPane::SetStepButtonsEnabled(bool enable)
{
    SetIcons(rewind_, kRewindIcons, enable);
    SetIcons(forward_, kForwardIcons, enable);
    rewind_->setEnabled(enable);
    forward_->setEnabled(enable);
    rewind_->update();
    forward_->update();
}

void PlayerPane::EnableVideoButtonUi(bool enable)
{
    SetIcons(previous_, kPreviousIcons, enable);
    SetIcons(rewind_, kRewindIcons, enable);
    // The play button gets its playing icons here whatever the play state is.
    SetIcons(play_, kPlayingIcons, enable);
    SetIcons(forward_, kForwardIcons, enable);
    SetIcons(next_, kNextIcons, enable);
    for (CButtonStyle* b : {previous_, rewind_, play_, forward_, next_}) {
        b->setEnabled(enable);
        b->update();
    }
}

void PlayerPane::EnablePlayerSliderUi(bool enable)
{
    sliderEnabled_ = enable;
    positionSlider_->setEnabled(enable);
}

void PlayerPane::initLabelUi()
{
    date_->setText(QStringLiteral("0000-00-00"));
    timeOfDay_->setText(QStringLiteral("00:00"));
    elapsed_->setText(QStringLiteral("00:00"));
    total_->setText(QStringLiteral("00:00"));
}

void PlayerPane::SetChannelButtonImages(int button)
{
    // button counts from 1 (CH1, CH2, then kAllChannelsButton); each of the three buttons takes
    // the four images of its entry in that row.
    const auto& set = kChannelBitmaps[static_cast<std::size_t>(button) - 1];
    const std::array<CMyBitmapButton*, 3> buttons = {channel1_, channel2_, allChannels_};
    for (std::size_t i = 0; i < 3; ++i) {
        buttons[i]->LoadBitmaps(set[i][0], set[i][1], set[i][2], set[i][3]);
        buttons[i]->update();
    }
}

void PlayerPane::ShowChannelButtons(bool show)
{
    for (CMyBitmapButton* b : {channel1_, channel2_, allChannels_}) {
        b->setVisible(show);
    }
}

void PlayerPane::SetChannelView(const ChannelSelection& selection)
{
    // A repeat is skipped only once a button has been lit; the first call, with channelView_ at 0,
    // always goes through.
    if (channelView_.load() != 0 && shownChannels_ == selection) {
        return;
    }
    shownChannels_ = selection;
    // One channel lights its own button (CH1, CH2); more, the ALL button.
    const int button = selection.channels.size() == 1
                           ? std::clamp(selection.channels.front() + 1, 1, kAllChannelsButton - 1)
                           : kAllChannelsButton;
    SetChannelButtonImages(button);
    for (std::size_t i = 0; i < views_.size(); ++i) {
        // A view is shown only when its index appears in the selection.
        views_[i]->setVisible(std::ranges::count(selection.channels, static_cast<int>(i)) > 0);
    }
    if (selection.layout == ChannelLayout::PictureInPicture) {
        // The small ones over the big one.
        for (std::size_t k = 1; k < selection.channels.size(); ++k) {
            View(selection.channels[k])->raise();
        }
    }
    channelView_.store(button);
    LayOutControls();
}

void PlayerPane::StopReset()
{
    recovered_->hide();
    initLabelUi();
    positionSlider_->SetPos(0);
    positionSlider_->SetMarks({});
    EnablePlayerSliderUi(false);
    SetChannelView(kFrontOnly);
    ShowChannelButtons(false);
    // With an empty list the play button is greyed; otherwise it shows its stopped look.
    SetPlayImages(engine_.List().Count() > 0 ? PlayImage::Stopped : PlayImage::Disabled);
    SetStepButtonsEnabled(false);
}

void PlayerPane::SetMuteImages(bool muted)
{
    const auto& bitmaps = muted ? kMutedBitmaps : kSoundOnBitmaps;
    mute_->LoadBitmaps(bitmaps[0], bitmaps[1]);
    mute_->update();
}

void PlayerPane::SetCurvesPane(QWidget* pane)
{
    // The pane becomes the G-sensor pane's parent, and the layout then places it.
    curves_ = pane;
    curves_->setParent(this);
    curves_->show();
    LayOutControls();
}

void PlayerPane::SetEventMarks(const std::vector<DriveEvent>& events, int durationSeconds)
{
    std::vector<SliderMark> marks;
    const double threshold = engine_.EventThreshold();
    for (const DriveEvent& e : events) {
        // With no positive duration the loop ends at once, and the slider is left with no marks.
        if (durationSeconds <= 0) {
            break;
        }
        // Example: an event at 45.5 s of a 180 s recording gives f = 0.2528, so its mark sits at
        // 2528. With a 1.23 g peak, its text reads "0:45  1.23 g".
        const double f = std::clamp(e.seconds / durationSeconds, 0.0, 1.0);
        const int seconds = static_cast<int>(e.seconds);
        marks.push_back(SliderMark{
            static_cast<int>(std::lround(f * kPositionSliderMax)),
            // Yellow, orange, red as the change grows against the threshold, as on the graph.
            QColor(
                kEventStrengthRgb[static_cast<std::size_t>(EventStrength(e.peakG, threshold) - 1)]),
            QStringLiteral("%1:%2  %3 g")
                .arg(seconds / 60)
                .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                .arg(e.peakG, 0, 'f', 2)});
    }
    positionSlider_->SetMarks(std::move(marks));
}

// ---- button handlers -------------------------------------------------------------------------

void PlayerPane::OnBnClickedPlayBtn()
{
    const QString fn = QStringLiteral("OnBnClickedPlayBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    // The image follows what TogglePlay returns, not any state kept by the pane.
    SetPlayImages(engine_.TogglePlay() ? PlayImage::Playing : PlayImage::Stopped);
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void PlayerPane::OnBnClickedPreviousBtn()
{
    const QString fn = QStringLiteral("OnBnClickedPreviousBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    // A false return puts the pane in its stopped look: play shows stopped, and rewind and forward
    // are greyed.
    if (!engine_.Previous()) {
        SetPlayImages(PlayImage::Stopped);
        SetStepButtonsEnabled(false);
    }
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void PlayerPane::OnBnClickedNextBtn()
{
    const QString fn = QStringLiteral("OnBnClickedNextBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    engine_.Next();
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void PlayerPane::OnBnClickedRewindBtn()
{
    const QString fn = QStringLiteral("OnBnClickedRewindBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    // Nothing happens without a current recording. The step starts from the slider's value, not
    // from a position asked of the player.
    if (const RecordingPtr r = engine_.Current()) {
        const StepInput in{positionSlider_->GetPos(), r->durationSeconds, r->videoChunkCount,
                           engine_.StepSeconds(), engine_.Paused()};
        // Paused, the step is one video chunk's share of the slider; playing, it is StepSeconds
        // seconds.
        if (const auto p = RewindPosition(in)) {
            engine_.Seek(*p);
        }
    }
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void PlayerPane::OnBnClickedForwardBtn()
{
    const QString fn = QStringLiteral("OnBnClickedForwardBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    if (const RecordingPtr r = engine_.Current()) {
        const StepInput in{positionSlider_->GetPos(), r->durationSeconds, r->videoChunkCount,
                           engine_.StepSeconds(), engine_.Paused()};
        if (const auto p = ForwardPosition(in)) {
            // Paused, the step is one picture: the channels show their next ones.
            engine_.Step(*p);
        }
    }
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void PlayerPane::OnBnClickedFirstChannelVideoBtn()
{
    Log(QStringLiteral("Click"), QStringLiteral("OnBnClickedFirstChannelVideoBtn"),
        LOG_LEVEL_EVENT);
    SetChannelView(kFrontOnly);
}

void PlayerPane::OnBnClickedSecondChannelVideoBtn()
{
    Log(QStringLiteral("Click"), QStringLiteral("OnBnClickedSecondChannelVideoBtn"),
        LOG_LEVEL_EVENT);
    // Channel index 1, the rear one, shown alone.
    SetChannelView({{1}, ChannelLayout::Single});
}

void PlayerPane::OnBnClickedAllChannelVideoBtn()
{
    Log(QStringLiteral("Click"), QStringLiteral("OnBnClickedAllChannelVideoBtn"), LOG_LEVEL_EVENT);
    ChannelSelection all{{}, ChannelLayout::Grid};
    // Every channel the engine has, in a grid, with the leader first.
    for (int c = 0; c < ChannelCount(); ++c) {
        all.channels.push_back(c);
    }
    SetChannelView(all);
}

void PlayerPane::OnBnClickedSpeedDefaultBtn()
{
    const QString fn = QStringLiteral("OnBnClickedSpeedDefaultBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    // The slider is set first; its routine then applies the rate and the label, as a drag would.
    speedSlider_->SetPos(kSpeedSliderDefault);
    ChangeVideoPlaySpeedFromSpeedSlider();
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void PlayerPane::OnBnClickedBrightnessDefaultBtn()
{
    const QString fn = QStringLiteral("OnBnClickedBrightnessDefaultBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    brightnessSlider_->SetPos(kBrightnessSliderDefault);
    ChangeVideoBrightnessFromBrightnessSlider();
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void PlayerPane::OnBnClickedMuteBtn()
{
    const QString fn = QStringLiteral("OnBnClickedMuteBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    // Clamps to the control's own range rather than to 0..100.
    const auto inRange = [this](int v) {
        return std::clamp(v, volume_->GetRangeMin(), volume_->GetRangeMax());
    };
    if (!muted_.load()) {
        // The value is saved before zeroing, so the un-mute click can restore it.
        savedVolume_ = volume_->GetPos();
        volume_->SetPos(inRange(0));
        SetMuteImages(true);
        muted_.store(true);
    } else {
        volume_->SetPos(inRange(savedVolume_));
        SetMuteImages(false);
        muted_.store(false);
    }
    volume_->update();
    // In both branches the engine gets the control's new value.
    ChangeVideoVolumeFromVolumeSlider();
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void PlayerPane::OnBnClickedVideoMinimizeImageBtn()
{
    Log(QStringLiteral("Click"), QStringLiteral("OnBnClickedVideoMinimizeImageBtn"),
        LOG_LEVEL_EVENT);
    // The button hides itself before the window is asked to leave full-window mode.
    leaveMaximised_->hide();
    emit leaveMaximisedRequested();
}

void PlayerPane::ChangeVideoPlaySpeedFromSpeedSlider()
{
    const float rate = SpeedForSliderPosition(speedSlider_->GetPos());
    engine_.SetRate(rate);
    rate_->setText(RateLabel(rate));
}

void PlayerPane::ChangeVideoBrightnessFromBrightnessSlider()
{
    engine_.SetBrightness(BrightnessForSliderPosition(brightnessSlider_->GetPos()));
}

void PlayerPane::ChangeVideoVolumeFromVolumeSlider()
{
    engine_.SetVolume(volume_->GetPos());
}

void PlayerPane::VolumeStep(int delta)
{
    // Example: 98 plus 5 becomes 100, which the control's range then clamps again. A step un-mutes
    // without touching savedVolume_, so the next mute saves the stepped value.
    int v = std::clamp(volume_->GetPos() + delta, 0, 100);
    v = std::clamp(v, volume_->GetRangeMin(), volume_->GetRangeMax());
    volume_->SetPos(v);
    volume_->update();
    SetMuteImages(false);
    muted_.store(false);
    engine_.SetVolume(v);
}

void PlayerPane::SpeedStep(int delta)
{
    speedSlider_->SetPos(speedSlider_->GetPos() + delta); // the slider keeps its range
    ChangeVideoPlaySpeedFromSpeedSlider();
}

void PlayerPane::BrightnessStep(int delta)
{
    brightnessSlider_->SetPos(brightnessSlider_->GetPos() + delta);
    ChangeVideoBrightnessFromBrightnessSlider();
}

void PlayerPane::OnPositionSliderMoved(int position)
{
    // The end of the bar moves on to the next recording instead of seeking to 1.0. A value of 2500
    // seeks to 0.25.
    if (position >= kPositionSliderMax) {
        OnBnClickedNextBtn();
    } else {
        engine_.Seek(static_cast<float>(position) / static_cast<float>(kPositionSliderMax));
    }
}

void PlayerPane::OnVolumeChanged(bool moving)
{
    // The value is clamped and written back, so the control and the engine agree.
    const int v = std::clamp(volume_->GetPos(), volume_->GetRangeMin(), volume_->GetRangeMax());
    volume_->SetPos(v);
    volume_->update();
    SetMuteImages(false);
    muted_.store(false);
    engine_.SetVolume(v);
    if (moving) {
        mute_->update();
    }
}

// ---- following the engine (user-interface thread) ----------------------------------------------

void PlayerPane::ConnectEngine(PlaybackEngine& engine)
{
    // Each connection names this pane as its receiver, so Qt drops the connections when the pane
    // is destroyed.
    connect(&engine, &PlaybackEngine::filesOpened, this, [this] {
        EnableVideoButtonUi(true);
        SetPlayImages(PlayImage::Playing);
    });
    connect(&engine, &PlaybackEngine::playingChanged, this, &PlayerPane::OnPlayingChanged);
    connect(&engine, &PlaybackEngine::stopped, this, &PlayerPane::StopReset);
    connect(&engine, &PlaybackEngine::ended, this, &PlayerPane::OnEnded);
    connect(&engine, &PlaybackEngine::currentChanged, this, &PlayerPane::OnCurrentChanged);
    connect(&engine, &PlaybackEngine::metadataCreated, this, &PlayerPane::OnMetadataCreated);
    // Reported positions and requested places both go through ShowPosition, so the slider and the
    // labels follow either one.
    connect(&engine, &PlaybackEngine::positionChanged, this, &PlayerPane::ShowPosition);
    connect(&engine, &PlaybackEngine::placeRequested, this, &PlayerPane::ShowPosition);
    connect(&engine, &PlaybackEngine::fileNotFound, this, [this] {
        // The list is emptied: nothing of the last recording stays on screen.
        EnableVideoButtonUi(false);
        EnablePlayerSliderUi(false);
        ShowChannelButtons(false);
        initLabelUi();
        positionSlider_->SetPos(0);
    });
}

void PlayerPane::OnPlayingChanged(bool playing)
{
    // A pause while play is still requested, or with no video loaded, keeps the current image.
    if (!playing) {
        if (engine_.VideoLoaded() && !engine_.PlayRequested()) {
            SetPlayImages(PlayImage::Stopped);
        }
        return;
    }
    EnablePlayerSliderUi(true);
    // The playing look is shown only while play is requested.
    if (engine_.PlayRequested()) {
        SetPlayImages(PlayImage::Playing);
    }
    SetStepButtonsEnabled(true);
    // The volume control is the user's; the new player takes its value.
    engine_.SetVolume(volume_->GetPos());
}

void PlayerPane::OnEnded(const RecordingPtr& r)
{
    // Without a recording the duration is 0, and the elapsed label reads "00:00".
    const int duration = r ? r->durationSeconds : 0;
    // initLabelUi also clears the date and total labels; only the time of day and the elapsed time
    // are filled in again.
    initLabelUi();
    positionSlider_->SetPos(kPositionSliderMax);
    if (r) {
        timeOfDay_->setText(TimeOfDayLabel(r->recordedAt(), SecondsAtPosition(duration, 1.0F)));
    }
    elapsed_->setText(SpanLabel(SecondsAtPosition(duration, 1.0F), duration));
}

void PlayerPane::OnCurrentChanged(const RecordingPtr& /*recording*/, int /*index*/, bool found)
{
    // A drag of the old recording's slider ends here: its seek would land in the new one.
    positionSlider_->EndDrag();
    // When no recording is found, the pane goes back to its stopped look.
    if (!found) {
        StopReset();
        return;
    }
    // Reset so that the new recording's first position report is drawn, even if its slider value
    // equals the last one shown.
    lastSliderPosition_ = -1;
    positionSlider_->SetMarks({}); // the new recording's come with its metadata
    // It plays from its start: within a trip its first picture follows the last one at once,
    // and the slider must not sit at the old recording's end until the first position report.
    positionSlider_->SetPos(0);
    initLabelUi();
    EnablePlayerSliderUi(true);
}

void PlayerPane::OnMetadataCreated(const RecordingPtr& r)
{
    if (r) {
        // The channel buttons appear only for two or more channels; a single-channel recording
        // falls back to the front view.
        const bool twoChannels = r->ChannelCount() >= 2;
        SetEventMarks(DetectEvents(*r, engine_.EventThreshold()), r->durationSeconds);
        recovered_->setVisible(names::IsRecoveredName(r->filePath()));
        total_->setText(SpanLabel(r->durationSeconds, r->durationSeconds));
        date_->setText(r->dateText());
        timeOfDay_->setText(r->timeText());
        ShowChannelButtons(twoChannels);
        if (!twoChannels) {
            SetChannelView(kFrontOnly);
        }
    }
    // The play button shows its playing look even when no recording came with the signal.
    SetPlayImages(PlayImage::Playing);
}

void PlayerPane::ShowPosition(float position)
{
    const int v = SliderValueForPosition(position);
    // Reports that truncate to the same slider value redraw nothing, so the labels change at most
    // once per 1/10000 of the recording.
    if (v == lastSliderPosition_) {
        return;
    }
    lastSliderPosition_ = v;
    const RecordingPtr r = engine_.Current();
    const int duration = r ? r->durationSeconds : 0;
    // Example: 0.5 of a 180-second recording gives slider value 5000 and 90 seconds, which reads
    // "01:30".
    const int seconds = SecondsAtPosition(duration, position);
    positionSlider_->SetPos(v);
    // The time of day needs a recording; without one only the elapsed label changes, and it reads
    // "00:00".
    if (r) {
        timeOfDay_->setText(TimeOfDayLabel(r->recordedAt(), seconds));
    }
    elapsed_->setText(SpanLabel(seconds, duration));
}

} // namespace velorina
