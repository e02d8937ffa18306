/*
 * Draws a skinned slider from resource bitmaps: a channel, an optional active channel filling the
 * part up to the thumb, and a thumb, inset by margins at both ends. Pos2Pixel and Pixel2Pos map
 * between the range min_..max_ and the thumb centre along the horizontal or vertical axis. Mouse
 * presses start a drag, moves emit moving whenever the thumb lands on a new pixel, and release
 * emits moved with the final value. An accessible interface, installed once by the first
 * constructor, exposes value and range to screen readers and lets them set it.
 */
#include "controls/bitmap_slider.h"

#include "controls/control_ids.h"
#include "controls/memory_dc.h"
#include "controls/resource_manager.h"
#include "controls/skin_drawing.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace velorina {

namespace {

// The patch of the parent's background drawn under an active channel.
constexpr QRect kBackgroundPatch(50, 13, 74, 23);

QSize LogicalSize(const QPixmap& picture)
{
    return (QSizeF(picture.size()) / picture.devicePixelRatio()).toSize();
}

QPixmap Load(int number, bool transparent)
{
    if (number == 0) {
        return {};
    }
    const QPixmap picture = ResourceManager::Instance().GetBitmap(number);
    return transparent ? skin::KeyOutTopLeft(picture) : picture;
}

} // namespace

