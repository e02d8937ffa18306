/*
 * Implements the trackbar that jumps to and follows the mouse, and its skinned subclass.
 * ChannelRect fixes the geometry, and ThumbRect and SetPosFromPoint convert between value and
 * pixel along that channel. Press, move and release drive dragging_ and moved_: moved is emitted
 * on each change of value, and released only when a drag changed something. CMySliderControl
 * paints everything from resource bitmaps (dark fill, channel, ticks, marks, elapsed strip, thumb)
 * and shows a mark's tool tip near its tick.
 */
#include "controls/enhanced_slider.h"

#include "controls/control_ids.h"
#include "controls/resource_manager.h"
#include "controls/skin_drawing.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace velorina {

CEnhancedSliderCtrl::CEnhancedSliderCtrl(QWidget* parent)
    : CEnhancedSliderCtrl(Qt::Horizontal, parent)
{}

CEnhancedSliderCtrl::CEnhancedSliderCtrl(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

QRect CEnhancedSliderCtrl::ChannelRect() const
{
    if (orientation() == Qt::Horizontal) {
        // With a width of 200 this gives QRect(8, 12, 184, 2): the channel ends 8 pixels in from
        // each side.
        return QRect(kChannelInset, kChannelAcross, width() - 2 * kChannelInset, kChannelThickness);
    }
    return QRect(kChannelAcross, kChannelInset, kChannelThickness, height() - 2 * kChannelInset);
}

QRect CEnhancedSliderCtrl::ThumbRect() const
{
    const QRect channel = ChannelRect();
    const bool horizontal = orientation() == Qt::Horizontal;
    const int length = horizontal ? channel.width() : channel.height();
    const int start = horizontal ? channel.left() : channel.top();
    const int span = maximum() - minimum();
    // Value maps linearly onto the channel and truncates. With range 0..100, value 50 and length
    // 184, the centre is 8 + 92 = 100. An empty range puts the thumb at the channel's start.
    const int centre =
        start + (span == 0
                     ? 0
                     : static_cast<int>(static_cast<double>(value() - minimum()) * length / span));
    // 12 + 1 - 9 = 4, so the 19-pixel thumb spans 4..22 across and is centred on the channel.
    const int across = kChannelAcross + kChannelThickness / 2 - kThumbAcross / 2;
    return horizontal ? QRect(centre - kThumbAlong / 2, across, kThumbAlong, kThumbAcross)
                      : QRect(across, centre - kThumbAlong / 2, kThumbAcross, kThumbAlong);
}

void CEnhancedSliderCtrl::SetPosFromPoint(const QPointF& point)
{
    const QRect channel = ChannelRect();
    const bool horizontal = orientation() == Qt::Horizontal;
    const double start = horizontal ? channel.left() : channel.top();
    const double end = start + (horizontal ? channel.width() : channel.height());
    const double coordinate = horizontal ? point.x() : point.y();
    // A widget no longer than 16 pixels has a channel of zero length, so the value stays as it is.
    if (end <= start) {
        return;
    }
    const double f = (coordinate - start) / (end - start);
    // Adding 0.5 before truncating rounds to the nearest value. At x = 100 on a 184-pixel channel,
    // f = 0.5 and pos = int(50.5) = 50. Points outside the channel give f outside 0..1, which the
    // clamp on the next line absorbs.
    const int pos = static_cast<int>(minimum() + 0.5 + f * (maximum() - minimum()));
    const int clamped = std::max(minimum(), std::min(pos, maximum()));
    // An unchanged value emits nothing, so moved fires only on real changes. moved_ remembers that
    // one happened during this drag.
    if (clamped == value()) {
        return;
    }
    setValue(clamped);
    moved_ = true;
    emit moved(value());
}

void CEnhancedSliderCtrl::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are accepted and dropped, so QSlider's own page-stepping never runs.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    dragging_ = true;
    setSliderDown(true);
    SetPosFromPoint(event->position());
    update();
    event->accept();
}

void CEnhancedSliderCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) {
        SetPosFromPoint(event->position());
    }
    event->accept();
}

void CEnhancedSliderCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Releasing another button during a drag is ignored, and the drag continues.
    if (!dragging_ || event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = false;
    setSliderDown(false);
    // The release point is applied first, so released carries the final position. Clearing moved_
    // makes the next drag start afresh.
    SetPosFromPoint(event->position());
    if (moved_) {
        moved_ = false;
        emit released(value());
    }
    update();
}

void CEnhancedSliderCtrl::EndDrag()
{
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    // moved_ is cleared as well, so a drag ended here never produces a later released.
    moved_ = false;
    setSliderDown(false);
    update();
}

void CEnhancedSliderCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second click of a double click starts a drag just as the first one did.
    mousePressEvent(event);
}

