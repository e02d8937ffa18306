#pragma once

// The map of a moment as a still picture, for a printed page: the route, the marker and a
// scale on a plain background, with the tile server's tiles under them when it can be reached.
// None of the pane's controls (zoom buttons, the "offline" note) are in it. Drawn with QPainter
// on any thread; the tiles are fetched on the calling thread.

#include "catalogue/recording.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace velorina {

struct MapPlace
{
    double latitude = 0.0;
    double longitude = 0.0;
};

struct MapPictureTiles
{
    QString urlTemplate; // "{z}/{x}/{y}" template (MapTileUrl); empty: no tiles
    bool online = false; // the tile server answered the pane's probe
    int timeoutMs = 8000;
};

struct MapPicture
{
    QImage image;
    int zoom = 0;
    int tilesDrawn = 0;
    double metresPerPixel = 0.0; // at the picture's centre
};

// The route (coloured by speed where the fixes have one) and the marker at place, fitted into
// a picture of size (the marker alone: a street's scale), with a scale bar at the bottom left
// and, when tiles were drawn, their attribution at the bottom right. A null image when there
// is neither a route nor a place to show.
MapPicture DrawMapPicture(const std::vector<GPSInfo>& route, std::optional<MapPlace> place,
                          const QSize& size, const MapPictureTiles& tiles);

} // namespace velorina
