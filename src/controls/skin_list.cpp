/*
 * Three widgets draw the skinned list. CSkinHeaderCtrl paints fixed-size column titles over skin
 * bitmaps, CSkinListCtrl is a single-selection tree view drawn as striped rows, and
 * CSkinVerticleScrollbar stands in for the view's hidden scroll bar with a bitmap bar. Initialise
 * creates the bar and ties it to the hidden bar's range and value signals. The list refreshes the
 * thumb after paints, wheel steps, keys and range changes, and the bar scrolls the list back
 * through ScrollLines and ScrollPages. The thumb position is a linear map of the scroll position
 * onto the track between pixel 36 and height minus 54.
 */
#include "controls/skin_list.h"

#include "controls/control_ids.h"
#include "controls/memory_dc.h"
#include "controls/resource_manager.h"
#include "controls/skin_drawing.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace velorina {

namespace {

// The header's pictures: its fill, and its left and right edges.
constexpr int kHeaderFillBitmap = 124;
constexpr int kHeaderLeftEdgeBitmap = 123;
constexpr int kHeaderRightEdgeBitmap = 125;

} // namespace

// --- CSkinHeaderCtrl ---

CSkinHeaderCtrl::CSkinHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionResizeMode(QHeaderView::Fixed); // the user cannot resize the columns
    setSectionsClickable(true);
    setHighlightSections(false);
    // "Sevenet 7", 14 pixels high: 14 is the font's cell height, letters of about 11 pixels.
    QFont f = skin::ControlFont(11);
    // Sevenet 7 is put first, with the control font's families kept behind it as fallbacks.
    f.setFamilies(QStringList{QStringLiteral("Sevenet 7")} + f.families());
    setFont(f);
}

QSize CSkinHeaderCtrl::sizeHint() const
{
    // The height is fixed at kHeight whatever the font asks for; the width stays Qt's.
    return QSize(QHeaderView::sizeHint().width(), kHeight);
}

void CSkinHeaderCtrl::paintEvent(QPaintEvent* /*event*/)
{
    ResourceManager& resources = ResourceManager::Instance();
    const qreal ratio = devicePixelRatioF();
    QPainter screen(viewport());
    // The whole viewport is drawn off-screen and copied in one step when memory goes out of scope
    // at the end of this method.
    CMemoryDC memory(screen, viewport()->rect());
    QPainter& p = memory.Painter();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(viewport()->rect(), skin::kPaneBackground);

    const QPixmap fill = resources.GetBitmap(kHeaderFillBitmap, ratio);
    if (!fill.isNull()) {
        // The fill is stretched over all but the leftmost 2 pixels of the viewport.
        p.drawPixmap(QRect(2, 0, viewport()->width() - 2, kHeight), fill);
    }
    const QPixmap leftEdge = resources.GetBitmap(kHeaderLeftEdgeBitmap, ratio);
    const QPixmap rightEdge = resources.GetBitmap(kHeaderRightEdgeBitmap, ratio);
    p.setFont(font());
    p.setPen(skin::kText);
    // Sections are walked in visual order and mapped to logical indexes, so moved columns draw
    // where they appear; hidden sections draw nothing.
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical)) {
            continue;
        }
        const int x = sectionViewportPosition(logical);
        const int w = sectionSize(logical);
        if (!leftEdge.isNull()) {
            // Each section gets a 2-pixel edge bitmap at each end, drawn over the fill.
            p.drawPixmap(QRect(x, 0, 2, kHeight), leftEdge);
        }
        if (!rightEdge.isNull()) {
            p.drawPixmap(QRect(x + w - 2, 0, 2, kHeight), rightEdge);
        }
        const QRect textArea = TitleRect(logical);
        const QString title =
            model() != nullptr ? model()->headerData(logical, orientation()).toString() : QString();
        p.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(title, Qt::ElideRight, textArea.width()));
    }
}

