/*
 * Draws the G-sensor curves into a cached QImage under one mutex, and paints that image with a
 * playhead line over it. Callers add series and values and set marks and visibility, then call
 * Redraw, which rebuilds the whole image from background, grid, axis labels, marks and visible
 * series and asks for a repaint. New values therefore appear only after the next Redraw. LayOut
 * must come before Redraw for a new size, since it sets the rectangles and replaces the image;
 * resizeEvent does both in that order. The playhead is drawn at paint time rather than into the
 * image, so moving it needs only a repaint.
 */
#include "telemetry/graph_static.h"

#include <QFont>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velorina {

CGraphStatic::CGraphStatic(QWidget* parent) : QWidget(parent)
{
    // The cached image covers the whole client area, so Qt need not erase the background before
    // painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Lays out at the initial size so an image exists before the first resizeEvent.
    LayOut(size());
}

int CGraphStatic::AddSeries(const QColor& colour, int penWidth)
{
    const std::lock_guard lock(mutex_);
    Series s;
    s.colour = colour;
    s.penWidth = penWidth;
    series_.push_back(std::move(s));
    // The index is the series' position in the list; Clear empties the list, so indices handed out
    // before a Clear name no series afterwards.
    return static_cast<int>(series_.size()) - 1;
}

void CGraphStatic::AppendValues(int series, const std::vector<double>& values)
{
    const std::lock_guard lock(mutex_);
    // An index outside the list is ignored.
    if (series < 0 || series >= static_cast<int>(series_.size())) {
        return;
    }
    auto& v = series_[static_cast<std::size_t>(series)].values;
    v.insert(v.end(), values.begin(), values.end());
}

void CGraphStatic::Clear()
{
    const std::lock_guard lock(mutex_);
    series_.clear();
    marks_.clear();
}

int CGraphStatic::SeriesCount() const
{
    const std::lock_guard lock(mutex_);
    return static_cast<int>(series_.size());
}

void CGraphStatic::LayOut(const QSize& size)
{
    const std::lock_guard lock(mutex_);
    // A zero or negative size is raised to 1×1 so the rectangles and the image are never empty.
    client_ = QRect(QPoint(0, 0), size.expandedTo(QSize(1, 1)));
    const int l = client_.left();
    const int t = client_.top();
    const int r = client_.left() + client_.width();
    const int b = client_.top() + client_.height();
    // The label column is the left 11 pixels and the plot starts 12 pixels in, inside 2-pixel
    // margins: for 400×120 the plot runs from (12,2) to (398,118).
    labelRect_ = QRect(QPoint(l, t + 2), QPoint(l + 10, b - 2));
    plotRect_ = QRect(QPoint(l + 12, t + 2), QPoint(r - 2, b - 2));
    height_ = b - t;
    width_ = r - l;
    // The fresh image is plain background until the next Redraw.
    image_ = QImage(client_.size(), QImage::Format_RGB32);
    image_.fill(kBackground);
}

void CGraphStatic::SetVerticalDivisor(double divisor)
{
    const std::lock_guard lock(mutex_);
    verticalDivisor_ = divisor;
}

double CGraphStatic::VerticalDivisor() const
{
    const std::lock_guard lock(mutex_);
    return verticalDivisor_;
}

double CGraphStatic::Height() const
{
    const std::lock_guard lock(mutex_);
    return height_;
}

double CGraphStatic::PlotHeight() const
{
    const std::lock_guard lock(mutex_);
    // The difference of inclusive edges, one less than the rectangle's height: 118 − 2 = 116 for a
    // 120-pixel client.
    return plotRect_.bottom() - plotRect_.top();
}

QRect CGraphStatic::PlotRect() const
{
    const std::lock_guard lock(mutex_);
    return plotRect_;
}

