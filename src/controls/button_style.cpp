#include "controls/button_style.h"

#include "controls/resource_manager.h"
#include "controls/skin_drawing.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace velorina {

namespace {

constexpr int kPlayerBackground = 107;
constexpr QPoint kPlayerBackgroundOrigin(3, 8);
constexpr QSize kParentBlock(50, 20);

// The icon's own (smallest) size.
QSize NaturalSize(const QIcon& icon)
{
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty()) {
        return {};
    }
    return *std::min_element(sizes.begin(), sizes.end(), [](const QSize& a, const QSize& b) {
        return a.width() * a.height() < b.width() * b.height();
    });
}

} // namespace

CButtonStyle::CButtonStyle(QWidget* parent) : QAbstractButton(parent)
{
    setMouseTracking(true);
    // Reached with Tab, never taken by a click (the window's keys stay where the user was);
    // Return or Enter presses it, so the transport can be driven by keyboard focus.
    setFocusPolicy(Qt::TabFocus);
}

void CButtonStyle::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && isEnabled() && keyboardFocus_) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CButtonStyle::focusInEvent(QFocusEvent* event)
{
    // Only focus the user moved with the keyboard shows and acts: the focus a window hands
    // its first control when it is activated does neither.
    keyboardFocus_ =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QAbstractButton::focusInEvent(event);
}

void CButtonStyle::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

void CButtonStyle::SetIcons(int normal, int pressed, int hover)
{
    ResourceManager& resources = ResourceManager::Instance();
    normal_ = resources.GetIcon(normal);
    pressed_ = resources.GetIcon(pressed);
    hover_ = resources.GetIcon(hover);
    update();
}

void CButtonStyle::SetBackground(int bitmapNumber)
{
    background_ = ResourceManager::Instance().GetBitmap(bitmapNumber);
    backgroundNumber_ = bitmapNumber;
    hasBackground_ = true;
    update();
}

QSize CButtonStyle::sizeHint() const
{
    const QSize size = NaturalSize(normal_);
    return size.isValid() ? size : QSize(32, 32);
}

void CButtonStyle::SetState(State state)
{
    state_ = state;
    update();
}

const QIcon& CButtonStyle::IconOf(State state) const
{
    switch (state) {
    case Hover:
        return hover_;
    case Pressed:
        return pressed_;
    case Normal:
        break;
    }
    return normal_;
}

void CButtonStyle::mouseMoveEvent(QMouseEvent* event)
{
    if (notTracking_) {
        notTracking_ = false;
        SetState(Hover);
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CButtonStyle::leaveEvent(QEvent* event)
{
    notTracking_ = true;
    SetState(Normal);
    QAbstractButton::leaveEvent(event);
}

void CButtonStyle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        SetState(Pressed);
    }
    QAbstractButton::mousePressEvent(event);
}

void CButtonStyle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        SetState(Hover);
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void CButtonStyle::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void CButtonStyle::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (hasBackground_ && !background_.isNull()) {
        if (backgroundNumber_ == kPlayerBackground) {
            skin::DrawPart(p, rect(), background_, QRectF(kPlayerBackgroundOrigin, size()));
        } else {
            const QPoint at = parentWidget() != nullptr ? pos() : QPoint(0, 0);
            skin::DrawPart(p, rect(), background_, QRectF(at, kParentBlock));
        }
    }
    const QIcon& icon = IconOf(state_);
    const QSize size = NaturalSize(icon);
    if (!size.isValid()) {
        return; // no picture for this state: the button shows only its background
    }
    QPixmap picture = icon.pixmap(size, devicePixelRatioF());
    if (!isEnabled()) {
        picture = skin::DisabledLook(picture);
    }
    // A pressed button drawn as held down shows its icon one pixel right and down.
    const QPoint offset = state_ == Pressed && isDown() ? QPoint(1, 1) : QPoint(0, 0);
    p.drawPixmap(offset, picture);
    if (hasFocus() && keyboardFocus_) {
        // The keyboard focus: the skin's orange, dotted, just inside the edge.
        p.setPen(QPen(QColor(255, 165, 0), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace velorina
