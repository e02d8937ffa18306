/*
 * A draggable bar widget. A left press records how far into the bar the pointer took hold. Each
 * move while it is held emits dragged with the bar's new left edge in the parent. The left release
 * clears the hold and emits released. The grip dots are drawn in the accent colour while the bar
 * is held.
 */
#include "controls/pane_splitter.h"

#include "controls/skin_drawing.h"

#include <QMouseEvent>
#include <QPainter>

namespace velorina {

PaneSplitter::PaneSplitter(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SplitHCursor);
}

void PaneSplitter::paintEvent(QPaintEvent* /*event*/)
{
    // The window's margin shows through; three dots in the middle say the bar can be taken.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(grab_ >= 0 ? skin::kAccent : skin::kDisabledText);
    const qreal x = width() / 2.0;
    const qreal y = height() / 2.0;
    for (int i = -1; i <= 1; ++i) {
        p.drawEllipse(QPointF(x, y + i * 6.0), 1.5, 1.5);
    }
}

void PaneSplitter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Kept as a whole pixel offset from the bar's own left edge; any value of 0 or more marks a
    // drag in progress.
    grab_ = static_cast<int>(event->position().x());
    update();
    event->accept();
}

void PaneSplitter::mouseMoveEvent(QMouseEvent* event)
{
    if (grab_ < 0 || parentWidget() == nullptr) {
        return;
    }
    const QPoint inParent = mapToParent(event->position().toPoint());
    // The grab offset is subtracted so the bar keeps its place under the pointer: grabbed 3 pixels
    // in and moved to parent x 203, it reports a left edge of 200.
    emit dragged(inParent.x() - grab_);
    event->accept();
}

void PaneSplitter::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || grab_ < 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    grab_ = -1;
    update();
    emit released();
    event->accept();
}

} // namespace velorina
