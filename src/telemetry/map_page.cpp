/*
 * Locates the map page file and the tile address, derives the host and port the connectivity probe
 * dials, builds the page's address, decides which addresses the page may load, and writes the
 * JavaScript calls the pane runs in the page. The tile template flows from MapTileUrl into
 * MapPageUrl, MapProbeAddress and MapPageMayRequest, so all three agree on one server. Every
 * number in a script goes through Number, so the text never depends on the locale.
 */
#include "telemetry/map_page.h"

#include "base/data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUrlQuery>

#include <cmath>

namespace velorina {

namespace {

// QString::number ignores the locale, so the point is always '.': 48.1 gives "48.1000000". NaN or
// an infinity becomes JavaScript null rather than an invalid literal.
QString Number(double value)
{
    return std::isfinite(value) ? QString::number(value, 'f', 7) : QStringLiteral("null");
}

template <typename Fix> QString SpeedOf(const Fix& fix)
{
    // The requires-expression lets one template serve fix types with or without a speedKmh member;
    // without one the speed is null.
    if constexpr (requires { fix.speedKmh; }) {
        return Number(fix.speedKmh);
    } else {
        return QStringLiteral("null");
    }
}

} // namespace

QString FindMapPage()
{
    const QString relative = QStringLiteral("map/map.htm");
    // The places are tried in order, each only if it is a regular file, and the first hit wins.
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).filePath(relative);
    if (QFileInfo(besideProgram).isFile()) {
        return besideProgram;
    }
    if (const QString data = InstalledDataFolder(); !data.isEmpty()) {
        const QString installedBeside = QDir(data).filePath(relative);
        if (QFileInfo(installedBeside).isFile()) {
            return installedBeside;
        }
    }
    const QString installed = QStandardPaths::locate(QStandardPaths::AppDataLocation, relative);
    // A relative result is refused, so a page found through the working directory is never used.
    if (!installed.isEmpty() && QFileInfo(installed).isAbsolute()) {
        return installed;
    }
    return {};
}

QString MapTileUrl()
{
    // A value of only whitespace counts as unset.
    const QString configured = qEnvironmentVariable(kTileUrlVariable).trimmed();
    return configured.isEmpty() ? QString::fromLatin1(kDefaultTileUrl) : configured;
}

ProbeAddress ParseProbeAddress(const QString& text)
{
    const QString t = text.trimmed();
    if (t.contains(QStringLiteral("://"))) {
        const QUrl url(t);
        const int defaultPort = url.scheme() == QStringLiteral("http") ? 80 : 443;
        return {url.host(), static_cast<quint16>(url.port(defaultPort))};
    }
    // The last colon splits host from port, so "[::1]:8080" gives host "[::1]", then "::1" once
    // the brackets go, and port 8080. No colon, or an empty host, yields an invalid address (port
    // 0).
    const qsizetype colon = t.lastIndexOf(u':');
    if (colon <= 0) {
        return {};
    }
    QString host = t.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        host = host.mid(1, host.size() - 2);
    }
    bool ok = false;
    const uint port = t.mid(colon + 1).toUInt(&ok);
    // Only 1 to 65535 is accepted; "host:0" and "host:abc" are invalid.
    if (!ok || port == 0 || port > 65535) {
        return {};
    }
    return {host, static_cast<quint16>(port)};
}

ProbeAddress MapProbeAddress(const QString& tileUrl)
{
    const QString configured = qEnvironmentVariable(kProbeVariable);
    if (!configured.trimmed().isEmpty()) {
        return ParseProbeAddress(configured);
    }
    // The template's braces are no valid host characters; only the host part matters here.
    QString address = tileUrl;
    address.replace(QStringLiteral("{s}"), QStringLiteral("a"));
    return ParseProbeAddress(address);
}

QUrl MapPageUrl(const QString& pagePath, const QString& tileUrl)
{
    QUrl url = QUrl::fromLocalFile(pagePath);
    QUrlQuery query;
    // The whole template is percent-encoded, so its slashes, colon and braces travel as the single
    // "tiles" value.
    query.addQueryItem(QStringLiteral("tiles"),
                       QString::fromLatin1(QUrl::toPercentEncoding(tileUrl)));
    url.setQuery(query);
    return url;
}

