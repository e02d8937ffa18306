#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace velorina {

// A bitmap button with four pictures: normal, selected (held down), focus and disabled. The
// caption, if any, is drawn centred over the picture in the user's language, dark on light
// pictures and light on dark ones, so that pictures carry no words.
class CMyBitmapButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CMyBitmapButton(QWidget* parent = nullptr);

    // Bitmaps by number of the resource library; 0 leaves that picture out. False when the
    // normal bitmap, or a requested disabled one, cannot be loaded.
    bool LoadBitmaps(int normal, int selected = 0, int focus = 0, int disabled = 0);
    // Resizes the button to its normal bitmap.
    void SizeToContent();

    // The picture the button shows in its current state (null when it has none).
    QPixmap CurrentPicture() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap normal_;
    QPixmap selected_;
    QPixmap focus_;
    QPixmap disabled_;
};

} // namespace velorina