void CGraphStatic::Redraw()
{
    {
        // The lock is held for the whole drawing, so no series changes mid-draw and paintEvent
        // waits for a finished image; it is released before RequestRepaint.
        const std::lock_guard lock(mutex_);
        QPainter p(&image_);
        const int left = plotRect_.left();
        const int top = plotRect_.top();
        const int right = plotRect_.right();
        const int bottom = plotRect_.bottom();

        p.fillRect(client_, kBackground);

        // Grid: two solid verticals, dotted verticals every twelfth of the width and dotted
        // horizontals every 23 pixels from the bottom up.
        QPen solid(kGrid, 1);
        p.setPen(solid);
        p.drawLine(left, top, left, bottom);
        // The plot's left edge is always 12, so this lands one pixel right of the plot: 398 − 12 +
        // 13 = 399.
        const int rightLine = right - left + 13;
        p.drawLine(rightLine, top, rightLine, bottom);
        QPen dotted(kGrid, 1, Qt::DotLine);
        p.setPen(dotted);
        // For a plot from 12 to 398: 399 / 12 = 33 pixels between dotted lines; at least 1 so the
        // loop always advances.
        const int d = std::max(1, (right - left + 13) / 12);
        for (int x = left + d; x <= right; x += d) {
            p.drawLine(x, top + 5, x, bottom - 5);
        }
        // With bottom 118 the lines fall at 93, 70, 47 and 24; the next, 1, is above top + 10 and
        // is not drawn.
        for (int y = bottom - 25; y >= top + 10; y -= 23) {
            p.drawLine(left + 5, y, right, y);
        }

        // Axis labels 2, 0 and -2, right-aligned in the label column.
        QFont font = p.font();
        font.setPixelSize(10);
        font.setWeight(QFont::Light);
        p.setFont(font);
        p.setPen(QColor(200, 200, 200));
        // Each label gets a line's height from its top, so that a taller face is not cut.
        const auto label = [&](int y, const QString& text) {
            p.drawText(QRect(labelRect_.left(), y, labelRect_.width(), 12),
                       Qt::AlignRight | Qt::AlignTop, text);
        };
        // For a 120-pixel client b2 is 118, so the 0 label's top is at 54 and the −2 label's at
        // min(108, 108) = 108.
        const int b2 = client_.bottom() + 1 - 2;
        label(client_.top() + 2, QString::asprintf("%.1d", 2));
        label(b2 / 2 - 5, QString::asprintf("%.1d", 0));
        label(std::min(b2 - 10, client_.bottom() - 11), QString::asprintf("%.1d", -2));

        // Marks, under the curves.
        for (const Mark& mark : marks_) {
            p.setPen(QPen(mark.colour, 1));
            // Marks use the same column mapping as the playhead, so a mark and the playhead at one
            // position share a column.
            const int x = ColumnOfPositionLocked(mark.position);
            p.drawLine(x, top, x, bottom);
        }

        // Each series over the whole plot width. Every column shows the lowest and highest
        // sample that falls in it, so a short peak is never lost however many samples share
        // the column; consecutive columns are joined.
        const int middle = bottom / 2;
        const auto yOf = [&](double v) {
            const double y = middle - std::trunc(v);
            return static_cast<int>(
                std::clamp(y, static_cast<double>(top), static_cast<double>(bottom)));
        };
        for (const Series& s : series_) {
            const std::size_t n = s.values.size();
            // A series needs at least two samples to be drawn at all.
            if (!s.visible || n < 2) {
                continue;
            }
            p.setPen(QPen(s.colour, s.penWidth));
            // Each sample advances x by this step from left + 1: 386 pixels over 772 samples gives
            // 0.5, so two samples share each column.
            const double step = static_cast<double>(right - left) / static_cast<double>(n);
            double x = left + 1;
            int column = static_cast<int>(x);
            int lo = yOf(s.values[0]);
            int hi = lo;
            int first = lo;
            int last = lo;
            int prevColumn = -1;
            int prevLast = 0;
            // Joins the previous column's last sample to this column's first, draws the column's
            // span from lowest to highest (a point when they are equal), then remembers this
            // column.
            const auto flush = [&] {
                if (prevColumn >= 0) {
                    p.drawLine(prevColumn, prevLast, column, first);
                }
                if (lo != hi) {
                    p.drawLine(column, lo, column, hi);
                } else {
                    p.drawPoint(column, lo);
                }
                prevColumn = column;
                prevLast = last;
            };
            for (std::size_t k = 1; k < n; ++k) {
                x += step;
                const int c = static_cast<int>(x);
                const int y = yOf(s.values[k]);
                // A sample in the same column only widens the span and becomes the column's last.
                if (c == column) {
                    lo = std::min(lo, y);
                    hi = std::max(hi, y);
                    last = y;
                    continue;
                }
                flush();
                column = c;
                lo = hi = first = last = y;
            }
            // The loop ends with the final column still pending, so it is drawn here.
            flush();
            // The last sample holds until the end of the recording, as each sample holds until
            // the next: a short recording's few samples still span the whole plot.
            if (column < right) {
                p.drawLine(column, last, right, last);
            }
        }
    }
    RequestRepaint();
}

