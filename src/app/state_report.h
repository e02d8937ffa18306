#pragma once

namespace velorina {

class MainWindow;

// What the program shows, on standard output, for the end-to-end test and the benchmarks
// (VELORINA_REPORT_STATE=1): one "velorina-state ..." line whenever it changes (first paint
// with the window's X id; panes, recordings, current index, playing, surfaces; play requested,
// position, volume, speed, channel view; maximised, map docked or floating, list rows, the
// map's latitude and page marker, the G-sensor's X value; button rectangles; the modal window
// and the context menu in front). It changes nothing else.
void StartStateReport(MainWindow& window);

} // namespace velorina