namespace {

// What a screen reader sees of the skinned slider: a slider with its value and range (without
// it, a plain widget with a name), which it can also set as the keys do.
class AccessibleBitmapSlider : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit AccessibleBitmapSlider(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Slider)
    {}
    // Only the value interface is served from this object; every other interface type goes to
    // QAccessibleWidget, so the slider keeps the usual widget behaviour.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return Slider()->GetPos(); }
    // The requested value is clamped into the range and then reported through moved, as a release
    // does, so listeners treat a screen reader's change like a finished drag. Example: range
    // 0..100 and a request of 150 sets 100.
    void setCurrentValue(const QVariant& value) override
    {
        CBitmapSlider* slider = Slider();
        slider->SetPos(std::clamp(value.toInt(), slider->GetRangeMin(), slider->GetRangeMax()));
        emit slider->moved(slider->GetPos());
    }
    QVariant maximumValue() const override { return Slider()->GetRangeMax(); }
    QVariant minimumValue() const override { return Slider()->GetRangeMin(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    CBitmapSlider* Slider() const { return static_cast<CBitmapSlider*>(widget()); }
};

// Qt asks each installed factory by class name; returning nullptr for anything that is not a
// CBitmapSlider lets Qt fall back to its other factories.
QAccessibleInterface* AccessibleBitmapSliderFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(CBitmapSlider::staticMetaObject.className()) &&
        object != nullptr && object->isWidgetType()) {
        return new AccessibleBitmapSlider(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

CBitmapSlider::CBitmapSlider(QWidget* parent) : QWidget(parent)
{
    // call_once keeps the factory from being installed again by every later slider, including
    // sliders constructed on other threads.
    static std::once_flag factory;
    std::call_once(factory, [] { QAccessible::installFactory(AccessibleBitmapSliderFactory); });
    setFocusPolicy(Qt::StrongFocus);
}

bool CBitmapSlider::SetBitmapChannel(int channelNumber, int activeNumber, bool transparent)
{
    channel_ = Load(channelNumber, transparent);
    activeChannel_ = Load(activeNumber, transparent);
    hasChannel_ = !channel_.isNull();
    // An active channel counts only together with a normal one, so paintEvent never tries to split
    // a channel that is absent.
    hasActiveChannel_ = hasChannel_ && !activeChannel_.isNull();
    if (hasChannel_) {
        const QSize size = LogicalSize(channel_);
        width_ = size.width();
        height_ = size.height();
        // The widget takes the channel's logical size; width_ and height_ keep it for painting and
        // sizeHint.
        resize(size);
    }
    update();
    return hasChannel_ && (activeNumber == 0 || hasActiveChannel_);
}

bool CBitmapSlider::SetBitmapThumb(int thumbNumber, int activeNumber, bool transparent)
{
    thumb_ = Load(thumbNumber, transparent);
    activeThumb_ = Load(activeNumber, transparent);
    hasThumb_ = !thumb_.isNull();
    hasActiveThumb_ = hasThumb_ && !activeThumb_.isNull();
    // Without a thumb both sizes are 0, so the thumb takes no room when positions are mapped to
    // pixels.
    const QSize size = hasThumb_ ? LogicalSize(thumb_) : QSize(0, 0);
    thumbWidth_ = size.width();
    thumbHeight_ = size.height();
    update();
    return hasThumb_ && (activeNumber == 0 || hasActiveThumb_);
}

void CBitmapSlider::SetParentBackground(int bitmapNumber)
{
    parentBackground_ = Load(bitmapNumber, false);
    update();
}

void CBitmapSlider::SetRange(int min, int max, bool redraw)
{
    min_ = min;
    max_ = max;
    // The current position is not clamped to the new range; a pos_ outside it maps to a pixel
    // beyond the ends until SetPos or a drag changes it.
    if (redraw) {
        update();
    }
}

void CBitmapSlider::SetPos(int pos)
{
    // SetPos emits neither moving nor moved; only assistive technology is told, and only when the
    // value really changed and accessibility is active.
    const bool changed = pos != pos_;
    pos_ = pos;
    update();
    if (changed && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, pos_);
        QAccessible::updateAccessibility(&event);
    }
}

void CBitmapSlider::SetMargin(int left, int top, int right, int bottom)
{
    marginLeft_ = left;
    marginTop_ = top;
    marginRight_ = right;
    marginBottom_ = bottom;
    update();
}

void CBitmapSlider::SetVertical(bool vertical)
{
    vertical_ = vertical;
    update();
}

int CBitmapSlider::Pos2Pixel(int pos) const
{
    // Suppose a span of 100 pixels, MarginStart 5, ThumbLength 10 and range 0..50: pos 25 gives
    // offset 50 and pixel 5 + 50 + 5 = 60, the thumb's centre. An empty range (max_ == min_) puts
    // the thumb at the start.
    const int span = Length() - MarginEnd() - ThumbLength() - MarginStart();
    const int offset = max_ == min_
                           ? 0
                           : static_cast<int>(static_cast<double>(span) *
                                              (static_cast<double>(pos - min_) / (max_ - min_)));
    return MarginStart() + offset + ThumbLength() / 2;
}

int CBitmapSlider::Pixel2Pos(int pixel) const
{
    // This inverts Pos2Pixel: with the numbers above, pixel 60 gives (60 - 5 - 5) / 100 * 50 + 0 =
    // 25. The cast truncates toward zero, and a zero span returns min_ to avoid dividing by zero.
    const int span = Length() - MarginEnd() - MarginStart() - ThumbLength();
    if (span == 0) {
        return min_;
    }
    return static_cast<int>(static_cast<double>(pixel - ThumbLength() / 2 - MarginStart()) / span *
                                (max_ - min_) +
                            min_);
}

int CBitmapSlider::Along(const QPointF& point) const
{
    return static_cast<int>(vertical_ ? point.y() : point.x());
}

void CBitmapSlider::DragTo(int coordinate)
{
    if (!dragging_) {
        return;
    }
    // low and high are the thumb centres at either end. Clamping the pointer, minus the grab
    // offset, between them keeps the thumb inside the channel when the mouse leaves the widget.
    const int low = MarginStart() + ThumbLength() / 2;
    const int high = Length() - MarginEnd() - ThumbLength() / 2;
    const int pixel = std::max(low, std::min(coordinate - dragOffset_, high));
    // No change of pixel means no signal, so moving fires once per pixel the thumb moves, not once
    // per mouse event.
    if (pixel == Pos2Pixel(pos_)) {
        return;
    }
    // The mapped value is clamped as well, because truncation near the ends can fall just outside
    // min_..max_.
    pos_ = std::max(min_, std::min(Pixel2Pos(pixel), max_));
    update();
    emit moving(pos_);
}

void CBitmapSlider::mousePressEvent(QMouseEvent* event)
{
    if (!enabled_ || event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    dragging_ = true;
    const int coordinate = Along(event->position());
    const int d = coordinate - Pos2Pixel(pos_);
    // A press on the thumb keeps the point where it was grabbed, so the thumb does not jump. A
    // press elsewhere centres the thumb under the pointer. Example: thumb centre 60 and length 10;
    // a press at 63 gives offset 3, while a press at 80 gives offset 0 and moves the thumb to 80.
    dragOffset_ = std::abs(d) <= ThumbLength() / 2 ? d : 0;
    DragTo(coordinate);
    update();
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!enabled_) {
        return;
    }
    // Moves without a preceding left press do nothing, because DragTo returns while dragging_ is
    // false.
    DragTo(Along(event->position()));
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!enabled_ || event->button() != Qt::LeftButton) {
        return;
    }
    // moved is emitted on every left release over the slider, even when the value did not change.
    dragging_ = false;
    update();
    emit moved(pos_);
}

void CBitmapSlider::keyPressEvent(QKeyEvent* event)
{
    if (!enabled_) {
        return;
    }
    // Accepting the key keeps it from reaching the parent, and moved repeats the unchanged
    // position to listeners.
    event->accept(); // keys never move the thumb
    emit moved(pos_);
}

void CBitmapSlider::focusInEvent(QFocusEvent* event)
{
    focused_ = true;
    update();
    QWidget::focusInEvent(event);
}

void CBitmapSlider::focusOutEvent(QFocusEvent* event)
{
    focused_ = false;
    update();
    QWidget::focusOutEvent(event);
}

void CBitmapSlider::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // enabled_ caches isEnabled() for the handlers. Disabling during a drag ends it without a
        // moved signal.
        enabled_ = isEnabled();
        if (!enabled_) {
            dragging_ = false;
        }
        update();
    }
    QWidget::changeEvent(event);
}

