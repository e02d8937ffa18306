#pragma once

// The item numbers of the windows' controls and the notification codes of the skinned controls.
// Item numbers repeat between windows, so each window has its own namespace.

#include <QObject>

namespace velorina {

namespace ids {

// Main window (dialog 230): toolbar and caption.
namespace main_window {
inline constexpr int kOpen = 1154;
inline constexpr int kImageCapture = 1159;
inline constexpr int kVideoCapture = 1160;
inline constexpr int kPrint = 1161;
inline constexpr int kSettings = 1162;
inline constexpr int kVideoMaximise = 1163;
inline constexpr int kAbout = 1164;
inline constexpr int kVideoFlip = 1135;
inline constexpr int kLogo = 1107;
inline constexpr int kMinimise = 1020;
inline constexpr int kMaximise = 1019;
inline constexpr int kClose = 1018;
} // namespace main_window

// About box (dialog 133).
namespace about {
inline constexpr int kOk = 1;
inline constexpr int kProductName = 1104;
inline constexpr int kCaptionStrip = 1008;
} // namespace about

// Recording list pane (dialog 233).
namespace list_pane {
inline constexpr int kList = 1122;
inline constexpr int kTitle = -32749;
inline constexpr int kAll = 1135;
inline constexpr int kEvent = 32777;
inline constexpr int kAlways = 32778;
inline constexpr int kParking = 32779;
inline constexpr int kManual = 1018;
} // namespace list_pane

// Channel video panes (dialogs 101 and 1160).
namespace first_channel {
inline constexpr int kVideoSurface = 1157;
inline constexpr int kIdlePicture = 1026;
} // namespace first_channel
namespace second_channel {
inline constexpr int kVideoSurface = 1158;
} // namespace second_channel

// Player control pane (dialog 234).
namespace player_pane {
inline constexpr int kDateTimeCaption = 1170;
inline constexpr int kDate = 1165;
inline constexpr int kTimeOfDay = 1166;
inline constexpr int kSpanCaption = 1171;
inline constexpr int kElapsed = 1149;
inline constexpr int kSeparator = 1172;
inline constexpr int kTotal = 1150;
inline constexpr int kPlaySpeedCaption = 1155;
inline constexpr int kRate = 1154;
inline constexpr int kRecovered = 1070;
inline constexpr int kChannel1 = 1151;
inline constexpr int kChannel2 = 1152;
inline constexpr int kAllChannels = 1153;
inline constexpr int kPrevious = 1136;
inline constexpr int kRewind = 1137;
inline constexpr int kPlay = 1139;
inline constexpr int kForward = 1140;
inline constexpr int kNext = 1141;
inline constexpr int kPositionSlider = 1148;
inline constexpr int kSpeedSlider = 1143;
inline constexpr int kBrightnessSlider = 1144;
inline constexpr int kVolumeTrackbar = 1145;
inline constexpr int kVolume = -32754;
inline constexpr int kSpeedDefault = 1156;
inline constexpr int kBrightnessDefault = 1159;
inline constexpr int kMute = 1160;
inline constexpr int kLeaveMaximised = 1174;
inline constexpr int kPicture = 1185;
} // namespace player_pane

// Map pane (dialog 232).
namespace map_pane {
inline constexpr int kTitle = -32750;
inline constexpr int kFloat = 1177;
inline constexpr int kNotConnectedPicture = 32785;
inline constexpr int kNoGpsPicture = 32784;
inline constexpr int kBrowser = 1133;
inline constexpr int kLongitudeCaption = 1131;
inline constexpr int kLatitudeCaption = 1132;
inline constexpr int kLatitudeValue = 1154;
inline constexpr int kLongitudeValue = 1155;
} // namespace map_pane

// G-sensor pane (dialog 231).
namespace gsensor_pane {
inline constexpr int kGraph = 1124;
inline constexpr int kXCaption = 1128;
inline constexpr int kYCaption = 1129;
inline constexpr int kZCaption = 1130;
inline constexpr int kXValue = 1125;
inline constexpr int kYValue = 1126;
inline constexpr int kZValue = 1127;
inline constexpr int kSpeedCaption = 1157;
inline constexpr int kSpeedValue = 1156;
} // namespace gsensor_pane

// Camera settings dialog (dialog 1308).
namespace settings_dialog {
inline constexpr int kDriveList = 1015;
inline constexpr int kFormat = 1018;
inline constexpr int kShockLevel = 1058;
inline constexpr int kApplyClock = 1029;
inline constexpr int kDate = 1079;
inline constexpr int kTime = 1080;
inline constexpr int kSecurityLed = 1093;
inline constexpr int kPowerOffTimer = 1032;
inline constexpr int kCar = 1071;
inline constexpr int kTruck = 1068;
inline constexpr int kCutOffVoltage = 1072;
inline constexpr int kVoiceRecord = 1057;
inline constexpr int kSpeakerVolume = 1056;
inline constexpr int kHighTempCutOff = 1094;
inline constexpr int kAllocationDefault = 32796;
inline constexpr int kAllocationA = 1087;
inline constexpr int kAllocationB = 1077;
inline constexpr int kAllocationC = 1088;
inline constexpr int kSaveDirectory = 1049;
inline constexpr int kChangeDirectory = 1060;
inline constexpr int kPlayValueText = 1062;
inline constexpr int kPlayValue = 1061;
inline constexpr int kDefaults = 1053;
inline constexpr int kSave = 1054;
inline constexpr int kCancel = 1055;
} // namespace settings_dialog

// The skinned list's own scroll bar.
inline constexpr int kSkinScrollBar = 0xFFFF;

} // namespace ids

// A control's item number, kept on the widget (0 when none was given).
inline void SetControlId(QObject* control, int id)
{
    control->setProperty("velorinaControlId", id);
}
inline int ControlId(const QObject* control)
{
    return control->property("velorinaControlId").toInt();
}

} // namespace velorina
