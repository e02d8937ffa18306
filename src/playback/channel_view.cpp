#include "playback/channel_view.h"

#include "controls/resource_manager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>

namespace velorina {

namespace {

const QColor kBackground(51, 51, 51);
constexpr int kIdleBitmap = 310;

// The X connection, a surface's X window and the screen's description; no connection off X11
// or before the window exists.
struct XSurface
{
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    const xcb_screen_t* screen = nullptr;
};

XSurface XSurfaceOf(quintptr nativeId)
{
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    XSurface out;
    out.window = static_cast<xcb_window_t>(nativeId);
    out.connection = x11 != nullptr && out.window != 0 ? x11->connection() : nullptr;
    if (out.connection != nullptr) {
        out.screen = xcb_setup_roots_iterator(xcb_get_setup(out.connection)).data;
    }
    return out;
}

} // namespace

// ---- VideoSurface -------------------------------------------------------------------------

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent)
{
    // Only the video surfaces need X windows of their own: libvlc draws into them. Left to
    // itself Qt would give every sibling up the chain one too, about fifty in the main window,
    // each resized, exposed and flushed apart.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_PaintOnScreen);
    QPalette p = palette();
    p.setColor(QPalette::Window, kBackground);
    setPalette(p);
    setAutoFillBackground(true);
    nativeId_.store(static_cast<quintptr>(winId()));
    FillBackgroundOnExpose();
}

void VideoSurface::FillBackgroundOnExpose()
{
    const auto [connection, window, screen] = XSurfaceOf(NativeId());
    if (connection == nullptr || screen == nullptr) {
        return;
    }
    // libvlc draws the picture into a window of its own the picture's size; the rest of the
    // surface, the bands beside a picture of another shape, is this window. Qt makes it without
    // a background, and nobody paints it (no paint engine): what the X server uncovers there
    // kept the last picture before a resize or a move of libvlc's window, or what a closed
    // box or tool tip showed. With a background pixel the server fills it itself.
    uint32_t pixel = screen->black_pixel;
    xcb_alloc_color_reply_t* colour =
        xcb_alloc_color_reply(connection,
                              xcb_alloc_color(connection, screen->default_colormap,
                                              static_cast<uint16_t>(kBackground.red() * 257),
                                              static_cast<uint16_t>(kBackground.green() * 257),
                                              static_cast<uint16_t>(kBackground.blue() * 257)),
                              nullptr);
    if (colour != nullptr) {
        pixel = colour->pixel;
        std::free(colour);
    }
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(connection, 0, window, 0, 0, 0, 0); // what is already on screen
    xcb_flush(connection);
}

void VideoSurface::KeepScreenOnExpose(bool keep)
{
    const auto [connection, window, screen] = XSurfaceOf(NativeId());
    if (connection == nullptr) {
        return;
    }
    // Qt makes its windows without a background; libvlc's has the screen's black, which is
    // what fills the bars beside a picture of another shape.
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    const uint32_t black = screen != nullptr ? screen->black_pixel : 0;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (tree != nullptr) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_change_window_attributes(connection, children[i],
                                         keep ? XCB_CW_BACK_PIXMAP : XCB_CW_BACK_PIXEL,
                                         keep ? &none : &black);
        }
        std::free(tree);
    }
    xcb_flush(connection);
}

QPaintEngine* VideoSurface::paintEngine() const
{
    return nullptr;
}

bool VideoSurface::event(QEvent* e)
{
    if (e->type() == QEvent::WinIdChange) {
        nativeId_.store(static_cast<quintptr>(internalWinId()));
        FillBackgroundOnExpose();
    }
    return QWidget::event(e);
}

// ---- IdlePicture ------------------------------------------------------------------------

