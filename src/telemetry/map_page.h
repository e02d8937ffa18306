#pragma once

// The map page the map pane shows, and the texts the pane sends to it. QtCore only.

#include "catalogue/recording.h"

#include <QString>
#include <QUrl>

#include <vector>

namespace velorina {

// OpenStreetMap's standard tiles, shown when nothing else is configured.
inline constexpr const char* kDefaultTileUrl = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
// Environment variables: the tile address template, and the address the connectivity probe
// connects to ("host:port").
inline constexpr const char* kTileUrlVariable = "VELORINA_TILE_URL";
inline constexpr const char* kProbeVariable = "VELORINA_MAP_PROBE";

// The page file: "map/map.htm" beside the program, else in the installed data folder
// (<prefix>/share/velorina beside <prefix>/bin), else in the XDG data dirs ("<app>/map/map.htm").
// Never the working directory. Empty when not found.
QString FindMapPage();

// The tile address template: VELORINA_TILE_URL when set, else OpenStreetMap's.
QString MapTileUrl();

struct ProbeAddress
{
    QString host;
    quint16 port = 0;
    bool IsValid() const { return !host.isEmpty() && port != 0; }
};

// Where the connectivity probe connects: VELORINA_MAP_PROBE ("host:port") when set, else the
// tile server's host on its scheme's port.
ProbeAddress MapProbeAddress(const QString& tileUrl);
// "host:port" (IPv6 hosts in brackets), or the host and port of an http(s) address.
ProbeAddress ParseProbeAddress(const QString& text);

// The page's address with the tile template in its query.
QUrl MapPageUrl(const QString& pagePath, const QString& tileUrl);

// Whether the map page may load url: its own files (file: URLs inside the page file's folder)
// and the tile server's (the tile template's scheme, host and port; "{s}" in the host stands
// for one label, as Leaflet fills it). Everything else, other local files and other hosts
// alike, is refused, so nothing the page runs can read the disk or send anything elsewhere.
bool MapPageMayRequest(const QUrl& url, const QString& pagePath, const QString& tileUrl);

// The script calls, numbers written with a '.' whatever the locale.
QString PositionChangeScript(double latitude, double longitude);
QString RouteScript(const std::vector<GPSInfo>& fixes);
// Whether the tile server can be reached; the note the page shows while it cannot.
QString TilesOnlineScript(bool online, const QString& note);
// The whole trip's route (the fixes of all its recordings); fit: the view takes the trip in.
QString TripRouteScript(const std::vector<GPSInfo>& fixes, bool fit);

} // namespace velorina
