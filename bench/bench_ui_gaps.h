#pragma once

// How long the user-interface thread goes without serving a 5 ms timer: what the benchmarks
// of a drop print beside the time to a picture.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace velorina::bench {

struct Gaps
{
    double longestMs = 0; // the longest gap between ticks
    double elapsedMs = 0; // how long the watch ran
};

// Serves events until until() (checked every turn; its own time is no gap: it may grab the
// screen) or limitMs, timing the gaps between ticks of a 5 ms timer meanwhile.
inline Gaps WatchUiGaps(const std::function<bool()>& until, int limitMs)
{
    Gaps g;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        g.longestMs = std::max(g.longestMs, static_cast<double>(now - last) / 1e6);
        last = now;
    });
    tick.start(5);
    while (clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const bool done = until();
        last = clock.nsecsElapsed();
        if (done) {
            break;
        }
    }
    g.elapsedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return g;
}

} // namespace velorina::bench
