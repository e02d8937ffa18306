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

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace velorina {

namespace {

namespace pp = ids::player_pane;

const QString kClass = QStringLiteral("CVideoPlayerPane");
constexpr QColor kLabelColour{39, 38, 40};
constexpr QColor kTextColour{200, 200, 200};
constexpr int kBottomBitmap = 107;

// Pictures of the buttons (resource library numbers).
struct Icons
{
    int normal, pressed, hover, disabled;
};
constexpr Icons kPreviousIcons{228, 229, 231, 230};
constexpr Icons kRewindIcons{232, 233, 235, 234};
constexpr Icons kForwardIcons{212, 213, 215, 214};
constexpr Icons kNextIcons{216, 217, 219, 218};
constexpr Icons kPlayingIcons{220, 221, 223, 226};
constexpr Icons kStoppedIcons{224, 225, 227, 226};
constexpr std::array<int, 3> kLeaveMaximisedIcons{191, 192, 193};
constexpr std::array<int, 2> kSpeedDefaultBitmaps{181, 182};
constexpr std::array<int, 2> kBrightnessDefaultBitmaps{109, 110};
constexpr std::array<int, 2> kSoundOnBitmaps{183, 184};
constexpr std::array<int, 2> kMutedBitmaps{155, 156};
constexpr int kVolumeChannel = 186;
constexpr int kVolumeActiveChannel = 185;
constexpr int kPictureBitmap = 1185;

// The channels the player plays: the front one leads (its clock, its sound); the rear one
// follows. The leader's view shows the idle picture.
constexpr std::array<ChannelRole, 2> kChannelRoles{{
    {.channel = 0, .leader = true, .brightnessSlot = 0},
    {.channel = 1, .leader = false, .brightnessSlot = 1},
}};
const ChannelSelection kFrontOnly{{0}, ChannelLayout::Single};
// The channel buttons' numbers: CH1 is 1, CH2 2, ALL 3.
constexpr int kAllChannelsButton = 3;

// Channel button bitmaps (normal, selected, focus, disabled) for each view: CH1, CH2, ALL.
using FourBitmaps = std::array<int, 4>;
constexpr std::array<std::array<FourBitmaps, 3>, 3> kChannelBitmaps = {{
    {{{118, 118, 118, 117}, {120, 302, 120, 120}, {114, 114, 114, 114}}}, // CH1 view
    {{{117, 117, 117, 117}, {121, 121, 121, 120}, {114, 114, 114, 114}}}, // CH2 view
    {{{117, 117, 117, 117}, {120, 120, 120, 120}, {115, 115, 115, 114}}}, // ALL view
}};

// Tool tip rows of the string table.
constexpr int kTipPrevious = 243;
constexpr int kTipRewind = 244;
constexpr int kTipPlay = 245;
constexpr int kTipForward = 246;
constexpr int kTipNext = 247;
constexpr int kTipSpeedDefault = 295;
constexpr int kTipMute = 226;
constexpr int kTipBrightness = 285;
constexpr int kTipBrightnessDefault = 296;
constexpr int kTipSpeed = 284;
constexpr int kTipLeaveMaximised = 242;
constexpr int kTipVolume = 286;
// The captions' rows.
constexpr int kSpanCaptionRow = 1700;
constexpr int kPlaySpeedCaptionRow = 1701;
constexpr int kDateTimeCaptionRow = 1702;
constexpr int kRecoveredRow = 1703;

void SetIcons(CButtonStyle* b, const Icons& icons, bool enabled)
{
    if (enabled) {
        b->SetIcons(icons.normal, icons.pressed, icons.hover);
    } else {
        b->SetIcons(icons.disabled, icons.disabled, icons.disabled);
    }
}

} // namespace

CVideoPlayerPane::CVideoPlayerPane(PlaybackEngine& engine, QWidget* parent,
                                   std::function<int()> currentFlip)
    : QWidget(parent), engine_(engine)
{
    Log(QStringLiteral("create"), QStringLiteral("OnInitDialog"), LOG_LEVEL_EVENT);

    // The channels, in this order: the leader hears every message before the others.
    for (const ChannelRole& role : kChannelRoles) {
        auto* view = new velorina::ChannelView(role.leader, this);
        views_.push_back(view);
        engine_.AddChannel(role, *view, role.leader ? currentFlip : std::function<int()>());
    }

    CreateLabels();
    CreateSliders();
    CreateButtons();
    SetChannelView(kFrontOnly);
    initLabelUi();
    initialised_.store(true);
    LayOutControls();
    ConnectEngine(engine_);
}

CVideoPlayerPane::~CVideoPlayerPane()
{
    // The players let go of the views' windows before the views go.
    engine_.RemoveChannels();
}

void CVideoPlayerPane::Log(const QString& text, const QString& function, int level) const
{
    Logger::Instance().Log(text, kClass, function, LOG_TYPE_DEFAULT, level);
}

// ---- construction ------------------------------------------------------------------------

void CVideoPlayerPane::CreateLabels()
{
    const auto make = [this](int id, const QString& text, Qt::Alignment align = Qt::AlignLeft) {
        auto* label = new QLabel(text, this);
        SetControlId(label, id);
        label->setAlignment(align | Qt::AlignVCenter);
        label->setAutoFillBackground(true);
        // The form's 8-point face is about 11 pixels; the fixed label widths are made for it.
        QFont font = label->font();
        font.setPixelSize(11);
        label->setFont(font);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, kTextColour);
        pal.setColor(QPalette::Window, kLabelColour);
        label->setPalette(pal);
        return label;
    };
    dateTimeCaption_ = make(pp::kDateTimeCaption, StringTable::Text(kDateTimeCaptionRow));
    date_ = make(pp::kDate, QStringLiteral("0000-00-00"));
    timeOfDay_ = make(pp::kTimeOfDay, QStringLiteral("00:00:00"));
    spanCaption_ = make(pp::kSpanCaption, StringTable::Text(kSpanCaptionRow));
    elapsed_ = make(pp::kElapsed, QStringLiteral("00:00:00"));
    separator_ = make(pp::kSeparator, QStringLiteral("/"), Qt::AlignHCenter);
    total_ = make(pp::kTotal, QStringLiteral("00:00:00"));
    playSpeedCaption_ = make(pp::kPlaySpeedCaption, StringTable::Text(kPlaySpeedCaptionRow));
    rate_ = make(pp::kRate, QStringLiteral("1.00 x"));
    recovered_ = make(pp::kRecovered, StringTable::Text(kRecoveredRow), Qt::AlignRight);
    // Shown while a recovered recording (names::IsRecoveredName) plays.
    recovered_->hide();
    dateTimeCaption_->hide();
    date_->hide();
    timeOfDay_->hide();
}

