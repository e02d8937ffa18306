#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QPixmap>

namespace velorina {

// An icon button with three looks: normal, hover (the mouse is over it) and pressed, drawn
// over an optional piece of its parent's background bitmap. The caption is not drawn.
// A disabled button shows its normal icon; a coloured icon is greyed for it.
class CButtonStyle : public QAbstractButton
{
    Q_OBJECT

public:
    enum State
    {
        Normal = 1,
        Hover = 2,
        Pressed = 3
    };

    explicit CButtonStyle(QWidget* parent = nullptr);

    // Icons by number of the resource library, in the order normal, pressed, hover.
    void SetIcons(int normal, int pressed, int hover);
    // The background bitmap by number: bitmap 107 gives the block at (3, 8) of the button's
    // size; any other bitmap gives the 50 x 20 block at the button's place in its parent,
    // stretched over the button.
    void SetBackground(int bitmapNumber);

    State CurrentState() const { return state_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void SetState(State state);
    const QIcon& IconOf(State state) const;

    QPixmap background_;
    int backgroundNumber_ = 0;
    QIcon normal_;
    QIcon pressed_;
    QIcon hover_;
    State state_ = Normal;
    bool notTracking_ = true;
    bool hasBackground_ = false;
    bool keyboardFocus_ = false; // the focus came with Tab: shown, and Return presses
};

} // namespace velorina
