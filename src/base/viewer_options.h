#pragma once

#include "base/atomic_file.h"

#include <QString>

namespace velorina {

// The viewer's own preferences, kept in option.ini in the user's config folder. A plain value:
// the main window, the settings dialog and the panes each work on their own copy.
struct ViewerOptions
{
    QString fileName = QStringLiteral("option.ini"); // for reference; not used for the path
    QString eventDirectory = QStringLiteral("MP4_EVENT");
    QString continuousDirectory = QStringLiteral("MP4_INFINITE");
    QString rootDirectory = QStringLiteral("CL_BLACKBOX");
    QString captureDirectory = QStringLiteral("CAM_CAPTURE"); // not stored
    QString reserved;                                         // not stored
    QString saveDirectory = DocumentsFolder();                // capture folder
    QString drivePath; // nothing sets it; written empty, never read
    int ch1Flip = 0;   // picture transform of channel 1, 0..5
    int ch2Flip = 5;   // picture transform of channel 2, 0..5
    bool useLog = false;
    int playValue = 5; // forward/rewind step in seconds, 1..10
    int logLevel = 3;
    int logType = 3;
    // The viewer's own additions, in a section of their own ([VIEWER]): the change of
    // acceleration in g that marks an event (0.05..8; see kDefaultEventThresholdG), the list
    // grouped by trip, and the speed curve in the G-sensor pane.
    double eventThresholdG = kDefaultEventThresholdG;
    bool groupByTrip = false;
    bool showSpeedCurve = false;
    static constexpr double kDefaultEventThresholdG = 0.45;
    static constexpr double kMinEventThresholdG = 0.05;
    static constexpr double kMaxEventThresholdG = 8.0;

    ViewerOptions Copy() const { return *this; }
    bool operator==(const ViewerOptions&) const = default;

    // The user's Documents folder.
    static QString DocumentsFolder();
    // option.ini in the per-user config folder (XDG_CONFIG_HOME/<application name>); in the
    // working directory the program started in when the system names no config folder.
    static QString DefaultPath();

    // Reads the options; a missing file is created with the defaults. Unreadable values fall
    // back to defaults, see the implementation.
    static ViewerOptions Load();
    static ViewerOptions Load(const QString& path);
    // Writes every key, keeping the other lines of the file byte for byte, by replacing the
    // file with a complete new one (a failure leaves the old file). False when the file was
    // not written, also when the old file could not be read whole (over 1 MiB, unreadable,
    // not a regular file): rewriting it would lose what was not read. The reason says why.
    static FileWriteResult Save(const ViewerOptions& options);
    static FileWriteResult Save(const ViewerOptions& options, const QString& path);
};

} // namespace velorina
