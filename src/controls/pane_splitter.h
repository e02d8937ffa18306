#pragma once

#include <QWidget>

namespace velorina {

// The bar between two panes side by side that the user drags to share the room between them:
// a sizing cursor over it, a grip in its middle, and while dragged the place its left edge
// would take in the parent. The parent decides what the new place allows and moves it.
class PaneSplitter : public QWidget
{
    Q_OBJECT

public:
    explicit PaneSplitter(QWidget* parent = nullptr);

signals:
    // The bar is dragged: where its left edge would go, in the parent's coordinates.
    void dragged(int left);
    // The drag ended (the place is then worth remembering).
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int grab_ = -1; // where in the bar the pointer took hold of it; -1 while not dragged
};

} // namespace velorina
