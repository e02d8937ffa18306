/*
 * Draws a still picture of a map without the web page: the route coloured by speed, an optional
 * marker, a scale bar and, when tiles were drawn, the tile attribution. DrawMapPicture drops fixes
 * that cannot be placed and takes the bounds of what must show in zoom-0 Web Mercator pixels. It
 * picks the largest zoom that fits, centres the bounds, and fetches the covering tiles through
 * FetchTiles, which blocks in a local event loop for up to the source's timeout. It then paints
 * tiles, route, marker, scale and attribution in that order, each over the last. The result
 * reports the zoom, the metres per pixel at the centre and how many tiles arrived.
 */
#include "telemetry/map_picture.h"

#include "evidence/track_export.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velorina {

namespace {

// At zoom z the world is 256 × 2^z pixels wide and high.
constexpr int kTileSize = 256;
constexpr int kMaxZoom = 17;   // as the pane's page fits a route
constexpr int kPlaceZoom = 16; // a place without a route: a street's scale
// In metres; the scale divides it by the world's width in pixels.
constexpr double kEarthCircumference = 40075016.686;
const QColor kBackground(0xEE, 0xEE, 0xEE);
const QColor kOutline(0x1C, 0x1B, 0x1D);
const QColor kMarkerFill(0xFF, 0xA5, 0x00);
const QColor kNoSpeed(0x4A, 0xA3, 0xFF);
const QString kAttribution = QStringLiteral("© OpenStreetMap contributors");

// A place in pixels of the whole world's Web Mercator picture at zoom.
QPointF WorldPixel(double latitude, double longitude, int zoom)
{
    const double world = kTileSize * std::ldexp(1.0, zoom);
    // Latitudes are clamped to the Web Mercator limit, where the world picture is square; at the
    // poles y would be infinite.
    const double lat = std::clamp(latitude, -85.05112878, 85.05112878) * std::numbers::pi / 180.0;
    const double x = (longitude + 180.0) / 360.0 * world;
    // At zoom 0 the point at latitude 0, longitude 0 lands at (128, 128), the middle of the single
    // tile.
    const double y =
        (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * world;
    return {x, y};
}

// The route's colour by speed, as the pane's page draws it: green when slow, through yellow, to
// red at 120 km/h and above.
QColor SpeedColour(double kmh)
{
    if (!std::isfinite(kmh)) {
        return kNoSpeed;
    }
    // The hue runs from 120° (green) at 0 km/h to 0° (red) at 120 km/h: 60 km/h gives t = 0.5, hue
    // 60°, yellow.
    const double t = std::clamp(kmh / 120.0, 0.0, 1.0);
    return QColor::fromHslF(static_cast<float>((120.0 * (1.0 - t)) / 360.0), 0.9F, 0.5F);
}

// The longest round length (1, 2 or 5 times a power of ten metres) under maxMetres.
double RoundLength(double maxMetres)
{
    // For example 730 m: power 100, d 7.3, length 500 m; 320 m gives d 3.2 and length 200 m.
    const double power = std::pow(10.0, std::floor(std::log10(maxMetres)));
    const double d = maxMetres / power;
    return power * (d >= 5.0 ? 5.0 : d >= 2.0 ? 2.0 : 1.0);
}

struct TileRequest
{
    int x = 0; // as drawn (may lie outside the world: the world repeats sideways)
    int y = 0;
    QImage image;
};

QString TileAddress(QString address, int zoom, int x, int y)
{
    const int count = 1 << zoom;
    // The column is wrapped into 0 to count − 1, so the picture can repeat the world sideways: at
    // zoom 2 (count 4), x = −1 fetches column 3. Rows are not wrapped; the caller keeps them in
    // range.
    const int wrapped = ((x % count) + count) % count;
    return address.replace(QStringLiteral("{s}"), QStringLiteral("a"))
        .replace(QStringLiteral("{r}"), QString())
        .replace(QStringLiteral("{z}"), QString::number(zoom))
        .replace(QStringLiteral("{x}"), QString::number(wrapped))
        .replace(QStringLiteral("{y}"), QString::number(y));
}

// Fetches the tiles at once; those that have not come within timeoutMs stay null.
void FetchTiles(std::vector<TileRequest>& tiles, int zoom, const MapPictureTiles& source)
{
    if (tiles.empty()) {
        return;
    }
    QEventLoop loop;
    // Counts down as replies finish; the last one quits the loop early.
    std::size_t pending = tiles.size();
    QNetworkAccessManager network;
    std::vector<QPointer<QNetworkReply>> replies;
    for (TileRequest& tile : tiles) {
        QNetworkRequest request(QUrl(TileAddress(source.urlTemplate, zoom, tile.x, tile.y)));
        // Tile servers ask applications to name themselves.
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QStringLiteral("VelorinaPlayer/") +
                              QCoreApplication::applicationVersion());
        request.setTransferTimeout(source.timeoutMs);
        QNetworkReply* reply = network.get(request);
        replies.emplace_back(reply);
        // The lambda holds tile by reference; the vector is not resized while the loop runs, so
        // the reference stays valid. A failed reply, or data that is no image, leaves the image
        // null.
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&tile, reply, &pending, &loop] {
            if (reply->error() == QNetworkReply::NoError) {
                tile.image.loadFromData(reply->readAll());
            }
            if (--pending == 0) {
                loop.quit();
            }
        });
    }
    // The loop ends by the timeout even if some replies never finish.
    QTimer::singleShot(source.timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // QPointer skips replies that are already deleted.
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (!reply.isNull()) {
            // Disconnecting before abort keeps abort's finished signal from running the lambda,
            // whose captured loop and counter go out of scope when this function returns.
            reply->disconnect();
            reply->abort();
        }
    }
}

