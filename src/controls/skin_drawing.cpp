/*
 * Image helpers for the skinned controls: keying a colour out of a pixmap, greying a coloured one,
 * drawing a part given in logical pixels, and choosing a caption colour from a pixmap's centre.
 * Each helper that rewrites pixels converts to 32-bit ARGB and edits the scan lines in place. It
 * then copies the source's device pixel ratio onto the result, so the result draws at the same
 * logical size.
 */
#include "controls/skin_drawing.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace velorina::skin {

namespace {

QPixmap KeyOutRgba(const QPixmap& picture, QRgb key)
{
    // Converted to non-premultiplied ARGB so that pixels compare directly with the key's straight
    // RGBA value.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Only an exact match, alpha included, is cleared; a pixel one step off the key stays.
            if (line[x] == key) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(picture.devicePixelRatio());
    return out;
}

} // namespace

QFont ControlFont(int pixelSize)
{
    QFont font;
    // The families are listed in order of preference; the second is used when the first is not
    // installed.
    font.setFamilies({QStringLiteral("Noto Sans CJK KR"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    return font;
}

QPixmap KeyOutTopLeft(const QPixmap& picture)
{
    if (picture.isNull()) {
        return picture;
    }
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    // The key is read after the same conversion, so it is in the same format as the pixels it is
    // compared with.
    return KeyOutRgba(picture, image.pixel(0, 0));
}

QPixmap KeyOut(const QPixmap& picture, const QColor& key)
{
    if (picture.isNull() || !key.isValid()) {
        return picture;
    }
    return KeyOutRgba(picture, key.rgba());
}

QPixmap DisabledLook(const QPixmap& picture)
{
    if (picture.isNull()) {
        return picture;
    }
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    bool coloured = false;
    for (int y = 0; y < image.height() && !coloured; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            const int spread =
                std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)});
            // A pixel counts as coloured when it is fairly opaque (alpha above 64) and its
            // channels differ by more than 48; for example, (200, 120, 40) spreads 160. One such
            // pixel is enough to grey the whole picture.
            if (qAlpha(c) > 64 && spread > 48) {
                coloured = true;
                break;
            }
        }
    }
    if (!coloured) {
        return picture;
    }
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            // Grey and alpha are both scaled to three fifths: an opaque white pixel becomes (153,
            // 153, 153) at alpha 153.
            const int grey = qGray(c) * 3 / 5;
            line[x] = qRgba(grey, grey, grey, qAlpha(c) * 3 / 5);
        }
    }
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(picture.devicePixelRatio());
    return out;
}

void DrawPart(QPainter& painter, const QRectF& target, const QPixmap& picture, const QRectF& source)
{
    if (picture.isNull() || target.isEmpty() || source.isEmpty()) {
        return;
    }
    const qreal ratio = picture.devicePixelRatio();
    // Source is given in logical pixels; at ratio 2, a source of (10, 0, 8, 8) reads device pixels
    // (20, 0, 16, 16).
    const QRectF device(source.x() * ratio, source.y() * ratio, source.width() * ratio,
                        source.height() * ratio);
    painter.drawPixmap(target, picture, device);
}

QColor CaptionColourOn(const QPixmap& picture)
{
    if (picture.isNull()) {
        return kText;
    }
    const QImage image = picture.toImage();
    const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
    // Only the single centre pixel is sampled: dark text when it is mostly opaque with grey above
    // 150, light text otherwise.
    return qAlpha(middle) > 128 && qGray(middle) > 150 ? kSelectedText : kText;
}

} // namespace velorina::skin