QRect CSkinHeaderCtrl::TitleRect(int logical) const
{
    if (logical < 0 || logical >= count() || isSectionHidden(logical)) {
        return {};
    }
    // The title area is inset 2 pixels on each side, inside the edge bitmaps: a section at x 40,
    // 60 wide, gives (42, 0, 56, kHeight).
    return {sectionViewportPosition(logical) + 2, 0, sectionSize(logical) - 4, kHeight};
}

// --- CSkinVerticleScrollbar ---

CSkinVerticleScrollbar::CSkinVerticleScrollbar(QWidget* parent) : QWidget(parent)
{
    // Every paint fills the whole bar, so nothing beneath it is drawn for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    repeatDelay_.setSingleShot(true);
    repeatDelay_.setInterval(kRepeatDelayMs);
    repeat_.setInterval(kRepeatIntervalMs);
    // After the delay, a held arrow scrolls one line each interval; releasing the mouse stops both
    // timers.
    connect(&repeatDelay_, &QTimer::timeout, this, [this] { repeat_.start(); });
    connect(&repeat_, &QTimer::timeout, this, &CSkinVerticleScrollbar::Repeat);
}

void CSkinVerticleScrollbar::SetList(CSkinListCtrl* list)
{
    list_ = list;
    UpdateThumbPosition();
}

bool CSkinVerticleScrollbar::CanScroll() const
{
    // With no list, or nothing to scroll, no thumb is drawn and no drag can start.
    return list_ != nullptr && list_->ScrollLimit() > 0;
}

void CSkinVerticleScrollbar::LimitThumbPosition()
{
    // Keeps the 18-pixel thumb between pixel 36 and height minus 54; on a 200-high bar that is 36
    // to 146.
    thumbTop_ = std::max(36, std::min(thumbTop_, height() - 54));
}

void CSkinVerticleScrollbar::UpdateThumbPosition()
{
    if (thumbDragging_) {
        return; // the thumb follows the mouse; it is placed again on release
    }
    const int h = height();
    const int limit = list_ != nullptr ? list_->ScrollLimit() : 0;
    const int oldTop = thumbTop_;
    const bool oldShown = thumbShown_;
    if (limit > 0) {
        // The track spans h-90 pixels for limit lines. On a 290-high bar with 100 lines to scroll
        // that is 2 pixels per line, so position 50 puts the thumb at 136.
        pixelsPerLine_ = (h - 90) / static_cast<double>(limit);
        thumbTop_ = static_cast<int>(pixelsPerLine_ * list_->ScrollPosition()) + 36;
    } else {
        pixelsPerLine_ = 0;
        thumbTop_ = 36;
    }
    LimitThumbPosition();
    thumbShown_ = limit > 0;
    // Only a thumb that moved, appeared or went is drawn again. The list asks for this on each
    // of its paints, and a repaint here repaints the list below: an unconditional one kept the
    // whole window repainting without end.
    if (thumbTop_ != oldTop || thumbShown_ != oldShown) {
        update();
    }
}

void CSkinVerticleScrollbar::Repeat()
{
    if (list_ == nullptr) {
        return;
    }
    if (upPressed_) {
        list_->ScrollLines(-1);
    } else if (downPressed_) {
        list_->ScrollLines(1);
    }
}

void CSkinVerticleScrollbar::paintEvent(QPaintEvent* /*event*/)
{
    ResourceManager& resources = ResourceManager::Instance();
    const qreal ratio = devicePixelRatioF();
    const int h = height();
    QPainter screen(this);
    CMemoryDC memory(screen, rect());
    QPainter& p = memory.Painter();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), skin::kEvenRow);

    // A missing bitmap is skipped, leaving the row-colour fill showing in its place.
    const auto draw = [&](int number, const QRect& target) {
        const QPixmap picture = resources.GetBitmap(number, ratio);
        if (!picture.isNull()) {
            p.drawPixmap(target, picture);
        }
    };
    // The pieces run from top to bottom: two at the top, the track stretched from 37 to the
    // bottom, two at the bottom ending at h-1, then the thumb over the track.
    draw(180, QRect(0, 0, kBarWidth, 18));
    draw(177, QRect(0, 17, kBarWidth, 18));
    draw(179, QRect(0, 37, kBarWidth, std::max(0, h - 37)));
    draw(175, QRect(0, h - 37, kBarWidth, 18));
    draw(178, QRect(1, h - 19, kBarWidth, 18));
    if (CanScroll()) {
        draw(176, QRect(0, thumbTop_, kBarWidth, 18));
    }
}

