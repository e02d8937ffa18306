#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QStringList>
#include <QWidget>

namespace velorina {

// A picture control: shows its bitmap at (0, 0) in its own size, with the pixels of the
// transparent colour left out. Optional captions are drawn over the picture (a legend's words,
// in the user's language), each in its own area.
class CPicture : public QWidget
{
    Q_OBJECT

public:
    explicit CPicture(QWidget* parent = nullptr);

    // The bitmap by number of the resource library; false when it is missing.
    bool SetBitmap(int number);
    void SetPicture(const QPixmap& picture);
    QPixmap Picture() const { return picture_; }
    // The colour left out when drawing; an invalid colour (the default) leaves nothing out.
    void SetTransparentColor(const QColor& colour);
    // Captions drawn left-aligned and vertically centred in the given areas, in the control's
    // font; a text too long for its area is shortened with an ellipsis.
    void SetCaptions(const QList<QRect>& areas, const QStringList& texts);

    // The card-allocation legend (bitmap 278) with its five words (normal, event, motion,
    // camcorder, other) beside its colour swatches.
    void ShowAllocationLegend(const QStringList& words);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    QPixmap shown_; // picture_ with the transparent colour keyed out
    QColor transparent_;
    QList<QRect> captionAreas_;
    QStringList captions_;
};

} // namespace velorina
