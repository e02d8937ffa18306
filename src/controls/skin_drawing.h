#pragma once

// Small drawing pieces shared by the skinned controls.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace velorina::skin {

// Colours of the dark theme.
inline const QColor kPaneBackground{51, 51, 51};
inline const QColor kDarkBackground{39, 38, 40};
inline const QColor kText{200, 200, 200};
inline const QColor kSelectedText{20, 20, 20};
inline const QColor kAccent{255, 165, 0};
inline const QColor kCurrentRow{49, 106, 197};
inline const QColor kEvenRow{80, 80, 80};
inline const QColor kOddRow{60, 60, 60};
inline const QColor kDisabledText{110, 110, 110};

// The type of the controls' texts: Noto Sans CJK, which has both the Latin and the Hangul
// letters and is narrow enough for the list's columns; pixelSize is the letters' em.
QFont ControlFont(int pixelSize);

// The picture with every pixel of the colour of its top-left pixel made transparent (the
// "mask" of a transparent bitmap).
QPixmap KeyOutTopLeft(const QPixmap& picture);
// The picture with every pixel of colour key made transparent; unchanged when key is invalid.
QPixmap KeyOut(const QPixmap& picture, const QColor& key);

// How a picture meant for an enabled control looks on a disabled one: pictures drawn for the
// disabled state are grey already and stay as they are; a coloured one is turned grey and
// faded.
QPixmap DisabledLook(const QPixmap& picture);

// Draws the part source (in the picture's own, device-independent pixels) of picture into
// target, stretched.
void DrawPart(QPainter& painter, const QRectF& target, const QPixmap& picture,
              const QRectF& source);

// A text colour that reads well on the middle of picture: dark on light pictures (the orange
// of a checked button), light otherwise.
QColor CaptionColourOn(const QPixmap& picture);

} // namespace velorina::skin
