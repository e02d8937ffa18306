#pragma once

#include <QColor>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

namespace velorina {

// A picture control: shows its bitmap at (0, 0) in its own size, with the pixels of the
// transparent colour left out. Optional slot captions are drawn over the picture (a legend's
// words, in the user's language): the width is cut into as many equal slots as there are
// texts, and each text starts textOffset pixels into its slot.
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
    QColor TransparentColor() const { return transparent_; }
    void SetSlotCaptions(const QStringList& texts, int textOffset);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    QPixmap shown_; // picture_ with the transparent colour keyed out
    QColor transparent_;
    QStringList captions_;
    int captionOffset_ = 0;
};

} // namespace velorina
