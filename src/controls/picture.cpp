/*
 * A widget that paints one pixmap with a colour keyed out and draws captions over it. The keyed
 * copy is rebuilt whenever the picture or the transparent colour changes, so painting only draws
 * that copy and then each caption, shortened with an ellipsis to fit its area.
 */
#include "controls/picture.h"

#include "controls/resource_manager.h"
#include "controls/skin_drawing.h"

#include <QPainter>

#include <algorithm>

namespace velorina {

CPicture::CPicture(QWidget* parent) : QWidget(parent)
{
    setFont(skin::ControlFont(11));
}

bool CPicture::SetBitmap(int number)
{
    SetPicture(ResourceManager::Instance().GetBitmap(number));
    // Returns false when the resource manager gave back a null pixmap; the shown picture is
    // cleared in that case too.
    return !picture_.isNull();
}

void CPicture::SetPicture(const QPixmap& picture)
{
    picture_ = picture;
    // Keyed out again here so that a colour set before the picture also applies to it.
    shown_ = skin::KeyOut(picture_, transparent_);
    updateGeometry();
    update();
}

void CPicture::SetTransparentColor(const QColor& colour)
{
    transparent_ = colour;
    shown_ = skin::KeyOut(picture_, transparent_);
    update();
}

void CPicture::SetCaptions(const QList<QRect>& areas, const QStringList& texts)
{
    captionAreas_ = areas;
    captions_ = texts;
    update();
}

void CPicture::ShowAllocationLegend(const QStringList& words)
{
    // The swatches of bitmap 278 stand at 2, 59, 109, 164 and 240, 9 pixels wide, spaced for
    // the English words in 10-pixel type; each word starts 4 pixels after its swatch and ends
    // before the next one.
    SetBitmap(278);
    setFont(skin::ControlFont(10));
    SetCaptions({QRect(15, 0, 42, 21), QRect(72, 0, 35, 21), QRect(122, 0, 40, 21),
                 QRect(177, 0, 61, 21), QRect(253, 0, 27, 21)},
                words);
}

QSize CPicture::sizeHint() const
{
    if (picture_.isNull()) {
        return QWidget::sizeHint();
    }
    // Sized in logical pixels: a 2x bitmap of 200x40 device pixels asks for 100x20.
    return (QSizeF(picture_.size()) / picture_.devicePixelRatio()).toSize();
}

void CPicture::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.drawPixmap(QPoint(0, 0), shown_);
    p.setPen(skin::kText);
    // When the lists differ in length, the extra captions or the extra areas are left out.
    const qsizetype count = std::min(captions_.size(), captionAreas_.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QRect& area = captionAreas_[i];
        const QString text = p.fontMetrics().elidedText(captions_[i], Qt::ElideRight, area.width());
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
}

} // namespace velorina
