/*
 * Draws a QAbstractButton from up to four resource bitmaps, choosing one by state at each paint
 * and centring the caption over it. LoadBitmaps only fills the pictures; SizeToContent and
 * sizeHint both take the normal picture's logical size, and a button without one falls back to
 * 43x23.
 */
#include "controls/bitmap_button.h"

#include "controls/resource_manager.h"
#include "controls/skin_drawing.h"

#include <QPainter>

namespace velorina {

namespace {

QPixmap Load(int number)
{
    // Number 0 yields a null pixmap without asking the resource manager, which is what lets
    // LoadBitmaps and CurrentPicture treat that picture as absent.
    return number == 0 ? QPixmap() : ResourceManager::Instance().GetBitmap(number);
}

QSize LogicalSize(const QPixmap& picture)
{
    // Layout uses device-independent pixels: an 86x46 bitmap with a device pixel ratio of 2 gives
    // 43x23.
    return (QSizeF(picture.size()) / picture.devicePixelRatio()).toSize();
}

} // namespace

CMyBitmapButton::CMyBitmapButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFont(skin::ControlFont(11));
}

bool CMyBitmapButton::LoadBitmaps(int normal, int selected, int focus, int disabled)
{
    normal_ = Load(normal);
    selected_ = Load(selected);
    focus_ = Load(focus);
    disabled_ = Load(disabled);
    update();
    // Only the normal picture and an explicitly requested disabled one decide success; a missing
    // selected or focus picture still returns true and is simply never shown.
    return !normal_.isNull() && (disabled == 0 || !disabled_.isNull());
}

void CMyBitmapButton::SizeToContent()
{
    if (!normal_.isNull()) {
        resize(LogicalSize(normal_));
    }
}

QSize CMyBitmapButton::sizeHint() const
{
    return normal_.isNull() ? QSize(43, 23) : LogicalSize(normal_);
}

QPixmap CMyBitmapButton::CurrentPicture() const
{
    // The checks run in priority order: disabled, held down, focused, then normal. A state whose
    // picture is missing falls through to the next, so a focused, pressed button without a
    // selected picture shows its focus picture.
    if (!isEnabled() && !disabled_.isNull()) {
        return disabled_;
    }
    if (isDown() && !selected_.isNull()) {
        return selected_;
    }
    if (hasFocus() && !focus_.isNull()) {
        return focus_;
    }
    return normal_;
}

void CMyBitmapButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap picture = CurrentPicture();
    p.drawPixmap(QPoint(0, 0), picture);
    if (text().isEmpty()) {
        return;
    }
    // The caption is centred over the picture rather than the widget, so a button larger than its
    // bitmap still labels the bitmap; with no picture the whole widget is used.
    const QSize area = picture.isNull() ? size() : LogicalSize(picture);
    p.setPen(isEnabled() ? skin::CaptionColourOn(picture) : skin::kDisabledText);
    p.drawText(QRect(QPoint(0, 0), area), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace velorina
