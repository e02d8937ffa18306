#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

#include <memory>

namespace velorina {

// An off-screen drawing surface over a rectangle of a target painter: everything drawn
// through Painter() goes to an image of the rectangle's size (in the target's coordinates),
// which is copied to the target at the rectangle when the object is destroyed. Painting a
// whole control this way shows it in one step, without flicker.
class CMemoryDC
{
public:
    CMemoryDC(QPainter& target, const QRect& rect);
    ~CMemoryDC();
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    QPainter& Painter() { return *painter_; }
    QPainter* operator->() { return painter_.get(); }

private:
    QPainter& target_;
    QRect rect_;
    QImage bitmap_;
    std::unique_ptr<QPainter> painter_;
};

// The same, except that it draws straight to the target when the target is a printer (a
// printer keeps its own page and gains nothing from a copy).
class CMemDCC
{
public:
    CMemDCC(QPainter& target, const QRect& rect);
    ~CMemDCC();
    CMemDCC(const CMemDCC&) = delete;
    CMemDCC& operator=(const CMemDCC&) = delete;

    QPainter& Painter() { return offScreen_ ? memory_->Painter() : target_; }
    QPainter* operator->() { return &Painter(); }
    bool IsOffScreen() const { return offScreen_; }

private:
    QPainter& target_;
    bool offScreen_;
    std::unique_ptr<CMemoryDC> memory_;
};

} // namespace velorina
