/*
 * Off-screen drawing for the controls. CMemoryDC opens a painter on a transparent image the size
 * of a rectangle, shifted so callers draw in the target's coordinates, and copies the image onto
 * the target when it is destroyed. CMemDCC builds a CMemoryDC only when the target is not a
 * printer; for a printer it hands out the target painter itself.
 */
#include "controls/memory_dc.h"

#include <QPaintDevice>

namespace velorina {

namespace {

qreal RatioOf(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    // A painter that is not yet bound to a device counts as ratio 1.
    return device != nullptr ? device->devicePixelRatioF() : 1.0;
}

} // namespace

CMemoryDC::CMemoryDC(QPainter& target, const QRect& rect)
    : target_(target), rect_(rect.normalized())
{
    const qreal ratio = RatioOf(target);
    // An empty rectangle still gets a 1x1 image, so the painter always has a device; the
    // destructor then skips the copy.
    const QSize size = rect_.size().isEmpty() ? QSize(1, 1) : rect_.size();
    bitmap_ = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
    bitmap_.setDevicePixelRatio(ratio);
    bitmap_.fill(Qt::transparent);
    painter_ = std::make_unique<QPainter>(&bitmap_);
    painter_->setFont(target.font());
    painter_->setRenderHints(target.renderHints());
    painter_->translate(-rect_.topLeft()); // draw in the target's coordinates
}

CMemoryDC::~CMemoryDC()
{
    // Ends painting so that all drawing is in the image before it is copied.
    painter_->end();
    if (!rect_.isEmpty()) {
        target_.drawImage(rect_.topLeft(), bitmap_);
    }
}

CMemDCC::CMemDCC(QPainter& target, const QRect& rect)
    : target_(target),
      offScreen_(target.device() == nullptr || target.device()->devType() != QInternal::Printer)
{
    if (offScreen_) {
        memory_ = std::make_unique<CMemoryDC>(target, rect);
    }
}

CMemDCC::~CMemDCC() = default;

} // namespace velorina
