#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <memory>
#include <mutex>
#include <vector>

namespace velorina {

// The G-sensor curves: a list of series drawn into a cached image, which painting copies.
//
// Threads: the series, the rectangles and the cached image are guarded by one lock, so the
// bus dispatcher may add series and redraw while the user-interface thread paints and lays
// out. Redraw asks for a repaint with a queued call; nothing here waits for another thread.
class CGraphStatic : public QWidget
{
    Q_OBJECT
public:
    // One curve: pixels above the middle line, one per sample, for the whole recording.
    struct Series
    {
        QColor colour;
        int penWidth = 1;
        bool visible = true;
        std::vector<double> values;
    };

    static constexpr QColor kBackground{39, 38, 40};
    static constexpr QColor kGrid{130, 130, 130};

    explicit CGraphStatic(QWidget* parent = nullptr);

    // Appends a visible, empty series and returns its index.
    int AddSeries(const QColor& colour, int penWidth);
    // Appends values to a series (in order).
    void AppendValues(int series, const std::vector<double>& values);
    // Shows or hides a series (an index it does not have is ignored).
    void SetSeriesVisible(int series, bool visible);
    bool SeriesVisible(int series) const;
    // Moments marked by a thin line across the plot: a play position (0..1) and a colour,
    // drawn under the curves. Clear removes them too.
    struct Mark
    {
        float position = 0.0F;
        QColor colour;
    };
    void SetMarks(std::vector<Mark> marks);
    void Clear();
    int SeriesCount() const;

    // Client-size rectangles and a new cached image for a size (from resizeEvent, or any
    // thread for an image without a window).
    void LayOut(const QSize& size);
    // Draws background, grid, axis labels and every visible series into the cached image,
    // then asks for a repaint.
    void Redraw();

    void SetVerticalDivisor(double divisor);
    double VerticalDivisor() const;
    // The height the pixel values of a sample are computed from, and the room above the
    // middle line a value may take.
    double Height() const;
    double PlotHeight() const;
    QRect PlotRect() const;
    // The play position (0..1) the playhead line marks; below 0 hides it.
    void SetPlayhead(float position);
    // The column (x) of a play position on the plot.
    int ColumnOfPosition(float position) const;

    // A copy of the cached image (tests and benchmarks read pixels from it).
    QImage CachedImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void RequestRepaint();
    int ColumnOfPositionLocked(float position) const;

    mutable std::mutex mutex_;
    std::vector<Series> series_;
    std::vector<Mark> marks_;
    QImage image_;
    QRect client_;
    QRect labelRect_;
    QRect
        plotRect_; // left, top, right, bottom as the drawing uses them (right and bottom inclusive)
    double verticalDivisor_ = 3.0;
    double height_ = 0.0;
    double width_ = 0.0;
    float playhead_ = -1.0F;
};

} // namespace velorina
