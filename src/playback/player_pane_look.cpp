/*
 * Builds the player pane's labels, sliders and buttons as child widgets tagged with control ids,
 * places them at fixed pixel offsets from the pane's bottom edge and horizontal centre, and paints
 * the black video area, the caption strip and the bottom bar behind them. The Create functions
 * must run before LayOutControls, which dereferences every control pointer; it returns early until
 * initialised_ is set. videoMaximised_ is read by VideoAreaHeight, LayOutControls and paintEvent
 * alike, so the strip painted and the labels placed in it stay in step: 105 pixels are reserved
 * below the video when maximised, 245 otherwise. Control and LabelText find a child again by its
 * id.
 */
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
#include "playback/player_pane.h"
#include "playback/player_pane_skin.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

// The player pane's controls: how they are made, placed and painted.

namespace velorina {

using namespace player_skin;

// ---- construction ------------------------------------------------------------------------

void PlayerPane::CreateLabels()
{
    // Each label is parented to the pane, so Qt deletes it with the pane; the given horizontal
    // alignment is always combined with vertical centring, and autoFillBackground makes the
    // palette's Window colour paint behind the text.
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
    // The zero texts are placeholders of the final width until real values are set.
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
    // These three start hidden, and LayOutControls gives them no geometry.
    dateTimeCaption_->hide();
    date_->hide();
    timeOfDay_->hide();
}

void PlayerPane::CreateSliders()
{
    Log(QStringLiteral("Slider Ui Init"), QStringLiteral("OnInitDialog"), LOG_LEVEL_EVENT);
    // A tip of 0 means no tool tip; only the position slider passes it.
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
            &PlayerPane::OnPositionSliderMoved);
    // The position slider starts disabled.
    positionSlider_->SetRange(0, kPositionSliderMax);
    positionSlider_->setPageStep(kPositionSliderPage);
    positionSlider_->setEnabled(false);
    speedSlider_ = slider(pp::kSpeedSlider, kTipSpeed);
    connect(speedSlider_, &CEnhancedSliderCtrl::moved, this,
            &PlayerPane::ChangeVideoPlaySpeedFromSpeedSlider);
    speedSlider_->SetRange(kSpeedSliderMin, kSpeedSliderMax);
    speedSlider_->setSingleStep(1);
    speedSlider_->setTickInterval(1);
    speedSlider_->SetPos(kSpeedSliderDefault);
    brightnessSlider_ = slider(pp::kBrightnessSlider, kTipBrightness);
    connect(brightnessSlider_, &CEnhancedSliderCtrl::moved, this,
            &PlayerPane::ChangeVideoBrightnessFromBrightnessSlider);
    brightnessSlider_->SetRange(0, 100);
    brightnessSlider_->SetPos(kBrightnessSliderDefault);

    // A plain QSlider kept hidden; the visible volume control is the bitmap slider below, yet
    // LayOutControls still places this one.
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
    // Both signals reach OnVolumeChanged: true while the thumb is still moving, false once moved.
    connect(volume_, &CBitmapSlider::moving, this, [this] { OnVolumeChanged(true); });
    connect(volume_, &CBitmapSlider::moved, this, [this] { OnVolumeChanged(false); });
}

void PlayerPane::CreateButtons()
{
    Log(QStringLiteral("Button Ui Init"), QStringLiteral("OnInitDialog"), LOG_LEVEL_EVENT);
    // The handler is a member-function pointer connected straight to clicked, so each transport
    // button needs only its id, tip and handler.
    const auto transport = [this](int id, int tip, void (PlayerPane::*handler)()) {
        auto* b = new CButtonStyle(this);
        SetControlId(b, id);
        b->SetBackground(kBottomBitmap);
        b->setToolTip(StringTable::Text(tip));
        connect(b, &QAbstractButton::clicked, this, handler);
        return b;
    };
    previous_ = transport(pp::kPrevious, kTipPrevious, &PlayerPane::OnBnClickedPreviousBtn);
    rewind_ = transport(pp::kRewind, kTipRewind, &PlayerPane::OnBnClickedRewindBtn);
    play_ = transport(pp::kPlay, kTipPlay, &PlayerPane::OnBnClickedPlayBtn);
    forward_ = transport(pp::kForward, kTipForward, &PlayerPane::OnBnClickedForwardBtn);
    next_ = transport(pp::kNext, kTipNext, &PlayerPane::OnBnClickedNextBtn);
    // Called once all five transport buttons exist, since it acts on them together.
    EnableVideoButtonUi(false);

    // Channel buttons carry text rather than tips and start hidden.
    const auto channel = [this](int id, const QString& text, void (PlayerPane::*handler)()) {
        auto* b = new CMyBitmapButton(this);
        SetControlId(b, id);
        b->setText(text);
        b->hide();
        connect(b, &QAbstractButton::clicked, this, handler);
        return b;
    };
    channel1_ = channel(pp::kChannel1, QStringLiteral("CH1"),
                        &PlayerPane::OnBnClickedFirstChannelVideoBtn);
    channel2_ = channel(pp::kChannel2, QStringLiteral("CH2"),
                        &PlayerPane::OnBnClickedSecondChannelVideoBtn);
    allChannels_ = channel(pp::kAllChannels, QStringLiteral("ALL"),
                           &PlayerPane::OnBnClickedAllChannelVideoBtn);

    // Takes the first two entries of the skin's bitmap pair arrays.
    const auto bitmapButton = [this](int id, int tip, const std::array<int, 2>& bitmaps,
                                     void (PlayerPane::*handler)()) {
        auto* b = new CMyBitmapButton(this);
        SetControlId(b, id);
        b->LoadBitmaps(bitmaps[0], bitmaps[1]);
        b->setToolTip(StringTable::Text(tip));
        connect(b, &QAbstractButton::clicked, this, handler);
        return b;
    };
    speedDefault_ = bitmapButton(pp::kSpeedDefault, kTipSpeedDefault, kSpeedDefaultBitmaps,
                                 &PlayerPane::OnBnClickedSpeedDefaultBtn);
    brightnessDefault_ =
        bitmapButton(pp::kBrightnessDefault, kTipBrightnessDefault, kBrightnessDefaultBitmaps,
                     &PlayerPane::OnBnClickedBrightnessDefaultBtn);
    mute_ =
        bitmapButton(pp::kMute, kTipMute, kSoundOnBitmaps, &PlayerPane::OnBnClickedMuteBtn);

    // Starts hidden; LayOutControls shows it only while the video is maximised.
    leaveMaximised_ = new CButtonStyle(this);
    SetControlId(leaveMaximised_, pp::kLeaveMaximised);
    leaveMaximised_->SetIcons(kLeaveMaximisedIcons[0], kLeaveMaximisedIcons[1],
                              kLeaveMaximisedIcons[2]);
    leaveMaximised_->SetBackground(kBottomBitmap);
    leaveMaximised_->setToolTip(StringTable::Text(kTipLeaveMaximised));
    leaveMaximised_->hide();
    connect(leaveMaximised_, &QAbstractButton::clicked, this,
            &PlayerPane::OnBnClickedVideoMinimizeImageBtn);

    picture_ = new CPicture(this);
    SetControlId(picture_, pp::kPicture);
    picture_->SetBitmap(kPictureBitmap);
}

