#pragma once

#include <QKeyCombination>

#include <span>

namespace velorina {

// The command numbers of the window's keys and of its context menu. The toolbar and caption
// buttons send their own item numbers (ids::main_window); every one of them arrives at
// MainWindow::OnCommand.
namespace command {
inline constexpr int kClose = 40032;
inline constexpr int kImageCaptureKey = 40033;
inline constexpr int kPrintKey = 40034;
inline constexpr int kNext = 40037;
inline constexpr int kPlayPause = 40038;
inline constexpr int kPrevious = 40039;
inline constexpr int kForward = 40040;
inline constexpr int kRewind = 40041;
inline constexpr int kVolumeUp = 40042;
inline constexpr int kVolumeDown = 40043;
inline constexpr int kMute = 40044;
inline constexpr int kBrightnessDefault = 40045;
inline constexpr int kSpeedDefault = 40046;
inline constexpr int kMapPopup = 40047;
inline constexpr int kVideoMaximiseEscape = 40048;
inline constexpr int kFileOpen = 40051;
inline constexpr int kFaster = 40052;
inline constexpr int kSlower = 40053;
inline constexpr int kBrighter = 40056;
inline constexpr int kDarker = 40057;
inline constexpr int kVideoMaximiseAltEnter = 40058;
inline constexpr int kNothingS = 40063;
inline constexpr int kNothingA = 40064;
inline constexpr int kNothingD = 40065;
inline constexpr int kNothingW = 40066;
inline constexpr int kFullScreen = 40070;
inline constexpr int kNextEvent = 40071;
inline constexpr int kPreviousEvent = 40072;
// The toolbar's video capture (the clip dialog), from the context menu.
inline constexpr int kClip = 40073;
// The context menu's recent items: kRecentFirst + index into the recent list.
inline constexpr int kRecentFirst = 40100;
} // namespace command

struct Accelerator
{
    QKeyCombination keys;
    int command;
};

// The window's keys, whichever of its panes has the focus.
std::span<const Accelerator> Accelerators();

// One line of the window's context menu.
struct MenuLine
{
    enum Kind
    {
        Command,
        Separator,
        SubMenu,   // opens a pop-up: the lines up to its EndSubMenu
        EndSubMenu // closes the innermost pop-up
    };
    Kind kind;
    int command; // for Command
    const char* english;
    const char* korean; // UTF-8
};

// The window's context menu, top to bottom.
std::span<const MenuLine> ContextMenuLines();

} // namespace velorina