bool MapPageMayRequest(const QUrl& url, const QString& pagePath, const QString& tileUrl)
{
    if (url.isLocalFile()) {
        const QString folder = QDir::cleanPath(QFileInfo(pagePath).absolutePath());
        const QString file = QDir::cleanPath(url.toLocalFile());
        // cleanPath resolves "..", so "map/../other" is refused. The added '/' refuses a sibling
        // folder that shares the prefix, such as "map2". An empty pagePath refuses every local
        // file.
        return !pagePath.isEmpty() && file.startsWith(folder + u'/');
    }
    // The template's braces are no valid host characters: a label that is one stands in for
    // "{s}" while the address is parsed.
    const QString subdomain = QStringLiteral("velorina-subdomain");
    QString address = tileUrl;
    address.replace(QStringLiteral("{s}"), subdomain);
    const QUrl tiles(address);
    const QString scheme = tiles.scheme().toLower();
    // A template that is not itself a valid http(s) address with a host refuses every remote
    // request.
    if (!tiles.isValid() || tiles.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return false;
    }
    const int defaultPort = scheme == QLatin1String("http") ? 80 : 443;
    if (url.scheme().toLower() != scheme || url.port(defaultPort) != tiles.port(defaultPort)) {
        return false;
    }
    const QStringList wanted = tiles.host().split(u'.');
    const QStringList labels = url.host().split(u'.');
    // Hosts must have the same number of labels: template "{s}.tile.example.org" accepts
    // "b.tile.example.org" but refuses "tile.example.org" and "x.b.tile.example.org".
    if (labels.size() != wanted.size()) {
        return false;
    }
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const bool any = wanted[i] == subdomain && !labels[i].isEmpty();
        if (!any && labels[i].compare(wanted[i], Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    return true;
}

QString PositionChangeScript(double latitude, double longitude)
{
    if (!GPSInfo{latitude, longitude}.HasPosition()) {
        return QStringLiteral("positionChange(null, null);");
    }
    return QStringLiteral("positionChange(%1, %2);").arg(Number(latitude), Number(longitude));
}

QString RouteScript(const std::vector<GPSInfo>& fixes)
{
    QString points;
    points.reserve(static_cast<qsizetype>(fixes.size()) * 36);
    for (const GPSInfo& fix : fixes) {
        // No position, or one off the globe: the page would try to fit the world around it.
        if (!fix.HasPosition()) {
            continue;
        }
        if (!points.isEmpty()) {
            points += u',';
        }
        points += QStringLiteral("[%1,%2,%3]")
                      .arg(Number(fix.latitude), Number(fix.longitude), SpeedOf(fix));
    }
    // Fixes without a position are skipped; when none remain the call is "setRoute([]);".
    return QStringLiteral("setRoute([%1]);").arg(points);
}

QString TilesOnlineScript(bool online, const QString& note)
{
    // A JSON string is a JavaScript string: the note arrives as text whatever it holds.
    const QByteArray quoted = QJsonDocument(QJsonArray{note}).toJson(QJsonDocument::Compact);
    // The note is wrapped in a one-element JSON array, and mid(1, size - 2) strips the brackets: a
    // note such as hi becomes ["hi"], then "hi" with its quotes.
    return QStringLiteral("setTilesOnline(%1, %2);")
        .arg(online ? QStringLiteral("true") : QStringLiteral("false"),
             QString::fromUtf8(quoted.mid(1, quoted.size() - 2)));
}

QString TripRouteScript(const std::vector<GPSInfo>& fixes, bool fit)
{
    QString points;
    points.reserve(static_cast<qsizetype>(fixes.size()) * 26);
    for (const GPSInfo& fix : fixes) {
        if (!fix.HasPosition()) {
            continue;
        }
        if (!points.isEmpty()) {
            points += u',';
        }
        points += QStringLiteral("[%1,%2]").arg(Number(fix.latitude), Number(fix.longitude));
    }
    // Unlike RouteScript, each point carries only latitude and longitude.
    return QStringLiteral("setTripRoute([%1], %2);")
        .arg(points, fit ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace velorina