IdlePicture::IdlePicture(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void IdlePicture::SetPicture(const QPixmap& picture)
{
    picture_ = picture;
    QWidget::update();
}

void IdlePicture::paintEvent(QPaintEvent* /*e*/)
{
    QPainter painter(this);
    if (picture_.isNull()) {
        painter.fillRect(rect(), kBackground);
    } else {
        painter.drawPixmap(rect(), picture_);
    }
}

// ---- ChannelView ---------------------------------------------------------------------------

std::vector<QRect> ChannelRects(ChannelLayout layout, int count, const QRect& area)
{
    std::vector<QRect> rects;
    if (count <= 0) {
        return rects;
    }
    switch (layout) {
    case ChannelLayout::Single:
        rects.assign(static_cast<std::size_t>(count), area);
        break;
    case ChannelLayout::Grid: {
        // As many columns as rows or one more: two side by side, three or four in two rows.
        int columns = 1;
        while (columns * columns < count) {
            ++columns;
        }
        const int rows = (count + columns - 1) / columns;
        const int w = area.width() / columns;
        const int h = area.height() / rows;
        for (int i = 0; i < count; ++i) {
            rects.emplace_back(area.x() + (i % columns) * w, area.y() + (i / columns) * h, w, h);
        }
        break;
    }
    case ChannelLayout::PictureInPicture: {
        // The first over the whole area, each other a quarter of its width in the bottom right
        // corner, the next one left of it.
        rects.push_back(area);
        const int w = area.width() / 4;
        const int h = area.height() / 4;
        const int margin = 8;
        for (int i = 1; i < count; ++i) {
            rects.emplace_back(area.right() + 1 - i * (w + margin), area.bottom() + 1 - h - margin,
                               w, h);
        }
        break;
    }
    }
    return rects;
}

ChannelView::ChannelView(bool idlePicture, QWidget* parent) : QWidget(parent)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, kBackground);
    setPalette(p);
    setAutoFillBackground(true);
    // Made in this order the first is the lower one: surface 0 is shown on top.
    surfaces_[1] = new VideoSurface(this);
    surfaces_[0] = new VideoSurface(this);
    if (idlePicture) {
        idlePicture_ = new IdlePicture(this);
        idlePicture_->SetPicture(ResourceManager::Instance().GetBitmap(kIdleBitmap));
        surfaces_[0]->hide();
        surfaces_[1]->hide();
        idlePicture_->show();
    }
}

void ChannelView::SetIdlePicture(const QPixmap& picture)
{
    if (idlePicture_ != nullptr) {
        idlePicture_->SetPicture(picture);
    }
}

void ChannelView::ShowVideo()
{
    if (idlePicture_ != nullptr) {
        idlePicture_->hide();
    }
    RaiseSurface(shown_.load());
    showingVideo_.store(true);
}

void ChannelView::ShowIdle()
{
    if (idlePicture_ == nullptr) {
        return;
    }
    surfaces_[0]->hide();
    surfaces_[1]->hide();
    idlePicture_->show();
    idlePicture_->raise();
    idlePicture_->update();
    showingVideo_.store(false);
}

void ChannelView::RaiseSurface(int surface)
{
    VideoSurface* const s = SurfaceAt(surface);
    s->KeepScreenOnExpose(true);
    s->show();
    s->raise();
}

void ChannelView::MapUnder(int surface)
{
    VideoSurface* const s = SurfaceAt(surface);
    s->show();
    s->lower();
}

void ChannelView::RestoreBackground(int surface)
{
    SurfaceAt(surface)->KeepScreenOnExpose(false);
}

void ChannelView::resizeEvent(QResizeEvent* e)
{
    surfaces_[0]->setGeometry(rect());
    surfaces_[1]->setGeometry(rect());
    if (idlePicture_ != nullptr) {
        idlePicture_->setGeometry(rect());
    }
    QWidget::resizeEvent(e);
}

void ChannelView::keyPressEvent(QKeyEvent* e)
{
    if (idlePicture_ == nullptr) {
        QWidget::keyPressEvent(e);
        return;
    }
    // Keys that are no shortcut stop here instead of reaching the panes around.
    e->accept();
}

void ChannelView::mousePressEvent(QMouseEvent* e)
{
    // Dragging the video moves the main window: the press goes to the top-level window.
    QWidget* top = window();
    if (e->button() == Qt::LeftButton && top != this) {
        QMouseEvent forwarded(QEvent::MouseButtonPress, top->mapFromGlobal(e->globalPosition()),
                              e->globalPosition(), e->button(), e->buttons(), e->modifiers(),
                              e->pointingDevice());
        QCoreApplication::sendEvent(top, &forwarded);
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

} // namespace velorina