void CVideoPlayerPane::CreateSliders()
{
    Log(QStringLiteral("Slider Ui Init"), QStringLiteral("OnInitDialog"), LOG_LEVEL_EVENT);
    const auto slider = [this](int id, int tip) {
        auto* s = new CMySliderControl(this);
        SetControlId(s, id);
        if (tip != 0) {
            s->setToolTip(StringTable::Text(tip));
        }
        return s;
    };
    positionSlider_ = slider(pp::kPositionSlider, 0);
    connect(positionSlider_, &CEnhancedSliderCtrl::moved, this,
            &CVideoPlayerPane::OnPositionSliderMoved);
    positionSlider_->SetRange(0, kPositionSliderMax);
    positionSlider_->setPageStep(kPositionSliderPage);
    positionSlider_->setEnabled(false);
    speedSlider_ = slider(pp::kSpeedSlider, kTipSpeed);
    connect(speedSlider_, &CEnhancedSliderCtrl::moved, this,
            &CVideoPlayerPane::ChangeVideoPlaySpeedFromSpeedSlider);
    speedSlider_->SetRange(kSpeedSliderMin, kSpeedSliderMax);
    speedSlider_->setSingleStep(1);
    speedSlider_->setTickInterval(1);
    speedSlider_->SetPos(kSpeedSliderDefault);
    brightnessSlider_ = slider(pp::kBrightnessSlider, kTipBrightness);
    connect(brightnessSlider_, &CEnhancedSliderCtrl::moved, this,
            &CVideoPlayerPane::ChangeVideoBrightnessFromBrightnessSlider);
    brightnessSlider_->SetRange(0, 100);
    brightnessSlider_->SetPos(kBrightnessSliderDefault);

    volumeTrackbar_ = new QSlider(Qt::Horizontal, this);
    SetControlId(volumeTrackbar_, pp::kVolumeTrackbar);
    volumeTrackbar_->hide();

    volume_ = new CBitmapSlider(this);
    SetControlId(volume_, pp::kVolume);
    volume_->SetBitmapChannel(kVolumeChannel, kVolumeActiveChannel, true);
    volume_->SetParentBackground(kBottomBitmap);
    volume_->SetRange(0, 100);
    volume_->SetPos(kDefaultVolume);
    volume_->setToolTip(StringTable::Text(kTipVolume));
    connect(volume_, &CBitmapSlider::moving, this, [this] { OnVolumeChanged(true); });
    connect(volume_, &CBitmapSlider::moved, this, [this] { OnVolumeChanged(false); });
}

