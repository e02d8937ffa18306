#pragma once

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <array>
#include <atomic>
#include <vector>

namespace velorina {

// The native window a channel's libvlc player draws into. Its window id is kept for the
// dispatcher thread, which rebuilds players but must not ask Qt for it.
class VideoSurface : public QWidget
{
    Q_OBJECT
public:
    explicit VideoSurface(QWidget* parent);
    // The X11 window id; any thread.
    quintptr NativeId() const { return nativeId_.load(); }
    // With keep, libvlc's window in the surface gets no background: where it is uncovered
    // (the surface raised) the screen keeps the picture under it until libvlc draws, instead
    // of black. Without, its black background comes back. UI thread.
    void KeepScreenOnExpose(bool keep);
    // Gives the surface's own X window the video area's background, which the X server paints
    // wherever it uncovers the window (the bands beside the picture after a resize, where a
    // closed window or tool tip was). UI thread.
    void FillBackgroundOnExpose();

    QPaintEngine* paintEngine() const override;

protected:
    bool event(QEvent* e) override;

private:
    std::atomic<quintptr> nativeId_{0};
};

// The picture a channel shows while it shows no video: a bitmap stretched over the widget,
// or the dark background while there is none.
class IdlePicture : public QWidget
{
    Q_OBJECT
public:
    explicit IdlePicture(QWidget* parent);
    void SetPicture(const QPixmap& picture);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap picture_;
};

// How the visible channels share the video area: one over the whole area (the others hidden
// under it), side by side (a grid: two in a row, three or four in two rows), or the first over
// the whole area and the others small in its corner.
enum class ChannelLayout
{
    Single,
    Grid,
    PictureInPicture,
};

// Where each of count visible channels goes in area, in their order.
std::vector<QRect> ChannelRects(ChannelLayout layout, int count, const QRect& area);

// The channels on screen, in the order the layout places them (0: the front channel), and
// their layout.
struct ChannelSelection
{
    std::vector<int> channels;
    ChannelLayout layout = ChannelLayout::Single;

    bool operator==(const ChannelSelection&) const = default;
};

// What a channel shows on screen: the two video surfaces its players draw into (the shown one
// on top, the standby's mapped under it) and, for the leader, the idle picture shown while no
// video is. It holds no play state and makes no libvlc call: the channel's playback
// (ChannelPlayback) tells it which surface is shown (any thread) and posts the changes below to
// the user-interface thread. A press in it moves the main window.
class ChannelView : public QWidget
{
    Q_OBJECT
public:
    // With idlePicture (the leader's view) it shows bitmap 310 of the resource library while no
    // video is shown (the dark background when the library has none) and keeps the keys that
    // reach it; without, its surfaces show from the start.
    explicit ChannelView(bool idlePicture, QWidget* parent = nullptr);

    // The two surfaces; any thread (their window ids are kept for the dispatcher).
    VideoSurface* SurfaceAt(int surface) const { return surfaces_[surface == 0 ? 0 : 1]; }
    // The surface on top, the one the channel's player draws into; and which one that is,
    // set by the playback (any thread).
    VideoSurface* Surface() const { return SurfaceAt(shown_.load()); }
    int Shown() const { return shown_.load(); }
    void SetShown(int surface) { shown_.store(surface); }
    bool IsShowingVideo() const { return showingVideo_.load(); }

    // --- user-interface thread ---
    // Replaces the idle picture (a view without one ignores it).
    void SetIdlePicture(const QPixmap& picture);
    // Hides the idle picture and raises the shown surface. libvlc draws into a window of its own
    // inside the surface, which shows as soon as the surface is mapped.
    void ShowVideo();
    // Shows the idle picture over the surfaces (a view without one keeps its surfaces).
    void ShowIdle();
    // Raises surface over the other one, libvlc's window in it without a background: where it
    // is uncovered the screen keeps the picture under it until libvlc draws.
    void RaiseSurface(int surface);
    // Maps surface under the other one: libvlc's X output draws only into a mapped window.
    void MapUnder(int surface);
    // The bars beside the picture in surface are painted black again.
    void RestoreBackground(int surface);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    // The two surfaces (child widgets, owned by Qt) never change; which one is shown does.
    std::array<VideoSurface*, 2> surfaces_{};
    std::atomic<int> shown_{0};
    IdlePicture* idlePicture_ = nullptr; // child widget, owned by Qt; the leader's view only
    std::atomic<bool> showingVideo_{false};
};

} // namespace velorina