void CSkinVerticleScrollbar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int y = static_cast<int>(event->position().y());
    // Tested in this order: thumb, down arrow, up arrow. A press anywhere else sets nothing and is
    // handled only on release.
    if (OnThumb(y) && CanScroll()) {
        thumbDragging_ = true;
    } else if (InDownArrow(y)) {
        downPressed_ = true;
        repeatDelay_.start();
    } else if (InUpArrow(y)) {
        upPressed_ = true;
        repeatDelay_.start();
    }
}

void CSkinVerticleScrollbar::mouseMoveEvent(QMouseEvent* event)
{
    if (!thumbDragging_ || list_ == nullptr) {
        return;
    }
    thumbTop_ = static_cast<int>(event->position().y()) - 13;
    if (pixelsPerLine_ > 0) {
        const int rows = static_cast<int>((thumbTop_ - 36) / pixelsPerLine_);
        // ScrollLines takes a relative count, so the current position is subtracted.
        list_->ScrollLines(rows - list_->ScrollPosition());
    }
    // Limited only after the scroll: a drag past either end scrolls as far as the list allows,
    // while the thumb stops at the end of its track.
    LimitThumbPosition();
    update();
}

void CSkinVerticleScrollbar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const bool wasDragging = thumbDragging_;
    // Dragging is cleared first, because UpdateThumbPosition does nothing during a drag; the thumb
    // then snaps to the list's actual position.
    thumbDragging_ = false;
    UpdateThumbPosition();
    repeatDelay_.stop();
    repeat_.stop();
    const int y = static_cast<int>(event->position().y());
    if (list_ != nullptr) {
        // An arrow scrolls on release only if the press began on it and the pointer is still on
        // it; a press that has already repeated adds this one line as well.
        if (InUpArrow(y) && upPressed_) {
            list_->ScrollLines(-1);
        } else if (InDownArrow(y) && downPressed_) {
            list_->ScrollLines(1);
        } else if (!upPressed_ && !downPressed_ && !wasDragging && !OnThumb(y) &&
                   (y < 20 || y >= height() - 18)) {
            list_->ScrollPages(y < thumbTop_ ? -1 : 1);
        }
    }
    upPressed_ = false;
    downPressed_ = false;
}

void CSkinVerticleScrollbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateThumbPosition();
}

// --- CSkinListCtrl ---

CSkinListCtrl::CSkinListCtrl(QWidget* parent)
    : QTreeView(parent), header_(new CSkinHeaderCtrl(this))
{
    setHeader(header_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setFrameShape(QFrame::NoFrame);
    QPalette colours = palette();
    // Base and Window are both set, so the area below the last row shows the pane colour too.
    colours.setColor(QPalette::Base, skin::kPaneBackground);
    colours.setColor(QPalette::Window, skin::kPaneBackground);
    colours.setColor(QPalette::Text, skin::kText);
    setPalette(colours);
    setFont(skin::ControlFont(11));
}

void CSkinListCtrl::Initialise()
{
    // Qt's own bars are hidden; the view still keeps the vertical bar's range and value up to
    // date, and the skin bar reads them.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is created and connected once; later calls only place it and show it again.
    if (scrollBar_ == nullptr) {
        // With a parent, the bar is a sibling laid over the list's right edge in parent
        // coordinates; without one, it is a child of the list.
        QWidget* owner = parentWidget() != nullptr ? parentWidget() : this;
        scrollBar_ = new CSkinVerticleScrollbar(owner); // owned by the list's parent
        SetControlId(scrollBar_, ids::kSkinScrollBar);
        scrollBar_->SetList(this);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
                &CSkinListCtrl::RefreshScrollBar);
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
                &CSkinListCtrl::RefreshScrollBar);
    }
    PositionScrollBar();
    scrollBar_->show();
    // Raised so that the bar is drawn above the list it overlaps.
    scrollBar_->raise();
    // Turns on the one-time showing of a clicked selection in drawRow.
    clickedFlag_ = true;
}