void CVideoPlayerPane::CreateButtons()
{
    Log(QStringLiteral("Button Ui Init"), QStringLiteral("OnInitDialog"), LOG_LEVEL_EVENT);
    const auto transport = [this](int id, int tip, void (CVideoPlayerPane::*handler)()) {
        auto* b = new CButtonStyle(this);
        SetControlId(b, id);
        b->SetBackground(kBottomBitmap);
        b->setToolTip(StringTable::Text(tip));
        connect(b, &QAbstractButton::clicked, this, handler);
        return b;
    };
    previous_ = transport(pp::kPrevious, kTipPrevious, &CVideoPlayerPane::OnBnClickedPreviousBtn);
    rewind_ = transport(pp::kRewind, kTipRewind, &CVideoPlayerPane::OnBnClickedRewindBtn);
    play_ = transport(pp::kPlay, kTipPlay, &CVideoPlayerPane::OnBnClickedPlayBtn);
    forward_ = transport(pp::kForward, kTipForward, &CVideoPlayerPane::OnBnClickedForwardBtn);
    next_ = transport(pp::kNext, kTipNext, &CVideoPlayerPane::OnBnClickedNextBtn);
    EnableVideoButtonUi(false);

    const auto channel = [this](int id, const QString& text, void (CVideoPlayerPane::*handler)()) {
        auto* b = new CMyBitmapButton(this);
        SetControlId(b, id);
        b->setText(text);
        b->hide();
        connect(b, &QAbstractButton::clicked, this, handler);
        return b;
    };
    channel1_ = channel(pp::kChannel1, QStringLiteral("CH1"),
                        &CVideoPlayerPane::OnBnClickedFirstChannelVideoBtn);
    channel2_ = channel(pp::kChannel2, QStringLiteral("CH2"),
                        &CVideoPlayerPane::OnBnClickedSecondChannelVideoBtn);
    allChannels_ = channel(pp::kAllChannels, QStringLiteral("ALL"),
                           &CVideoPlayerPane::OnBnClickedAllChannelVideoBtn);

    const auto bitmapButton = [this](int id, int tip, const std::array<int, 2>& bitmaps,
                                     void (CVideoPlayerPane::*handler)()) {
        auto* b = new CMyBitmapButton(this);
        SetControlId(b, id);
        b->LoadBitmaps(bitmaps[0], bitmaps[1]);
        b->setToolTip(StringTable::Text(tip));
        connect(b, &QAbstractButton::clicked, this, handler);
        return b;
    };
    speedDefault_ = bitmapButton(pp::kSpeedDefault, kTipSpeedDefault, kSpeedDefaultBitmaps,
                                 &CVideoPlayerPane::OnBnClickedSpeedDefaultBtn);
    brightnessDefault_ =
        bitmapButton(pp::kBrightnessDefault, kTipBrightnessDefault, kBrightnessDefaultBitmaps,
                     &CVideoPlayerPane::OnBnClickedBrightnessDefaultBtn);
    mute_ =
        bitmapButton(pp::kMute, kTipMute, kSoundOnBitmaps, &CVideoPlayerPane::OnBnClickedMuteBtn);

    leaveMaximised_ = new CButtonStyle(this);
    SetControlId(leaveMaximised_, pp::kLeaveMaximised);
    leaveMaximised_->SetIcons(kLeaveMaximisedIcons[0], kLeaveMaximisedIcons[1],
                              kLeaveMaximisedIcons[2]);
    leaveMaximised_->SetBackground(kBottomBitmap);
    leaveMaximised_->setToolTip(StringTable::Text(kTipLeaveMaximised));
    leaveMaximised_->hide();
    connect(leaveMaximised_, &QAbstractButton::clicked, this,
            &CVideoPlayerPane::OnBnClickedVideoMinimizeImageBtn);

    picture_ = new CPicture(this);
    SetControlId(picture_, pp::kPicture);
    picture_->SetBitmap(kPictureBitmap);
}

