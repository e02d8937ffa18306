#include "controls/picture.h"

#include "controls/resource_manager.h"
#include "controls/skin_drawing.h"

#include <QPainter>

namespace velorina {

CPicture::CPicture(QWidget* parent) : QWidget(parent)
{
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
}

bool CPicture::SetBitmap(int number)
{
    SetPicture(ResourceManager::Instance().GetBitmap(number));
    return !picture_.isNull();
}

void CPicture::SetPicture(const QPixmap& picture)
{
    picture_ = picture;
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

void CPicture::SetSlotCaptions(const QStringList& texts, int textOffset)
{
    captions_ = texts;
    captionOffset_ = textOffset;
    update();
}

QSize CPicture::sizeHint() const
{
    if (picture_.isNull()) {
        return QWidget::sizeHint();
    }
    return (QSizeF(picture_.size()) / picture_.devicePixelRatio()).toSize();
}

void CPicture::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.drawPixmap(QPoint(0, 0), shown_);
    if (captions_.isEmpty()) {
        return;
    }
    const int slotCount = static_cast<int>(captions_.size());
    const int slotWidth = width() / slotCount;
    p.setPen(skin::kText);
    for (int i = 0; i < slotCount; ++i) {
        const QRect area(i * slotWidth + captionOffset_, 0, slotWidth - captionOffset_, height());
        const QString text = p.fontMetrics().elidedText(captions_[i], Qt::ElideRight, area.width());
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
}

} // namespace velorina
