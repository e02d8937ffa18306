#pragma once

// What the player pane's two source files share: its pictures, texts and channel roles.

#include "controls/button_style.h"
#include "controls/control_ids.h"
#include "playback/channel_playback.h"
#include "playback/channel_view.h"

#include <QColor>
#include <QString>

#include <array>

namespace velorina::player_skin {

namespace pp = ids::player_pane;

inline const QString kClass = QStringLiteral("CVideoPlayerPane");
inline constexpr QColor kLabelColour{39, 38, 40};
inline constexpr QColor kTextColour{200, 200, 200};
inline constexpr int kBottomBitmap = 107;

// Pictures of the buttons (resource library numbers).
struct Icons
{
    int normal, pressed, hover, disabled;
};
inline constexpr Icons kPreviousIcons{228, 229, 231, 230};
inline constexpr Icons kRewindIcons{232, 233, 235, 234};
inline constexpr Icons kForwardIcons{212, 213, 215, 214};
inline constexpr Icons kNextIcons{216, 217, 219, 218};
inline constexpr Icons kPlayingIcons{220, 221, 223, 226};
inline constexpr Icons kStoppedIcons{224, 225, 227, 226};
inline constexpr std::array<int, 3> kLeaveMaximisedIcons{191, 192, 193};
inline constexpr std::array<int, 2> kSpeedDefaultBitmaps{181, 182};
inline constexpr std::array<int, 2> kBrightnessDefaultBitmaps{109, 110};
inline constexpr std::array<int, 2> kSoundOnBitmaps{183, 184};
inline constexpr std::array<int, 2> kMutedBitmaps{155, 156};
inline constexpr int kVolumeChannel = 186;
inline constexpr int kVolumeActiveChannel = 185;
inline constexpr int kPictureBitmap = 1185;

// The channels the player plays: the front one leads (its clock, its sound); the rear one
// follows. The leader's view shows the idle picture.
inline constexpr std::array<ChannelRole, 2> kChannelRoles{{
    {.channel = 0, .leader = true, .brightnessSlot = 0},
    {.channel = 1, .leader = false, .brightnessSlot = 1},
}};
inline const ChannelSelection kFrontOnly{{0}, ChannelLayout::Single};
// The channel buttons' numbers: CH1 is 1, CH2 2, ALL 3.
inline constexpr int kAllChannelsButton = 3;

// Channel button bitmaps (normal, selected, focus, disabled) for each view: CH1, CH2, ALL.
using FourBitmaps = std::array<int, 4>;
inline constexpr std::array<std::array<FourBitmaps, 3>, 3> kChannelBitmaps = {{
    {{{118, 118, 118, 117}, {120, 302, 120, 120}, {114, 114, 114, 114}}}, // CH1 view
    {{{117, 117, 117, 117}, {121, 121, 121, 120}, {114, 114, 114, 114}}}, // CH2 view
    {{{117, 117, 117, 117}, {120, 120, 120, 120}, {115, 115, 115, 114}}}, // ALL view
}};

// Tool tip rows of the string table.
inline constexpr int kTipPrevious = 243;
inline constexpr int kTipRewind = 244;
inline constexpr int kTipPlay = 245;
inline constexpr int kTipForward = 246;
inline constexpr int kTipNext = 247;
inline constexpr int kTipSpeedDefault = 295;
inline constexpr int kTipMute = 226;
inline constexpr int kTipBrightness = 285;
inline constexpr int kTipBrightnessDefault = 296;
inline constexpr int kTipSpeed = 284;
inline constexpr int kTipLeaveMaximised = 242;
inline constexpr int kTipVolume = 286;
// The captions' rows.
inline constexpr int kSpanCaptionRow = 1700;
inline constexpr int kPlaySpeedCaptionRow = 1701;
inline constexpr int kDateTimeCaptionRow = 1702;
inline constexpr int kRecoveredRow = 1703;

inline void SetIcons(CButtonStyle* b, const Icons& icons, bool enabled)
{
    if (enabled) {
        b->SetIcons(icons.normal, icons.pressed, icons.hover);
    } else {
        b->SetIcons(icons.disabled, icons.disabled, icons.disabled);
    }
}

} // namespace velorina::player_skin