void CSkinListCtrl::PositionScrollBar()
{
    if (scrollBar_ == nullptr) {
        return;
    }
    // geometry() is in the parent's coordinates, as a sibling bar needs; a bar that is a child
    // uses the list's own rect.
    const QRect r = scrollBar_->parentWidget() == parentWidget() ? geometry() : rect();
    // The bar sits 22 pixels in from the right edge, is 20 wide and is 2 pixels taller than the
    // list: a list at (10, 5, 300, 200) puts it at (288, 5, 20, 202).
    scrollBar_->setGeometry(r.x() + r.width() - 22, r.y(), 20, r.height() + 2);
    scrollBar_->UpdateThumbPosition();
}

void CSkinListCtrl::SetCurrentNumber(int number)
{
    currentNumber_ = number;
    viewport()->update();
}

int CSkinListCtrl::RowCount() const
{
    return model() != nullptr ? model()->rowCount() : 0;
}

QString CSkinListCtrl::Text(int row, int column) const
{
    return model() != nullptr ? model()->index(row, column).data().toString() : QString();
}

QString CSkinListCtrl::HeaderText(int column) const
{
    return model() != nullptr ? model()->headerData(column, Qt::Horizontal).toString() : QString();
}

QRect CSkinListCtrl::RowRect(int row) const
{
    if (model() == nullptr || row < 0 || row >= model()->rowCount()) {
        return {};
    }
    QRect rect;
    for (int column = 0; column < model()->columnCount(); ++column) {
        // The union of every column's cell, in viewport coordinates.
        rect |= visualRect(model()->index(row, column));
    }
    return rect;
}

QRect CSkinListCtrl::TextRect(int row, int column) const
{
    if (model() == nullptr || row < 0 || row >= model()->rowCount() || column < 0 ||
        column >= model()->columnCount() || header_->isSectionHidden(column)) {
        return {};
    }
    const QRect line = visualRect(model()->index(row, 0));
    const int left = columnViewportPosition(column);
    int right = left + columnWidth(column);
    // The text area runs on over the following visible columns while their cells are empty, and
    // stops at the first one with text: a value in column 1, with columns 2 and 3 empty, may
    // spread to the end of column 3.
    for (int visual = header_->visualIndex(column) + 1; visual < header_->count(); ++visual) {
        const int next = header_->logicalIndex(visual);
        if (header_->isSectionHidden(next)) {
            continue;
        }
        if (!model()->index(row, next).data().toString().isEmpty()) {
            break;
        }
        right = columnViewportPosition(next) + columnWidth(next);
    }
    // Inset 6 pixels on the left and 2 on the right: left 100 and right 180 give x 106 and width
    // 72.
    return {left + 6, line.y(), right - left - 8, line.height()};
}

int CSkinListCtrl::ScrollLimit() const
{
    // Counted from the minimum, so 0 means there is nothing to scroll.
    return verticalScrollBar()->maximum() - verticalScrollBar()->minimum();
}

int CSkinListCtrl::ScrollPosition() const
{
    return verticalScrollBar()->value() - verticalScrollBar()->minimum();
}

void CSkinListCtrl::ScrollLines(int lines)
{
    QScrollBar* bar = verticalScrollBar();
    // QScrollBar keeps the value within its range, so scrolling past either end stops at that end.
    bar->setValue(bar->value() + lines * bar->singleStep());
}

void CSkinListCtrl::ScrollPages(int pages)
{
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + pages * bar->pageStep());
}