// ---- small pieces --------------------------------------------------------------------------

void CVideoPlayerPane::SetPlayImages(PlayImage look)
{
    switch (look) {
    case PlayImage::Playing:
        SetIcons(play_, kPlayingIcons, true);
        break;
    case PlayImage::Stopped:
        SetIcons(play_, kStoppedIcons, true);
        break;
    case PlayImage::Disabled:
        SetIcons(play_, kPlayingIcons, false);
        break;
    }
    play_->update();
}

void CVideoPlayerPane::SetStepButtonsEnabled(bool enable)
{
    SetIcons(rewind_, kRewindIcons, enable);
    SetIcons(forward_, kForwardIcons, enable);
    rewind_->setEnabled(enable);
    forward_->setEnabled(enable);
    rewind_->update();
    forward_->update();
}

void CVideoPlayerPane::EnableVideoButtonUi(bool enable)
{
    SetIcons(previous_, kPreviousIcons, enable);
    SetIcons(rewind_, kRewindIcons, enable);
    SetIcons(play_, kPlayingIcons, enable);
    SetIcons(forward_, kForwardIcons, enable);
    SetIcons(next_, kNextIcons, enable);
    for (CButtonStyle* b : {previous_, rewind_, play_, forward_, next_}) {
        b->setEnabled(enable);
        b->update();
    }
}

void CVideoPlayerPane::EnablePlayerSliderUi(bool enable)
{
    sliderEnabled_ = enable;
    positionSlider_->setEnabled(enable);
}

void CVideoPlayerPane::initLabelUi()
{
    date_->setText(QStringLiteral("0000-00-00"));
    timeOfDay_->setText(QStringLiteral("00:00"));
    elapsed_->setText(QStringLiteral("00:00"));
    total_->setText(QStringLiteral("00:00"));
}

void CVideoPlayerPane::SetChannelButtonImages(int button)
{
    const auto& set = kChannelBitmaps[static_cast<std::size_t>(button) - 1];
    const std::array<CMyBitmapButton*, 3> buttons = {channel1_, channel2_, allChannels_};
    for (std::size_t i = 0; i < 3; ++i) {
        buttons[i]->LoadBitmaps(set[i][0], set[i][1], set[i][2], set[i][3]);
        buttons[i]->update();
    }
}

void CVideoPlayerPane::ShowChannelButtons(bool show)
{
    for (CMyBitmapButton* b : {channel1_, channel2_, allChannels_}) {
        b->setVisible(show);
    }
}