void CEnhancedSliderCtrl::keyPressEvent(QKeyEvent* event)
{
    event->accept(); // keys do not move the bar
}

void CEnhancedSliderCtrl::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
}

void CEnhancedSliderCtrl::wheelEvent(QWheelEvent* event)
{
    event->accept(); // swallowed: the wheel neither moves the bar nor scrolls the parent
}

CMySliderControl::CMySliderControl(QWidget* parent) : CEnhancedSliderCtrl(parent) {}

void CMySliderControl::SetMarks(std::vector<SliderMark> marks)
{
    marks_ = std::move(marks);
    update();
}

int CMySliderControl::MarkX(int value) const
{
    const QRect c = ChannelRect();
    // An empty or inverted range puts every tick at the channel's left end. Otherwise the mapping
    // matches ThumbRect's, so a mark lines up with the thumb centre for the same value.
    if (maximum() <= minimum()) {
        return c.left();
    }
    return c.left() + static_cast<int>(static_cast<double>(value - minimum()) * c.width() /
                                       (maximum() - minimum()));
}

const SliderMark* CMySliderControl::MarkAt(int x) const
{
    // The nearest tick within reach of the pointer: ticks are 2 pixels wide.
    constexpr int kReach = 4;
    const SliderMark* nearest = nullptr;
    // Only distances up to 4 pixels qualify. The strict comparison keeps the earlier mark on a
    // tie.
    int best = kReach + 1;
    for (const SliderMark& mark : marks_) {
        const int distance = std::abs(MarkX(mark.value) - x);
        if (distance < best) {
            best = distance;
            nearest = &mark;
        }
    }
    return nearest;
}

bool CMySliderControl::event(QEvent* event)
{
    // The event counts as handled either way. When no mark is near, any tip already shown is
    // hidden.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const SliderMark* mark = MarkAt(help->pos().x()); mark != nullptr) {
            QToolTip::showText(help->globalPos(), mark->toolTip, this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return CEnhancedSliderCtrl::event(event);
}

void CMySliderControl::paintEvent(QPaintEvent* /*event*/)
{
    ResourceManager& resources = ResourceManager::Instance();
    const qreal ratio = devicePixelRatioF();
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // Channel, on the pane's dark colour (the skin's channel background would be covered).
    p.fillRect(rect(), skin::kDarkBackground);
    // The bitmap is drawn 2 pixels thicker on each side of a horizontal channel (y 10..16) and 1
    // pixel on each side of a vertical one.
    const QRect channel = orientation() == Qt::Horizontal ? ChannelRect().adjusted(0, -2, 0, 2)
                                                          : ChannelRect().adjusted(-1, 0, 1, 0);
    const QPixmap channelPicture = resources.GetBitmap(channelBitmap_, ratio);
    if (!channelPicture.isNull()) {
        p.drawPixmap(channel, channelPicture);
    }

    // Ticks, under the channel, where the bar has them.
    const QRect thumb = ThumbRect();
    // Ticks are drawn only on horizontal bars with a positive interval, from just below the thumb
    // to the bottom edge.
    if (tickPosition() != QSlider::NoTicks && tickInterval() > 0 &&
        orientation() == Qt::Horizontal && maximum() > minimum()) {
        const QRect c = ChannelRect();
        p.setPen(QColor(110, 110, 110));
        for (int v = minimum(); v <= maximum(); v += tickInterval()) {
            const int x = c.left() + static_cast<int>(static_cast<double>(v - minimum()) *
                                                      c.width() / (maximum() - minimum()));
            p.drawLine(x, thumb.bottom() + 1, x, height() - 1);
        }
    }

    // Marks: a thin tick across the channel, under the thumb.
    if (orientation() == Qt::Horizontal) {
        const QRect c = ChannelRect();
        for (const SliderMark& mark : marks_) {
            // Each mark is 2 pixels wide, centred on MarkX, and reaches 6 pixels above and below
            // the channel.
            p.fillRect(QRect(MarkX(mark.value) - 1, c.top() - 6, 2, c.height() + 12), mark.colour);
        }
    }

    // Thumb.
    if (orientation() == Qt::Horizontal) {
        const QPixmap elapsed = resources.GetBitmap(elapsedBitmap_, ratio);
        if (!elapsed.isNull()) {
            // The width is thumb.left() + 3 from x = 8. With the thumb's left edge at 95 the strip
            // covers x 8..105, and the thumb drawn next hides its end.
            p.drawPixmap(QRect(8, 10, thumb.left() + 3, 6), elapsed);
        }
    }
    const QPixmap thumbPicture =
        resources.GetBitmap(IsDragging() ? thumbPressedBitmap_ : thumbBitmap_, ratio);
    if (!thumbPicture.isNull()) {
        p.drawPixmap(thumb, thumbPicture);
    }
}

} // namespace velorina
