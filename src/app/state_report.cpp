/*
 * Reports the main window's state on standard output for a watching process: one line when the
 * window first paints, then a line every 100 ms that is printed only when it differs from the
 * previous one. Each line lists panes, playback, slider marks, the map and the widgets in front,
 * with "-" for anything absent. The map page is asked through JavaScript; its answers arrive later
 * and are stored in shared strings, so they appear in a later line. The strings live in shared
 * pointers captured by the timer's lambda, which the window owns.
 */
#include "app/state_report.h"

#include "app/main_window.h"
#include "bus/message_bus.h"
#include "bus/playback_session.h"
#include "controls/bitmap_slider.h"
#include "controls/control_ids.h"
#include "controls/enhanced_slider.h"
#include "list/video_list_control.h"
#include "playback/channel_view.h"
#include "playback/player_pane.h"
#include "telemetry/gsensor_pane.h"
#include "telemetry/map_control.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace velorina {

namespace {

// Flushed at once so a reader on a pipe sees each line as soon as it is printed.
void PrintLine(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stdout, "%s\n", bytes.constData());
    std::fflush(stdout);
}

} // namespace

void StartStateReport(MainWindow& window)
{
    // The window is the connection's context, so the lambda is disconnected when the window is
    // destroyed and the captured reference is never used after that.
    QObject::connect(&window, &MainWindow::firstPainted, &window, [&window] {
        PrintLine(QStringLiteral("velorina-state shown window=%1")
                      .arg(static_cast<qulonglong>(window.winId())));
    });
    // A child of the window, so it stops and is deleted with the window.
    auto* timer = new QTimer(&window);
    // Shared pointers keep the state across ticks, because the lambda holds only copies of the
    // pointers.
    auto last = std::make_shared<QString>();
    auto marker = std::make_shared<QString>(QStringLiteral("-"));
    auto pageState = std::make_shared<QString>(QStringLiteral("route=- trip=- offline=-"));
    QObject::connect(timer, &QTimer::timeout, &window, [&window, last, marker, pageState] {
        // Global top-left and size: a widget at screen point (100, 50) of size 640x360 gives
        // "100,50,640,360"; a null widget gives "-".
        const auto rectOf = [](const QWidget* w) {
            if (w == nullptr) {
                return QStringLiteral("-");
            }
            const QPoint at = w->mapToGlobal(QPoint(0, 0));
            return QStringLiteral("%1,%2,%3,%4")
                .arg(at.x())
                .arg(at.y())
                .arg(w->width())
                .arg(w->height());
        };
        const PlayerPane* player = window.Player();
        const MapPane* map = window.Map();
        const GSensorPane* graph = window.GSensor();
        const QWidget* modal = QApplication::activeModalWidget();
        const QMenu* menu = window.ContextMenu();
        // View(0) and View(1) are the first and second picture surfaces; without a player both
        // read "-" and playing reads 0.
        QString line =
            QStringLiteral(
                "velorina-state panes=%1 recordings=%2 current=%3 playing=%4 first=%5 second=%6")
                .arg(window.PanesCreated() ? 1 : 0)
                .arg(window.Bus().RecordingCount())
                .arg(window.Bus().CurrentIndex())
                .arg(player != nullptr && player->View(0)->IsShowingVideo() ? 1 : 0)
                .arg(rectOf(player != nullptr ? player->View(0)->Surface() : nullptr))
                .arg(rectOf(player != nullptr ? player->View(1)->Surface() : nullptr));
        if (player != nullptr) {
            line += QStringLiteral(
                        " play=%1 position=%2 volume=%3 speed=%4 view=%5 all=%6 playbutton=%7")
                        .arg(window.Engine().PlayRequested() ? 1 : 0)
                        // The picture on screen, a frame step or a seek while paused included.
                        .arg(std::max(0.0F, window.Engine().Place().value_or(
                                                window.Engine().ReportedPosition())),
                             0, 'f', 2)
                        .arg(player->VolumeControl()->GetPos())
                        .arg(player->SpeedSlider()->GetPos())
                        .arg(player->ChannelView())
                        .arg(rectOf(player->Control(ids::player_pane::kAllChannels)))
                        .arg(rectOf(player->Control(ids::player_pane::kPlay)));
            // The event marks on the position slider: where (0..1) and the tool tip's peak.
            QStringList events;
            const CMySliderControl* slider = player->PositionSlider();
            // A mark at 250 on a range of 1000 gives "0.250"; max(1, ...) keeps a zero range from
            // dividing by zero, and the second-to-last word of the tool tip follows the slash.
            for (const SliderMark& mark : slider->Marks()) {
                events << QStringLiteral("%1/%2")
                              .arg(static_cast<double>(mark.value) /
                                       std::max(1, slider->GetRangeMax()),
                                   0, 'f', 3)
                              .arg(mark.toolTip.section(u' ', -2, -2));
            }
            line += QStringLiteral(" events=%1")
                        .arg(events.isEmpty() ? QStringLiteral("-") : events.join(u','));
        }
        // Spaces are removed from the latitude and g texts so each field stays one word in the
        // line.
        line += QStringLiteral(" maximised=%1 map=%2 list=%3 lat=%4 g=%5")
                    .arg(window.VideoMaximised() ? 1 : 0)
                    .arg(map == nullptr ? QStringLiteral("-")
                                        : (map->IsFloating() ? QStringLiteral("floating")
                                                             : QStringLiteral("docked")))
                    .arg(window.List() != nullptr ? window.List()->RecordCount() : 0)
                    .arg(map != nullptr ? map->LatitudeText().remove(u' ') : QString())
                    .arg(graph != nullptr ? graph->ValueLabel(0)->text().remove(u' ') : QString());
        // The map page's own view: where the page shows, and where its marker stands, read
        // back from the page (asynchronously: the answer shows in a later line).
        const QWidget* mapView =
            map != nullptr && map->Browser() != nullptr && map->Browser()->isVisible()
                ? map->Browser()
                : nullptr;
        // Also the route's points, the trip's, and whether the offline note shows.
        line +=
            QStringLiteral(" mapview=%1 marker=%2 %3").arg(rectOf(mapView), *marker, *pageState);
        // Asked only while the page is visible and loaded; until the first answer the marker reads
        // "-".
        if (mapView != nullptr && map->PageLoaded()) {
            map->Browser()->page()->runJavaScript(
                QStringLiteral("(function(){var m = window.velorinaMap && velorinaMap.marker();"
                               " return m ? m[0].toFixed(6) + ',' + m[1].toFixed(6) : '-';})()"),
                [marker](const QVariant& answer) { *marker = answer.toString(); });
            map->Browser()->page()->runJavaScript(
                QStringLiteral("(function(){var v = window.velorinaMap; if (!v) return '';"
                               " return 'route=' + v.route().length + ' trip=' + v.tripRoute() +"
                               " ' offline=' + (v.offlineNote() ? 1 : 0) + ' scale=' +"
                               " v.scale() + ' tiles=' + v.tilesLoaded();})()"),
                [pageState](const QVariant& answer) {
                    // An empty answer means the page has no map object yet, so the previous state
                    // stays.
                    if (!answer.toString().isEmpty()) {
                        *pageState = answer.toString();
                    }
                });
        }
        // Found by object name; a widget missing under that name reads "-".
        line += QStringLiteral(" settings=%1 about=%2 close=%3")
                    .arg(rectOf(window.findChild<QWidget*>(QStringLiteral("settings"))))
                    .arg(rectOf(window.findChild<QWidget*>(QStringLiteral("about"))))
                    .arg(rectOf(window.findChild<QWidget*>(QStringLiteral("close"))));
        // Last: the box or menu in front, its window and place, and the menu's first line.
        line += QStringLiteral(" modal=%1")
                    .arg(modal == nullptr
                             ? QStringLiteral("-")
                             : QStringLiteral("%1:%2:%3")
                                   .arg(QString::fromLatin1(modal->metaObject()->className()))
                                   .arg(static_cast<qulonglong>(modal->winId()))
                                   .arg(rectOf(modal)));
        line += QStringLiteral(" menu=%1")
                    .arg(menu == nullptr || !menu->isVisible()
                             ? QStringLiteral("-")
                             : menu->actions().value(0)->text().replace(u' ', u'_'));
        // Unchanged state prints nothing, so the output holds only changes.
        if (line != *last) {
            *last = line;
            PrintLine(line);
        }
    });
    // Every 100 ms, on the window's thread.
    timer->start(100);
}

} // namespace velorina
