/*
 * Holds the window's two input tables as static arrays and hands them out as spans: the keys and
 * the context-menu lines both name their action by a number from namespace command, so a key and a
 * menu line of the same number lead to the same handling. One command may have several keys, as
 * the maximise command has both Return and the keypad's Enter with Alt. The menu is a flat list in
 * which SubMenu and EndSubMenu lines bracket a pop-up, so whoever builds the menu must walk the
 * lines in order and keep track of the open pop-ups.
 */
#include "app/commands.h"

#include <array>

namespace velorina {

namespace {

using namespace command;

// The speed default is F on the keyboard although the menu shows "(s)": S does nothing.
const std::array kAccelerators = {
    Accelerator{Qt::CTRL | Qt::Key_O, kFileOpen},
    Accelerator{QKeyCombination(Qt::Key_Space), kPlayPause},
    Accelerator{QKeyCombination(Qt::Key_PageUp), kPrevious},
    Accelerator{QKeyCombination(Qt::Key_PageDown), kNext},
    Accelerator{QKeyCombination(Qt::Key_Right), kForward},
    Accelerator{QKeyCombination(Qt::Key_Left), kRewind},
    Accelerator{Qt::CTRL | Qt::Key_Right, kNextEvent},
    Accelerator{Qt::CTRL | Qt::Key_Left, kPreviousEvent},
    Accelerator{QKeyCombination(Qt::Key_Up), kVolumeUp},
    Accelerator{QKeyCombination(Qt::Key_Down), kVolumeDown},
    Accelerator{QKeyCombination(Qt::Key_M), kMute},
    Accelerator{QKeyCombination(Qt::Key_F), kSpeedDefault},
    Accelerator{QKeyCombination(Qt::Key_B), kBrightnessDefault},
    Accelerator{Qt::ALT | Qt::Key_Return, kVideoMaximiseAltEnter},
    Accelerator{Qt::ALT | Qt::Key_Enter, kVideoMaximiseAltEnter}, // the keypad's Enter
    Accelerator{QKeyCombination(Qt::Key_Escape), kVideoMaximiseEscape},
    Accelerator{Qt::CTRL | Qt::Key_M, kMapPopup},
    Accelerator{Qt::CTRL | Qt::Key_P, kPrintKey},
    Accelerator{Qt::CTRL | Qt::Key_R, kImageCaptureKey},
    Accelerator{Qt::ALT | Qt::Key_F4, kClose},
    Accelerator{QKeyCombination(Qt::Key_F11), kFullScreen},
    Accelerator{QKeyCombination(Qt::Key_W), kNothingW},
    Accelerator{QKeyCombination(Qt::Key_S), kNothingS},
    Accelerator{QKeyCombination(Qt::Key_A), kNothingA},
    Accelerator{QKeyCombination(Qt::Key_D), kNothingD},
};

// The texts are the camera maker's own, spelling included, except "Previous", whose English
// spelling is corrected; full screen and the event jumps are this program's own, and so are
// the capture, print and map lines (the toolbar's and the map's names with their keys).
const std::array kMenu = {
    MenuLine{MenuLine::Command, kFileOpen, "File Open (ctrl+o)", "파일오픈 (ctrl+o)"},
    MenuLine{MenuLine::Separator, 0, "", ""},
    MenuLine{MenuLine::Command, kPlayPause, "Play/Pause (space)", "재생/정지 (space)"},
    MenuLine{MenuLine::Command, kPrevious, "Previous (Page Up)", "이전 영상 (Page Up)"},
    MenuLine{MenuLine::Command, kNext, "Next (Page Down)", "다음 영상 (Page Down)"},
    MenuLine{MenuLine::Command, kPreviousEvent, "Previous Event (ctrl+Left)",
             "이전 충격 (ctrl+Left)"},
    MenuLine{MenuLine::Command, kNextEvent, "Next Event (ctrl+Right)", "다음 충격 (ctrl+Right)"},
    MenuLine{MenuLine::Separator, 0, "", ""},
    MenuLine{MenuLine::SubMenu, 0, "Brightness", "밝기"},
    MenuLine{MenuLine::Command, kDarker, "Not Bright", "어둡게"},
    MenuLine{MenuLine::Command, kBrighter, "Bright", "밝게"},
    MenuLine{MenuLine::Command, kBrightnessDefault, "Default (b)", "기본값 (b)"},
    MenuLine{MenuLine::EndSubMenu, 0, "", ""},
    MenuLine{MenuLine::SubMenu, 0, "Speed", "속도"},
    MenuLine{MenuLine::Command, kFaster, "Fast", "빠르게"},
    MenuLine{MenuLine::Command, kSlower, "Slow", "느리게"},
    MenuLine{MenuLine::Command, kSpeedDefault, "Default (s)", "기본값 (s)"},
    MenuLine{MenuLine::EndSubMenu, 0, "", ""},
    MenuLine{MenuLine::SubMenu, 0, "Volume", "볼륨"},
    MenuLine{MenuLine::Command, kVolumeUp, "Volume Up (Up Key)", "볼륩 업 (Up Key)"},
    MenuLine{MenuLine::Command, kVolumeDown, "Volume Down (Down Key)", "볼륨 다운 (Down Key)"},
    MenuLine{MenuLine::Command, kMute, "Mute (m)", "음소거/복원 (m)"},
    MenuLine{MenuLine::EndSubMenu, 0, "", ""},
    MenuLine{MenuLine::Separator, 0, "", ""},
    MenuLine{MenuLine::Command, kImageCaptureKey, "Image Capture (ctrl+r)", "이미지 캡쳐 (ctrl+r)"},
    MenuLine{MenuLine::Command, kClip, "Video Capture", "영상 캡쳐"},
    MenuLine{MenuLine::Command, kPrintKey, "Print (ctrl+p)", "인쇄 (ctrl+p)"},
    MenuLine{MenuLine::Separator, 0, "", ""},
    MenuLine{MenuLine::Command, kMapPopup, "Popup map (ctrl+m)", "지도 팝업 (ctrl+m)"},
    MenuLine{MenuLine::Command, kFullScreen, "Full Screen (F11)", "전체 화면 (F11)"},
};

} // namespace

// A view of the static key table, valid for the program's whole run and in table order; the table
// maps each key combination to one command, while several combinations may share a command.
std::span<const Accelerator> Accelerators()
{
    // The span converts from the std::array directly, so its length is fixed by the table and no
    // copy is made.
    return kAccelerators;
}

// The menu lines top to bottom; each SubMenu here is closed by an EndSubMenu before the next one
// opens, so the pop-ups are one level deep and balanced.
std::span<const MenuLine> ContextMenuLines()
{
    // Separator and pop-up lines carry command 0 and empty texts, so only Command lines are meant
    // to be matched against a command number.
    return kMenu;
}

} // namespace velorina