void CVideoPlayerPane::SetChannelView(const ChannelSelection& selection)
{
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

void CVideoPlayerPane::StopReset()
{
    recovered_->hide();
    initLabelUi();
    positionSlider_->SetPos(0);
    positionSlider_->SetMarks({});
    EnablePlayerSliderUi(false);
    SetChannelView(kFrontOnly);
    ShowChannelButtons(false);
    SetPlayImages(engine_.List().Count() > 0 ? PlayImage::Stopped : PlayImage::Disabled);
    SetStepButtonsEnabled(false);
}

void CVideoPlayerPane::SetMuteImages(bool muted)
{
    const auto& bitmaps = muted ? kMutedBitmaps : kSoundOnBitmaps;
    mute_->LoadBitmaps(bitmaps[0], bitmaps[1]);
    mute_->update();
}

void CVideoPlayerPane::SetCurvesPane(QWidget* pane)
{
    curves_ = pane;
    curves_->setParent(this);
    curves_->show();
    LayOutControls();
}

void CVideoPlayerPane::SetEventMarks(const std::vector<DriveEvent>& events, int durationSeconds)
{
    std::vector<SliderMark> marks;
    const double threshold = engine_.EventThreshold();
    for (const DriveEvent& e : events) {
        if (durationSeconds <= 0) {
            break;
        }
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

void CVideoPlayerPane::OnBnClickedPlayBtn()
{
    const QString fn = QStringLiteral("OnBnClickedPlayBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    SetPlayImages(engine_.TogglePlay() ? PlayImage::Playing : PlayImage::Stopped);
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void CVideoPlayerPane::OnBnClickedPreviousBtn()
{
    const QString fn = QStringLiteral("OnBnClickedPreviousBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    if (!engine_.Previous()) {
        SetPlayImages(PlayImage::Stopped);
        SetStepButtonsEnabled(false);
    }
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void CVideoPlayerPane::OnBnClickedNextBtn()
{
    const QString fn = QStringLiteral("OnBnClickedNextBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    engine_.Next();
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void CVideoPlayerPane::OnBnClickedRewindBtn()
{
    const QString fn = QStringLiteral("OnBnClickedRewindBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    if (const RecordingPtr r = engine_.Current()) {
        const StepInput in{positionSlider_->GetPos(), r->durationSeconds, r->videoChunkCount,
                           engine_.StepSeconds(), engine_.Paused()};
        if (const auto p = RewindPosition(in)) {
            engine_.Seek(*p);
        }
    }
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void CVideoPlayerPane::OnBnClickedForwardBtn()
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

void CVideoPlayerPane::OnBnClickedFirstChannelVideoBtn()
{
    Log(QStringLiteral("Click"), QStringLiteral("OnBnClickedFirstChannelVideoBtn"),
        LOG_LEVEL_EVENT);
    SetChannelView(kFrontOnly);
}

void CVideoPlayerPane::OnBnClickedSecondChannelVideoBtn()
{
    Log(QStringLiteral("Click"), QStringLiteral("OnBnClickedSecondChannelVideoBtn"),
        LOG_LEVEL_EVENT);
    SetChannelView({{1}, ChannelLayout::Single});
}

void CVideoPlayerPane::OnBnClickedAllChannelVideoBtn()
{
    Log(QStringLiteral("Click"), QStringLiteral("OnBnClickedAllChannelVideoBtn"), LOG_LEVEL_EVENT);
    ChannelSelection all{{}, ChannelLayout::Grid};
    for (int c = 0; c < ChannelCount(); ++c) {
        all.channels.push_back(c);
    }
    SetChannelView(all);
}

void CVideoPlayerPane::OnBnClickedSpeedDefaultBtn()
{
    const QString fn = QStringLiteral("OnBnClickedSpeedDefaultBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    speedSlider_->SetPos(kSpeedSliderDefault);
    ChangeVideoPlaySpeedFromSpeedSlider();
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void CVideoPlayerPane::OnBnClickedBrightnessDefaultBtn()
{
    const QString fn = QStringLiteral("OnBnClickedBrightnessDefaultBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    brightnessSlider_->SetPos(kBrightnessSliderDefault);
    ChangeVideoBrightnessFromBrightnessSlider();
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void CVideoPlayerPane::OnBnClickedMuteBtn()
{
    const QString fn = QStringLiteral("OnBnClickedMuteBtn");
    Log(QStringLiteral("Click"), fn, LOG_LEVEL_EVENT);
    const auto inRange = [this](int v) {
        return std::clamp(v, volume_->GetRangeMin(), volume_->GetRangeMax());
    };
    if (!muted_.load()) {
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
    ChangeVideoVolumeFromVolumeSlider();
    Log(QStringLiteral("end"), fn, LOG_LEVEL_EVENT);
}

void CVideoPlayerPane::OnBnClickedVideoMinimizeImageBtn()
{
    Log(QStringLiteral("Click"), QStringLiteral("OnBnClickedVideoMinimizeImageBtn"),
        LOG_LEVEL_EVENT);
    leaveMaximised_->hide();
    emit leaveMaximisedRequested();
}

void CVideoPlayerPane::ChangeVideoPlaySpeedFromSpeedSlider()
{
    const float rate = SpeedForSliderPosition(speedSlider_->GetPos());
    engine_.SetRate(rate);
    rate_->setText(RateLabel(rate));
}

void CVideoPlayerPane::ChangeVideoBrightnessFromBrightnessSlider()
{
    engine_.SetBrightness(BrightnessForSliderPosition(brightnessSlider_->GetPos()));
}

void CVideoPlayerPane::ChangeVideoVolumeFromVolumeSlider()
{
    engine_.SetVolume(volume_->GetPos());
}

void CVideoPlayerPane::VolumeStep(int delta)
{
    int v = std::clamp(volume_->GetPos() + delta, 0, 100);
    v = std::clamp(v, volume_->GetRangeMin(), volume_->GetRangeMax());
    volume_->SetPos(v);
    volume_->update();
    SetMuteImages(false);
    muted_.store(false);
    engine_.SetVolume(v);
}

void CVideoPlayerPane::SpeedStep(int delta)
{
    speedSlider_->SetPos(speedSlider_->GetPos() + delta); // the slider keeps its range
    ChangeVideoPlaySpeedFromSpeedSlider();
}

void CVideoPlayerPane::BrightnessStep(int delta)
{
    brightnessSlider_->SetPos(brightnessSlider_->GetPos() + delta);
    ChangeVideoBrightnessFromBrightnessSlider();
}

void CVideoPlayerPane::OnPositionSliderMoved(int position)
{
    if (position >= kPositionSliderMax) {
        OnBnClickedNextBtn();
    } else {
        engine_.Seek(static_cast<float>(position) / static_cast<float>(kPositionSliderMax));
    }
}

void CVideoPlayerPane::OnVolumeChanged(bool moving)
{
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

void CVideoPlayerPane::ConnectEngine(PlaybackEngine& engine)
{
    connect(&engine, &PlaybackEngine::filesOpened, this, [this] {
        EnableVideoButtonUi(true);
        SetPlayImages(PlayImage::Playing);
    });
    connect(&engine, &PlaybackEngine::playingChanged, this, &CVideoPlayerPane::OnPlayingChanged);
    connect(&engine, &PlaybackEngine::stopped, this, &CVideoPlayerPane::StopReset);
    connect(&engine, &PlaybackEngine::ended, this, &CVideoPlayerPane::OnEnded);
    connect(&engine, &PlaybackEngine::currentChanged, this, &CVideoPlayerPane::OnCurrentChanged);
    connect(&engine, &PlaybackEngine::metadataCreated, this, &CVideoPlayerPane::OnMetadataCreated);
    connect(&engine, &PlaybackEngine::positionChanged, this, &CVideoPlayerPane::ShowPosition);
    connect(&engine, &PlaybackEngine::placeRequested, this, &CVideoPlayerPane::ShowPosition);
    connect(&engine, &PlaybackEngine::fileNotFound, this, [this] {
        // The list is emptied: nothing of the last recording stays on screen.
        EnableVideoButtonUi(false);
        EnablePlayerSliderUi(false);
        ShowChannelButtons(false);
        initLabelUi();
        positionSlider_->SetPos(0);
    });
    connect(&engine, &PlaybackEngine::cardUnreadable, this, &CVideoPlayerPane::cardUnreadable);
}

void CVideoPlayerPane::OnPlayingChanged(bool playing)
{
    if (!playing) {
        if (engine_.VideoLoaded() && !engine_.PlayRequested()) {
            SetPlayImages(PlayImage::Stopped);
        }
        return;
    }
    EnablePlayerSliderUi(true);
    if (engine_.PlayRequested()) {
        SetPlayImages(PlayImage::Playing);
    }
    SetStepButtonsEnabled(true);
    // The volume control is the user's; the new player takes its value.
    engine_.SetVolume(volume_->GetPos());
}

void CVideoPlayerPane::OnEnded(const RecordingPtr& r)
{
    const int duration = r ? r->durationSeconds : 0;
    initLabelUi();
    positionSlider_->SetPos(kPositionSliderMax);
    if (r) {
        timeOfDay_->setText(TimeOfDayLabel(r->recordedAt(), SecondsAtPosition(duration, 1.0F)));
    }
    elapsed_->setText(SpanLabel(SecondsAtPosition(duration, 1.0F), duration));
}

void CVideoPlayerPane::OnCurrentChanged(const RecordingPtr& /*recording*/, int /*index*/,
                                        bool found)
{
    // A drag of the old recording's slider ends here: its seek would land in the new one.
    positionSlider_->EndDrag();
    if (!found) {
        StopReset();
        return;
    }
    lastSliderPosition_ = -1;
    positionSlider_->SetMarks({}); // the new recording's come with its metadata
    // It plays from its start: within a trip its first picture follows the last one at once,
    // and the slider must not sit at the old recording's end until the first position report.
    positionSlider_->SetPos(0);
    initLabelUi();
    EnablePlayerSliderUi(true);
}

void CVideoPlayerPane::OnMetadataCreated(const RecordingPtr& r)
{
    if (r) {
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
    SetPlayImages(PlayImage::Playing);
}

void CVideoPlayerPane::ShowPosition(float position)
{
    const int v = SliderValueForPosition(position);
    if (v == lastSliderPosition_) {
        return;
    }
    lastSliderPosition_ = v;
    const RecordingPtr r = engine_.Current();
    const int duration = r ? r->durationSeconds : 0;
    const int seconds = SecondsAtPosition(duration, position);
    positionSlider_->SetPos(v);
    if (r) {
        timeOfDay_->setText(TimeOfDayLabel(r->recordedAt(), seconds));
    }
    elapsed_->setText(SpanLabel(seconds, duration));
}

// ---- layout and painting ----------------------------------------------------------------------

QWidget* CVideoPlayerPane::Control(int id) const
{
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w != nullptr && ControlId(w) == id) {
            return w;
        }
    }
    return nullptr;
}

QString CVideoPlayerPane::LabelText(int id) const
{
    const auto* label = qobject_cast<QLabel*>(Control(id));
    return label != nullptr ? label->text() : QString();
}

int CVideoPlayerPane::VideoAreaHeight() const
{
    return std::max(0, height() - (videoMaximised_ ? 105 : 245));
}

void CVideoPlayerPane::LayOutControls()
{
    if (!initialised_.load()) {
        return;
    }
    const bool maximised = videoMaximised_;
    const int w = width();
    const int videoHeight = VideoAreaHeight();
    // The hidden channels keep the whole area; the shown ones take their places.
    const QRect area(0, 0, w, videoHeight);
    for (velorina::ChannelView* view : views_) {
        view->setGeometry(area);
    }
    const std::vector<int>& shown = shownChannels_.channels;
    const std::vector<QRect> places =
        ChannelRects(shownChannels_.layout, static_cast<int>(shown.size()), area);
    for (std::size_t k = 0; k < shown.size(); ++k) {
        View(shown[k])->setGeometry(places[k]);
    }

    const int l = 0;
    const int r = w;
    const int b = height();
    const int x0 = l + (r - l) / 2 - 360;
    const int y = maximised ? b - 100 : b - 235;
    const int sliderTop = maximised ? b - 80 : b - 215;

    if (curves_ != nullptr) {
        curves_->setGeometry(l, b - 190, r - l, 135);
        curves_->setVisible(!maximised);
    }
    leaveMaximised_->setGeometry(r - 45, b - 45, 32, 32);
    leaveMaximised_->setVisible(maximised);
    spanCaption_->setGeometry(l + 10, y, 60, 20);
    elapsed_->setGeometry(l + 80, y, 30, 20);
    separator_->setGeometry(l + 115, y, 5, 20);
    total_->setGeometry(l + 125, y, 30, 20);
    // The time labels widen once a recording is an hour long ("1:15:00").
    if (total_->text().count(u':') > 1) {
        elapsed_->setGeometry(l + 62, y, 48, 20);
        total_->setGeometry(l + 125, y, 48, 20);
    }
    playSpeedCaption_->setGeometry(l + 200, y, 60, 20);
    rate_->setGeometry(l + 265, y, 50, 20);
    recovered_->setGeometry(l + 320, y, std::max(0, r - 160 - (l + 320)), 20);
    channel1_->setGeometry(r - 150, y - 1, 43, 19);
    channel2_->setGeometry(r - 102, y - 1, 43, 19);
    allChannels_->setGeometry(r - 54, y - 1, 43, 19);
    positionSlider_->setGeometry(l, sliderTop, r - l, 25);
    const std::array<CButtonStyle*, 5> transport = {previous_, rewind_, play_, forward_, next_};
    for (std::size_t i = 0; i < transport.size(); ++i) {
        transport[i]->setGeometry(x0 + 40 * static_cast<int>(i), b - 45, 32, 32);
    }
    speedDefault_->setGeometry(x0 + 220, b - 39, 24, 24);
    brightnessDefault_->setGeometry(x0 + 340, b - 39, 24, 24);
    mute_->setGeometry(x0 + 460, b - 39, 24, 24);
    speedSlider_->setGeometry(x0 + 245, b - 40, 90, 25);
    brightnessSlider_->setGeometry(x0 + 365, b - 40, 90, 25);
    volumeTrackbar_->setGeometry(x0 + 480, b - 40, 90, 25);
    volume_->setGeometry(x0 + 500, b - 40, 70, 21);
    picture_->setGeometry(x0 + 600, b - 45, 124, 38);
    update();
}

void CVideoPlayerPane::resizeEvent(QResizeEvent* /*event*/)
{
    LayOutControls();
}

void CVideoPlayerPane::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    const bool maximised = videoMaximised_;
    const int b = height();
    p.fillRect(QRect(0, 0, width(), VideoAreaHeight()), Qt::black);
    p.fillRect(maximised ? QRect(0, b - 105, width(), 25) : QRect(0, b - 245, width(), 30),
               kLabelColour);
    const QPixmap bottom =
        ResourceManager::Instance().GetBitmap(kBottomBitmap, devicePixelRatioF());
    const QRect bottomRect(0, b - 55, width(), 55);
    if (!bottom.isNull()) {
        p.drawPixmap(bottomRect, bottom);
    } else {
        p.fillRect(bottomRect, kLabelColour);
    }
}

void CVideoPlayerPane::mousePressEvent(QMouseEvent* event)
{
    // Dragging the pane moves the main window, as its caption would.
    if (event->button() == Qt::LeftButton && window()->windowHandle() != nullptr) {
        window()->windowHandle()->startSystemMove();
    }
    event->accept();
}

void CVideoPlayerPane::keyPressEvent(QKeyEvent* event)
{
    event->accept();
}

} // namespace velorina
