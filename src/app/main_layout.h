#pragma once

#include <QRect>
#include <QSize>

namespace velorina {

// Where the main window puts its panes and buttons for a client rectangle. Pure arithmetic,
// so the formulas can be checked without a window.
struct MainLayout
{
    QRect player;   // player pane (the two channels until the player pane exists)
    QRect map;      // map pane, or its placeholder while the map floats
    QRect list;     // recording list pane
    QRect splitter; // the bar between the player and the map and list column
    QRect minimise; // caption buttons
    QRect maximise;
    QRect close;
    QRect logo;
    QRect open; // visible toolbar buttons
    QRect videoMaximise;
    QRect settings;
    QRect about;
    QRect imageCapture;
    QRect videoCapture;
    QRect print;
    bool videoMaximised = false;
};

inline constexpr int kMinimumWidth = 1065;
inline constexpr int kMinimumHeight = 758;
inline constexpr int kCaptionHeight = 46;
inline constexpr int kToolButtonSize = 32;
// The bands at the right and bottom edges that size the window.
inline constexpr int kSizingBand = 10;

// The width of the map and list column at the right: the first start's, and the least the
// player pane keeps beside it (its transport row, 724 pixels, is centred in it).
inline constexpr int kSideWidth = 280;
inline constexpr int kMinimumPlayerWidth = 730;

// client: the window's client rectangle; captionButton: the size of the minimise button's
// picture; logo: the size of the logo's picture; sideWidth: the map and list column's width
// (FitSideWidth).
MainLayout ComputeMainLayout(const QRect& client, bool videoMaximised, const QSize& captionButton,
                             const QSize& logo, int sideWidth = kSideWidth);

// The map and list column's width in a client area clientWidth wide: wanted (the user's
// choice), at least least (what the list needs to show its texts whole) and kSideWidth, and
// at most what leaves the player kMinimumPlayerWidth; the player's room wins over least.
int FitSideWidth(int wanted, int least, int clientWidth);

enum class HitArea
{
    Body,       // drags the window
    Right,      // sizes it from the right edge
    Bottom,     // from the bottom edge
    BottomRight // from the corner
};

// The smallest the window may be on a screen whose available area is available: its least size
// (kMinimumWidth x kMinimumHeight), or the whole area where that is smaller (a small screen, a
// scale factor of 2).
QSize MinimumWindowSize(const QRect& available);

// Where the window goes on a screen's available area: wanted (the remembered place) made no
// larger than the area and moved inside it; without a remembered place (wanted empty), the
// minimum size in the middle of the area.
QRect FitWindowToScreen(const QRect& wanted, const QRect& available);

// Which part of the window a point of the client area is: the window has no system caption.
HitArea HitTestMainWindow(const QSize& client, const QPoint& point);

} // namespace velorina