// ---- layout and painting ----------------------------------------------------------------------

QWidget* PlayerPane::Control(int id) const
{
    // Linear scan of direct children that are widgets; with duplicate ids the first child in order
    // wins, and an unknown id gives nullptr.
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w != nullptr && ControlId(w) == id) {
            return w;
        }
    }
    return nullptr;
}

QString PlayerPane::LabelText(int id) const
{
    const auto* label = qobject_cast<QLabel*>(Control(id));
    // Empty when no child has the id or the child is not a QLabel.
    return label != nullptr ? label->text() : QString();
}

int PlayerPane::VideoAreaHeight() const
{
    // For a 600-pixel pane: 355 normally, 495 maximised; clamped to 0 for a pane shorter than the
    // reserved band.
    return std::max(0, height() - (videoMaximised_ ? 105 : 245));
}

void PlayerPane::LayOutControls()
{
    // Resize events arriving before the controls exist do nothing.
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
    // The bottom row is centred on a fixed span: for width 1000, x0 is 140, the transport buttons
    // sit at 140 to 300 and the picture ends at 864.
    const int x0 = l + (r - l) / 2 - 360;
    // The caption row sits inside the strip paintEvent fills: maximised b-100 to b-80 within b-105
    // to b-80; otherwise b-235 to b-215 within b-245 to b-215. The position slider starts right
    // below it.
    const int y = maximised ? b - 100 : b - 235;
    const int sliderTop = maximised ? b - 80 : b - 215;

    if (curves_ != nullptr) {
        // The curves fill the band between the position slider and the bottom bar, and are hidden
        // while maximised.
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
    // Stretches from 320 to 160 pixels short of the right edge, where the three channel buttons
    // sit; clamped to 0 on narrow panes.
    recovered_->setGeometry(l + 320, y, std::max(0, r - 160 - (l + 320)), 20);
    channel1_->setGeometry(r - 150, y - 1, 43, 19);
    channel2_->setGeometry(r - 102, y - 1, 43, 19);
    allChannels_->setGeometry(r - 54, y - 1, 43, 19);
    positionSlider_->setGeometry(l, sliderTop, r - l, 25);
    const std::array<CButtonStyle*, 5> transport = {previous_, rewind_, play_, forward_, next_};
    // Buttons 32 wide on a 40-pixel pitch, 32 pixels from the top of the bottom bar's 55-pixel
    // band.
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
    // Repaints the background, whose strip position depends on videoMaximised_.
    update();
}

void PlayerPane::resizeEvent(QResizeEvent* /*event*/)
{
    LayOutControls();
}

void PlayerPane::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    const bool maximised = videoMaximised_;
    const int b = height();
    // Black under the video area, then the caption strip at the same maximised-dependent offsets
    // that LayOutControls uses.
    p.fillRect(QRect(0, 0, width(), VideoAreaHeight()), Qt::black);
    p.fillRect(maximised ? QRect(0, b - 105, width(), 25) : QRect(0, b - 245, width(), 30),
               kLabelColour);
    const QPixmap bottom =
        ResourceManager::Instance().GetBitmap(kBottomBitmap, devicePixelRatioF());
    const QRect bottomRect(0, b - 55, width(), 55);
    // When the bottom bitmap is missing, the bar is filled with the label colour instead.
    if (!bottom.isNull()) {
        p.drawPixmap(bottomRect, bottom);
    } else {
        p.fillRect(bottomRect, kLabelColour);
    }
}

void PlayerPane::mousePressEvent(QMouseEvent* event)
{
    // Dragging the pane moves the main window, as its caption would.
    if (event->button() == Qt::LeftButton && window()->windowHandle() != nullptr) {
        window()->windowHandle()->startSystemMove();
    }
    // Accepted so the press is not passed on to the parent.
    event->accept();
}

void PlayerPane::keyPressEvent(QKeyEvent* event)
{
    // Every key is accepted and dropped here, so none reaches the parent widget.
    event->accept();
}

} // namespace velorina