void CGraphStatic::SetSeriesVisible(int series, bool visible)
{
    const std::lock_guard lock(mutex_);
    if (series >= 0 && static_cast<std::size_t>(series) < series_.size()) {
        series_[static_cast<std::size_t>(series)].visible = visible;
    }
}

bool CGraphStatic::SeriesVisible(int series) const
{
    const std::lock_guard lock(mutex_);
    return series >= 0 && static_cast<std::size_t>(series) < series_.size() &&
           series_[static_cast<std::size_t>(series)].visible;
}

void CGraphStatic::SetMarks(std::vector<Mark> marks)
{
    const std::lock_guard lock(mutex_);
    marks_ = std::move(marks);
}

void CGraphStatic::SetPlayhead(float position)
{
    {
        const std::lock_guard lock(mutex_);
        // An unchanged position needs no repaint.
        if (position == playhead_) {
            return;
        }
        // The position ticks several times a second; over a long recording one column of the
        // plot holds many ticks, and the line only moves when its column does.
        const bool sameColumn =
            playhead_ >= 0.0F && position >= 0.0F &&
            ColumnOfPositionLocked(position) == ColumnOfPositionLocked(playhead_);
        playhead_ = position;
        if (sameColumn) {
            return;
        }
    }
    RequestRepaint();
}

int CGraphStatic::ColumnOfPosition(float position) const
{
    const std::lock_guard lock(mutex_);
    return ColumnOfPositionLocked(position);
}

int CGraphStatic::ColumnOfPositionLocked(float position) const
{
    const double p = std::clamp(static_cast<double>(position), 0.0, 1.0);
    // For a plot from 12 to 398: position 0 gives 13, 0.5 gives 13 + 192 = 205 and 1 gives 398;
    // positions outside 0..1 are clamped to the ends.
    return plotRect_.left() + 1 + static_cast<int>(p * (plotRect_.right() - plotRect_.left() - 1));
}

QImage CGraphStatic::CachedImage() const
{
    const std::lock_guard lock(mutex_);
    // copy() makes a deep copy, so the returned image does not share pixels with the one Redraw
    // paints into.
    return image_.copy();
}

void CGraphStatic::RequestRepaint()
{
    // On the widget's own thread the repaint is asked for directly; from any other thread it is
    // queued, and this call never waits.
    if (QThread::currentThread() == thread()) {
        update();
        return;
    }
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void CGraphStatic::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    // The lock is taken after the painter so that the image and playhead read together come from
    // one finished state.
    const std::lock_guard lock(mutex_);
    p.drawImage(0, 0, image_);
    if (playhead_ >= 0.0F) {
        const int x = ColumnOfPositionLocked(playhead_);
        p.setPen(QPen(QColor(255, 255, 255, 170), 1));
        p.drawLine(x, plotRect_.top(), x, plotRect_.bottom());
    }
}

void CGraphStatic::resizeEvent(QResizeEvent* event)
{
    // LayOut leaves a blank image, so Redraw must follow to put the curves back.
    LayOut(event->size());
    Redraw();
}

} // namespace velorina
