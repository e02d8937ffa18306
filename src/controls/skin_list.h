#pragma once

#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <QTreeView>

namespace velorina {

class CSkinListCtrl;

// The header of the skinned list: bitmap 124 across, edge strips 123 and 125 at each column's
// ends, the column titles centred in light grey.
class CSkinHeaderCtrl : public QHeaderView
{
    Q_OBJECT

public:
    static constexpr int kHeight = 18;

    explicit CSkinHeaderCtrl(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // Where a column's title is drawn, in the header's viewport (empty for a hidden column).
    QRect TitleRect(int logical) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The skinned list's vertical scroll bar: a separate 20-pixel control beside the list (in the
// list's parent), drawn from bitmaps 175 to 180. The arrows scroll a line on release, and
// repeat every 50 ms once held for 250 ms; the thumb can be dragged; a click at the very top
// or bottom pages.
class CSkinVerticleScrollbar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRepeatDelayMs = 250;
    static constexpr int kRepeatIntervalMs = 50;
    static constexpr int kBarWidth = 18;

    explicit CSkinVerticleScrollbar(QWidget* parent = nullptr);

    void SetList(CSkinListCtrl* list);
    CSkinListCtrl* List() const { return list_; }

    // Recomputes the thumb from the list's scroll position and repaints.
    void UpdateThumbPosition();
    int ThumbTop() const { return thumbTop_; }
    double PixelsPerLine() const { return pixelsPerLine_; }
    // Whether the list can scroll at all (the thumb is shown only then).
    bool CanScroll() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LimitThumbPosition();
    void Repeat();
    bool InUpArrow(int y) const { return y >= 11 && y < 37; }
    bool InDownArrow(int y) const { return y >= height() - 36 && y < height() - 18; }
    bool OnThumb(int y) const { return y >= thumbTop_ && y < thumbTop_ + 18; }

    QPointer<CSkinListCtrl> list_;
    bool upPressed_ = false;
    bool downPressed_ = false;
    bool thumbDragging_ = false;
    int thumbTop_ = 36;
    bool thumbShown_ = false; // as last drawn: the list could scroll
    double pixelsPerLine_ = 0;
    QTimer repeatDelay_;
    QTimer repeat_;
};

// The skinned list view: dark rows alternating RGB(80,80,80) and RGB(60,60,60), the selected
// row orange, the row of the current recording blue, a skinned header and scroll bar. The rows
// come from the model it is given (setModel); column 0 holds the recording's number.
class CSkinListCtrl : public QTreeView
{
    Q_OBJECT

public:
    explicit CSkinListCtrl(QWidget* parent = nullptr);

    // Call once the list has its parent: hides the list's own scroll bars, creates the skinned
    // scroll bar beside it in the parent (item number 0xFFFF) and places it; clickedFlag = true.
    void Initialise();
    // Places the scroll bar: 20 pixels wide at the list's right edge minus 22, from the list's
    // top, as tall as the list plus 2.
    void PositionScrollBar();

    CSkinHeaderCtrl* SkinHeader() const { return header_; }
    CSkinVerticleScrollbar* ScrollBar() const { return scrollBar_; }

    // The number (column 0) of the row drawn blue; -1 for none.
    void SetCurrentNumber(int number);
    int CurrentNumber() const { return currentNumber_; }
    // While set, a selected row is shown once and its selection then dropped.
    void SetClickedFlag(bool clicked) { clickedFlag_ = clicked; }

    // The model's rows as shown: how many, a cell's text, the column titles, and a row's place
    // in the viewport across every column (empty for a row out of range).
    int RowCount() const;
    QString Text(int row, int column) const;
    QString HeaderText(int column) const;
    QRect RowRect(int row) const;
    // Where a cell's text is drawn, in the viewport: the cell less its margins, run on over
    // the empty cells after it so that a long text (an unfinished recording's type) uses the
    // room they leave. Empty for a cell out of range or of a hidden column.
    QRect TextRect(int row, int column) const;

    // Scrolling in rows, as the scroll bar asks for it.
    int ScrollLimit() const;
    int ScrollPosition() const;
    void ScrollLines(int lines);
    void ScrollPages(int pages);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void RefreshScrollBar();

    CSkinHeaderCtrl* header_; // owned by the view
    QPointer<CSkinVerticleScrollbar> scrollBar_;
    bool clickedFlag_ = false;
    int currentNumber_ = -1;
    mutable bool dropPending_ = false;
};

} // namespace velorina