void CSkinListCtrl::RefreshScrollBar()
{
    if (scrollBar_ != nullptr) {
        scrollBar_->UpdateThumbPosition();
    }
}

void CSkinListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    const int row = index.row();
    const QModelIndex first = model()->index(row, 0, index.parent());
    const bool selected =
        selectionModel() != nullptr && selectionModel()->isRowSelected(row, index.parent());
    bool isNumber = false;
    const int number = first.data().toString().toInt(&isNumber);
    // A row is current when its first column parses as a number equal to currentNumber_; a
    // negative currentNumber_ marks no row.
    const bool current = isNumber && currentNumber_ >= 0 && number == currentNumber_;

    // Rows are striped by index; the current-row colour wins over the selection, and the selection
    // wins over the stripe.
    QColor background = row % 2 == 0 ? skin::kEvenRow : skin::kOddRow;
    QColor text = skin::kText;
    if (current) {
        background = skin::kCurrentRow;
    } else if (selected) {
        background = skin::kAccent;
        text = skin::kSelectedText;
    }
    // A row whose first column is words, not a number, heads the rows under it (a trip):
    // bold, in the accent colour.
    const bool heading = !isNumber && !first.data().toString().isEmpty();
    // The current or selected colours win over the heading colours, but a heading row stays bold.
    if (heading && !current && !selected) {
        background = skin::kDarkBackground;
        text = skin::kAccent;
    }
    // Filled from x 0 across the whole viewport width, not just the columns' width.
    const QRect line(0, option.rect.y(), viewport()->width(), option.rect.height());
    painter->fillRect(line, background);
    painter->setPen(text);
    QFont rowFont = font();
    rowFont.setBold(heading);
    painter->setFont(rowFont);
    for (int visual = 0; visual < header_->count(); ++visual) {
        const int column = header_->logicalIndex(visual);
        if (header_->isSectionHidden(column)) {
            continue;
        }
        const QString value = model()->index(row, column, index.parent()).data().toString();
        if (value.isEmpty()) {
            continue; // its room may hold the text of the cell before it
        }
        // The text area comes from TextRect, so a value may spill into the empty cells after it;
        // only its x and width are used, and the height is this row's.
        const QRect area = TextRect(row, column);
        const QRect cell(area.x(), line.y(), area.width(), line.height());
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(value, Qt::ElideRight, cell.width()));
    }

    // A clicked row's selection is shown this once and then dropped.
    if (selected && clickedFlag_ && !dropPending_) {
        // The flag allows only one pending drop at a time while the row is painted again.
        dropPending_ = true;
        const QPersistentModelIndex drop(first);
        // Deferred to the event loop rather than done during the paint. The persistent index
        // follows the row if the model moves it and becomes invalid if the row is removed;
        // clickedFlag_ is checked again when the drop runs.
        QTimer::singleShot(0, this, [this, drop] {
            dropPending_ = false;
            if (clickedFlag_ && drop.isValid() && selectionModel() != nullptr) {
                selectionModel()->select(drop,
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            }
        });
    }
}

void CSkinListCtrl::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    // The thumb is checked again after each paint, wheel step and key, so scrolling from any of
    // these moves it.
    RefreshScrollBar();
}

void CSkinListCtrl::wheelEvent(QWheelEvent* event)
{
    QTreeView::wheelEvent(event);
    RefreshScrollBar();
}

void CSkinListCtrl::keyPressEvent(QKeyEvent* event)
{
    QTreeView::keyPressEvent(event);
    RefreshScrollBar();
}

void CSkinListCtrl::keyReleaseEvent(QKeyEvent* event)
{
    QTreeView::keyReleaseEvent(event);
    RefreshScrollBar();
}

void CSkinListCtrl::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // Resizing or moving the list places the bar along its right edge again.
    PositionScrollBar();
}

void CSkinListCtrl::moveEvent(QMoveEvent* event)
{
    QTreeView::moveEvent(event);
    PositionScrollBar();
}

} // namespace velorina
