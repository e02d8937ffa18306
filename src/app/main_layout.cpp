/*
 * Turns the main window's client rectangle into a rectangle for each pane, caption button and
 * toolbar button, using fixed offsets and the column width. It also clamps the column width
 * between the list's needs and the player's room, maps a point to a sizing band, and fits a
 * remembered window place into a screen's available area. The functions are pure and share no
 * state; MainWindow calls them on each layout pass.
 */
#include "app/main_layout.h"

#include <algorithm>

namespace velorina {

MainLayout ComputeMainLayout(const QRect& client, bool videoMaximised, const QSize& captionButton,
                             const QSize& logo, int sideWidth)
{
    // Right and bottom edges as exclusive coordinates, as the window system gives them.
    const int l = client.left();
    const int t = client.top();
    const int r = client.left() + client.width();
    const int b = client.top() + client.height();
    // With a 1065 x 758 client at the origin, r is 1065, b is 758 and h is 758.
    const int h = b - t;

    MainLayout out;
    // When maximised, map, list and splitter stay empty QRects and only the player gets a
    // rectangle.
    out.videoMaximised = videoMaximised;
    if (videoMaximised) {
        out.player = client;
    } else {
        // A margin of 5 pixels at each side, and the splitter bar of 5 between player and
        // column (at the first start's width: the column at r - 285, 280 wide).
        const int a = h / 3 + 50;
        // With r 1065 and sideWidth 280, side is 780: the player runs from 5 to 775, the splitter
        // fills 775 to 780, and the column runs to 1060.
        const int side = r - sideWidth - 5;
        out.map = QRect(side, t + 46, sideWidth, a);
        out.list = QRect(side, t + 46 + a, sideWidth, h * 2 / 3 - 99);
        out.player = QRect(l + 5, t + 46, side - 5 - (l + 5), h - 50);
        out.splitter = QRect(side - 5, t + 46, 5, h - 50);
    }

    // The caption buttons sit at a fixed y of 12 and ignore t, while the tool buttons below add t.
    const int w = captionButton.width();
    const int y = 12;
    // Each caption button is w + 3 apart from the right edge; with w 20, minimise is at r - 69,
    // maximise at r - 46 and close at r - 23.
    out.minimise = QRect(QPoint(r - 3 * (w + 3), y), captionButton);
    out.maximise = QRect(QPoint(r - 2 * (w + 3), y), captionButton);
    out.close = QRect(QPoint(r - (w + 3), y), captionButton);
    // The logo's right edge is r - 3w - 9, exactly minimise's left edge, so the logo ends where
    // the caption buttons begin.
    out.logo = QRect(QPoint(r - 3 * w - 9 - logo.width(), 7), logo);

    const QSize tool(kToolButtonSize, kToolButtonSize);
    // The tool buttons are 42 apart and 32 wide, leaving a 10-pixel gap, starting 15 pixels in.
    out.open = QRect(QPoint(l + 15, t + 9), tool);
    out.videoMaximise = QRect(QPoint(l + 57, t + 9), tool);
    out.settings = QRect(QPoint(l + 99, t + 9), tool);
    out.about = QRect(QPoint(l + 141, t + 9), tool);
    out.imageCapture = QRect(QPoint(l + 183, t + 9), tool);
    out.videoCapture = QRect(QPoint(l + 225, t + 9), tool);
    out.print = QRect(QPoint(l + 267, t + 9), tool);
    return out;
}

int FitSideWidth(int wanted, int least, int clientWidth)
{
    // The player, 5 pixels of margin at each side and the splitter bar take the rest.
    const int most = clientWidth - kMinimumPlayerWidth - 15;
    // kSideWidth is applied last, so it wins even over most: at clientWidth 1065, most is 320 and
    // a wanted 400 gives 320; at clientWidth 900, most is 155 and the result is still 280.
    return std::max(kSideWidth, std::min(std::max(wanted, least), most));
}

HitArea HitTestMainWindow(const QSize& client, const QPoint& point)
{
    // Being inside a band means being within 10 pixels of the edge, so on an 800-wide client, x
    // from 790 on is Right; the corner is tested first, so it takes precedence over either edge.
    const bool right = point.x() >= client.width() - kSizingBand;
    const bool bottom = point.y() >= client.height() - kSizingBand;
    if (right && bottom) {
        return HitArea::BottomRight;
    }
    if (right) {
        return HitArea::Right;
    }
    if (bottom) {
        return HitArea::Bottom;
    }
    return HitArea::Body;
}

QSize MinimumWindowSize(const QRect& available)
{
    // On a 960 x 540 available area, the minimum becomes 960 x 540 instead of 1065 x 758.
    return QSize(std::min(kMinimumWidth, available.width()),
                 std::min(kMinimumHeight, available.height()));
}

QRect FitWindowToScreen(const QRect& wanted, const QRect& available)
{
    // Without a known screen area, nothing is clamped: wanted is returned as is, or the least size
    // at the origin.
    if (available.isEmpty()) {
        return wanted.isEmpty() ? QRect(0, 0, kMinimumWidth, kMinimumHeight) : wanted;
    }
    const QSize minimum = MinimumWindowSize(available);
    if (wanted.isEmpty()) {
        QRect r(QPoint(0, 0), minimum);
        r.moveCenter(available.center());
        return r;
    }
    // MinimumWindowSize never exceeds available, so each clamp's lower bound stays at or below its
    // upper bound.
    const QSize size(std::clamp(wanted.width(), minimum.width(), available.width()),
                     std::clamp(wanted.height(), minimum.height(), available.height()));
    // Because size fits inside available, the upper bound is never below available.x(); for
    // example, wanted x 2000 with a 1200 width on a 1920-wide area at 0 becomes 720.
    const int x =
        std::clamp(wanted.x(), available.x(), available.x() + available.width() - size.width());
    const int y =
        std::clamp(wanted.y(), available.y(), available.y() + available.height() - size.height());
    return QRect(QPoint(x, y), size);
}

} // namespace velorina
