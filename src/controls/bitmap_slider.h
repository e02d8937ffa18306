#pragma once

#include <QPixmap>
#include <QWidget>

namespace velorina {

// A slider painted entirely from bitmaps of the resource library: a channel (optionally with
// an "active" channel for the part left of the thumb) and an optional thumb. The player pane
// uses it as its volume control.
//
// The position follows the mouse while the button is held; each change is reported with
// moving(position), the release and every key press with moved(position). Keys never move the
// thumb.
class CBitmapSlider : public QWidget
{
    Q_OBJECT

public:
    explicit CBitmapSlider(QWidget* parent = nullptr);

    // Channel bitmaps by number (0: none). The control takes the channel's size. Transparent
    // bitmaps have the colour of their top-left pixel keyed out. False when the channel (or a
    // requested active channel) is missing from the resource library.
    bool SetBitmapChannel(int channelNumber, int activeNumber = 0, bool transparent = false);
    // Thumb bitmaps by number (0: none), likewise.
    bool SetBitmapThumb(int thumbNumber, int activeNumber = 0, bool transparent = false);
    // The parent's background bitmap; a patch of it is drawn under an active channel.
    void SetParentBackground(int bitmapNumber);

    void SetRange(int min, int max, bool redraw = false);
    int GetRangeMin() const { return min_; }
    int GetRangeMax() const { return max_; }
    void SetPos(int pos);
    int GetPos() const { return pos_; }
    // The part of the length at each end that the thumb cannot enter.
    void SetMargin(int left, int top, int right, int bottom);
    void SetVertical(bool vertical = true);
    void Enable(bool enable = true) { setEnabled(enable); }

    // The pixel (thumb centre) of a position, and the position of a pixel, along the bar.
    int Pos2Pixel(int pos) const;
    int Pixel2Pos(int pixel) const;

signals:
    void moving(int position); // while the thumb is dragged
    void moved(int position);  // released, or a key pressed

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    QSize sizeHint() const override;

private:
    int Along(const QPointF& point) const;
    void DragTo(int coordinate);
    // The control's size: the channel's when it has one, else its own.
    int Width() const { return hasChannel_ ? width_ : width(); }
    int Height() const { return hasChannel_ ? height_ : height(); }
    int Length() const { return vertical_ ? Height() : Width(); }
    int ThumbLength() const { return vertical_ ? thumbHeight_ : thumbWidth_; }
    int MarginStart() const { return vertical_ ? marginTop_ : marginLeft_; }
    int MarginEnd() const { return vertical_ ? marginBottom_ : marginRight_; }

    int max_ = 100;
    int min_ = 0;
    int pos_ = 0;
    int width_ = 0;  // of the channel
    int height_ = 0; // of the channel
    int thumbWidth_ = 0;
    int thumbHeight_ = 0;
    int marginLeft_ = 0;
    int marginRight_ = 0;
    int marginTop_ = 0;
    int marginBottom_ = 0;
    int dragOffset_ = 0;
    bool vertical_ = false;
    bool hasActiveChannel_ = false;
    bool hasActiveThumb_ = false;
    bool hasThumb_ = false;
    bool hasChannel_ = false;
    bool dragging_ = false;
    bool focused_ = false;
    bool enabled_ = true;

    QPixmap channel_;
    QPixmap activeChannel_;
    QPixmap thumb_;
    QPixmap activeThumb_;
    QPixmap parentBackground_;
};

} // namespace velorina
