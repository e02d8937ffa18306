#pragma once

#include <QColor>
#include <QRect>
#include <QSlider>
#include <QString>

#include <vector>

namespace velorina {

// A trackbar that jumps to the clicked point and follows the mouse while the button is held.
// Each change of position by the user is reported with moved(position), the release after a
// change with released(position); SetPos reports nothing. Keys and the mouse wheel do not move it.
// Setting the position from code reports nothing.
class CEnhancedSliderCtrl : public QSlider
{
    Q_OBJECT

public:
    explicit CEnhancedSliderCtrl(QWidget* parent = nullptr);
    explicit CEnhancedSliderCtrl(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Trackbar-style access.
    void SetRange(int min, int max) { setRange(min, max); }
    void SetPos(int pos) { setValue(pos); }
    int GetPos() const { return value(); }
    int GetRangeMin() const { return minimum(); }
    int GetRangeMax() const { return maximum(); }

    // The channel the thumb travels along (its ends are the ends of the range) and the thumb.
    QRect ChannelRect() const;
    QRect ThumbRect() const;

    // Ends a drag in progress as if the button had been released where the thumb stands: the
    // position stays and nothing is reported. For owners that take the bar back from the user
    // (a new recording starts while the thumb is held).
    void EndDrag();
    bool IsDragging() const { return dragging_; }

signals:
    void moved(int position);
    void released(int position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    // Geometry, along and across the bar: the thumb is 11 pixels along and 19 across; the
    // channel ends 8 pixels from each end and lies 12 to 14 pixels across.
    static constexpr int kThumbAlong = 11;
    static constexpr int kThumbAcross = 19;
    static constexpr int kChannelInset = 8;
    static constexpr int kChannelAcross = 12;
    static constexpr int kChannelThickness = 2;

private:
    void SetPosFromPoint(const QPointF& point);

    bool dragging_ = false;
    bool moved_ = false;
};

// A moment marked on a horizontal bar: a thin tick across the channel in its colour, its text
// shown as the tool tip when the pointer is over the tick.
struct SliderMark
{
    int value = 0; // in the bar's range
    QColor colour;
    QString toolTip;
};

// The skinned trackbar of the player pane (position, speed and brightness): the channel and
// thumb come from the resource library, and the part of the channel left of the thumb is shown
// as "elapsed".
class CMySliderControl : public CEnhancedSliderCtrl
{
    Q_OBJECT

public:
    explicit CMySliderControl(QWidget* parent = nullptr);

    // Marks drawn over the channel (horizontal bars only); none by default.
    void SetMarks(std::vector<SliderMark> marks);
    const std::vector<SliderMark>& Marks() const { return marks_; }
    // The x of a value's tick, and the mark whose tick is within a few pixels of x (or null).
    int MarkX(int value) const;
    const SliderMark* MarkAt(int x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::vector<SliderMark> marks_;
    int channelBitmap_ = 170;
    int thumbBitmap_ = 171;
    int thumbPressedBitmap_ = 172;
    int elapsedBitmap_ = 167;
};

} // namespace velorina