QSize CBitmapSlider::sizeHint() const
{
    return hasChannel_ ? QSize(width_, height_) : QWidget::sizeHint();
}

void CBitmapSlider::paintEvent(QPaintEvent* /*event*/)
{
    QPainter screen(this);
    CMemoryDC memory(screen, rect());
    QPainter& p = memory.Painter();
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const int pixel = Pos2Pixel(pos_);
    if (hasChannel_) {
        // The active look is used only when enabled and both channel pictures exist. The parent's
        // background patch goes down first, then the channel is split at the thumb pixel. Example:
        // horizontal, width 200, pixel 60: the active picture covers x 0..60 and the normal one
        // 60..200; vertically the active part runs from the top down to the pixel.
        if (hasActiveChannel_ && enabled_) {
            skin::DrawPart(p, QRectF(QPointF(0, 0), kBackgroundPatch.size()), parentBackground_,
                           kBackgroundPatch);
            if (vertical_) {
                skin::DrawPart(p, QRectF(0, pixel, width_, height_ - pixel), channel_,
                               QRectF(0, pixel, width_, height_ - pixel));
                skin::DrawPart(p, QRectF(0, 0, width_, pixel), activeChannel_,
                               QRectF(0, 0, width_, pixel));
            } else {
                skin::DrawPart(p, QRectF(pixel, 0, width_ - pixel, height_), channel_,
                               QRectF(pixel, 0, width_ - pixel, height_));
                skin::DrawPart(p, QRectF(0, 0, pixel, height_), activeChannel_,
                               QRectF(0, 0, pixel, height_));
            }
        } else {
            p.drawPixmap(QPointF(0, 0), channel_);
        }
    }
    // A disabled slider shows no thumb. While dragging, the active thumb is used if there is one,
    // centred on the position's pixel and offset across the channel by the top or left margin.
    if (hasThumb_ && enabled_) {
        const QPixmap& thumb = dragging_ && hasActiveThumb_ ? activeThumb_ : thumb_;
        const QPointF at = vertical_ ? QPointF(marginLeft_, pixel - thumbHeight_ / 2)
                                     : QPointF(pixel - thumbWidth_ / 2, marginTop_);
        p.drawPixmap(at, thumb);
    }
}

} // namespace velorina