void DrawScale(QPainter& p, const QSize& size, double metresPerPixel, double unit)
{
    // The bar is at most a fifth of the width: 800 px at 2 m/px allows 320 m, rounded to 200 m,
    // which is drawn 100 px long.
    const double length = RoundLength(metresPerPixel * size.width() / 5.0);
    const double width = length / metresPerPixel;
    const QString text = length >= 1000.0 ? QStringLiteral("%1 km").arg(length / 1000.0)
                                          : QStringLiteral("%1 m").arg(length);
    QFont font = p.font();
    // unit scales fonts and strokes: 1 up to 800 px of width, then width / 800.
    font.setPixelSize(static_cast<int>(std::lround(13 * unit)));
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double margin = 10 * unit;
    const QRectF box(margin, size.height() - margin - fm.height() - 6 * unit, width,
                     fm.height() + 4 * unit);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRect(box);
    p.setPen(QPen(kOutline, 2 * unit));
    p.setBrush(Qt::NoBrush);
    // The outline is open at the top, drawn down the left side, along the bottom and up the right
    // side.
    p.drawPolyline(QPolygonF{box.topLeft(), box.bottomLeft(), box.bottomRight(), box.topRight()});
    p.drawText(box.adjusted(4 * unit, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void DrawAttribution(QPainter& p, const QSize& size, double unit)
{
    QFont font = p.font();
    font.setPixelSize(static_cast<int>(std::lround(11 * unit)));
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double width = fm.horizontalAdvance(kAttribution) + 8 * unit;
    // Flush with the picture's bottom-right corner.
    const QRectF box(size.width() - width, size.height() - fm.height() - 4 * unit, width,
                     fm.height() + 4 * unit);
    p.fillRect(box, QColor(255, 255, 255, 200));
    p.setPen(kOutline);
    p.drawText(box, Qt::AlignCenter, kAttribution);
}

} // namespace

MapPicture DrawMapPicture(const std::vector<GPSInfo>& route, std::optional<MapPlace> place,
                          const QSize& size, const MapPictureTiles& tiles)
{
    MapPicture out;
    std::vector<GPSInfo> points;
    std::copy_if(route.begin(), route.end(), std::back_inserter(points), evidence::IsPlaceable);
    if (place) {
        GPSInfo fix;
        fix.latitude = place->latitude;
        fix.longitude = place->longitude;
        // The place passes the same test as the route's fixes; one that fails is dropped, not
        // drawn.
        if (!evidence::IsPlaceable(fix)) {
            place.reset();
        }
    }
    // Nothing to show, or no size: the default-made MapPicture is returned.
    if ((points.empty() && !place) || size.isEmpty()) {
        return out;
    }
    // What must be in view, at zoom 0.
    std::vector<QPointF> shown;
    shown.reserve(points.size() + 1);
    for (const GPSInfo& f : points) {
        shown.push_back(WorldPixel(f.latitude, f.longitude, 0));
    }
    if (place) {
        shown.push_back(WorldPixel(place->latitude, place->longitude, 0));
    }
    const auto [minX, maxX] =
        std::minmax_element(shown.begin(), shown.end(),
                            [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    const auto [minY, maxY] =
        std::minmax_element(shown.begin(), shown.end(),
                            [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    // A single point, or points all at one place, give bounds of zero size.
    const QRectF bounds(QPointF(minX->x(), minY->y()), QPointF(maxX->x(), maxY->y()));
    // The largest whole zoom at which the bounds fit with a margin (tiles are drawn unscaled).
    int zoom = kPlaceZoom;
    // Zero-size bounds keep street scale. Otherwise the zoom is the first, counting down from 17,
    // at which the bounds take at most 80% of each side; none fits, zoom 0. Bounds 0.01 px wide at
    // zoom 0 in a 400 px picture fit up to 320 px: zoom 14 gives 163.84 px, while zoom 15 would
    // give 327.68 px.
    if (bounds.width() > 0 || bounds.height() > 0) {
        zoom = 0;
        for (int z = kMaxZoom; z > 0; --z) {
            const double scale = std::ldexp(1.0, z);
            if (bounds.width() * scale <= size.width() * 0.8 &&
                bounds.height() * scale <= size.height() * 0.8) {
                zoom = z;
                break;
            }
        }
    }
    const double scale = std::ldexp(1.0, zoom);
    const QPointF centre = bounds.center() * scale;
    // The bounds' centre, scaled to the chosen zoom, lands in the middle of the picture.
    const QPointF topLeft = centre - QPointF(size.width() / 2.0, size.height() / 2.0);
    const auto toPicture = [&](double latitude, double longitude) {
        return WorldPixel(latitude, longitude, zoom) - topLeft;
    };

    out.image = QImage(size, QImage::Format_RGB32);
    out.image.fill(kBackground);
    out.zoom = zoom;
    // The inverse Mercator of the centre's row gives its latitude. The metres per pixel shrink
    // with its cosine: at the equator at zoom 0 they are about 156543.
    const double centreLatitude =
        std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * centre.y() / (kTileSize * scale)))) *
        180.0 / std::numbers::pi;
    out.metresPerPixel = kEarthCircumference * std::cos(centreLatitude * std::numbers::pi / 180.0) /
                         (kTileSize * scale);
    const double unit = std::max(1.0, size.width() / 800.0);

    QPainter p(&out.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (tiles.online && !tiles.urlTemplate.isEmpty()) {
        std::vector<TileRequest> wanted;
        const int count = 1 << zoom;
        // Columns are not clamped, because TileAddress wraps them; rows are clamped to the world,
        // which does not repeat vertically.
        const int firstX = static_cast<int>(std::floor(topLeft.x() / kTileSize));
        const int lastX = static_cast<int>(std::floor((topLeft.x() + size.width()) / kTileSize));
        const int firstY = std::max(0, static_cast<int>(std::floor(topLeft.y() / kTileSize)));
        const int lastY = std::min(
            count - 1, static_cast<int>(std::floor((topLeft.y() + size.height()) / kTileSize)));
        for (int y = firstY; y <= lastY; ++y) {
            for (int x = firstX; x <= lastX; ++x) {
                wanted.push_back({x, y, {}});
            }
        }
        FetchTiles(wanted, zoom, tiles);
        for (const TileRequest& t : wanted) {
            if (!t.image.isNull()) {
                // Unwrapped columns place a repeated world beside the original.
                p.drawImage(QRectF(t.x * kTileSize - topLeft.x(), t.y * kTileSize - topLeft.y(),
                                   kTileSize, kTileSize),
                            t.image);
                ++out.tilesDrawn;
            }
        }
    }

    // The route: a dark edge under the coloured line keeps it visible on any tile.
    if (points.size() > 1) {
        QPainterPath path(toPicture(points[0].latitude, points[0].longitude));
        for (std::size_t i = 1; i < points.size(); ++i) {
            path.lineTo(toPicture(points[i].latitude, points[i].longitude));
        }
        p.setPen(QPen(kOutline, 7 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The whole dark path is drawn first, so the coloured segments lie on top of it.
        p.drawPath(path);
        for (std::size_t i = 1; i < points.size(); ++i) {
            const GPSInfo& a = points[i - 1];
            const GPSInfo& b = points[i];
            // Each segment takes its end fix's speed when it has one, else its start fix's.
            p.setPen(QPen(SpeedColour(b.HasSpeed() ? b.speedKmh : a.speedKmh), 4 * unit,
                          Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(toPicture(a.latitude, a.longitude), toPicture(b.latitude, b.longitude));
        }
    }
    if (place) {
        p.setPen(QPen(kOutline, 2.5 * unit));
        p.setBrush(kMarkerFill);
        p.drawEllipse(toPicture(place->latitude, place->longitude), 9 * unit, 9 * unit);
    }
    p.setBrush(Qt::NoBrush);
    DrawScale(p, size, out.metresPerPixel, unit);
    // The attribution shows only when at least one tile was drawn.
    if (out.tilesDrawn > 0) {
        DrawAttribution(p, size, unit);
    }
    return out;
}

} // namespace velorina
