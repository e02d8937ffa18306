#pragma once

#include "base/native_path.h"
#include "evidence/track_formats.h"

#include <QStringList>
#include <QTextStream>

#include <atomic>
#include <optional>

namespace velorina::inspect {

// Each command prints its JSON (or other output) to out, one-line errors to err, and returns
// the process exit code: 0, or 1 when some argument could not be read (the output of the
// others is still printed).
int Scan(const QStringList& paths, QTextStream& out, QTextStream& err);
int Info(const QStringList& files, QTextStream& out, QTextStream& err);
// The camera's clock has no zone. Track times come from the fixes' own UTC time where the
// layout records it (RMC sentences); otherwise the camera clock is read in the system's zone,
// or at this offset from UTC when it is set (--camera-utc-offset).
void SetCameraUtcOffset(std::optional<int> seconds);
// "+09:00", "-05:30", "+9", "Z": seconds east of UTC; nothing when the text is none of these.
std::optional<int> ParseUtcOffset(const QString& text);
// The drive's data of the whole recording in one of the track formats.
int Track(const evidence::TrackFormat& format, const QString& file, QTextStream& out,
          QTextStream& err);
int At(const QString& file, const QString& position, QTextStream& out, QTextStream& err);
// Writes the range FROM..TO (seconds from the recording's start; it may run into the
// recordings before and after that follow in time) into outDir: each channel copied without
// re-encoding, optionally both side by side, the GPX track and the G-sensor CSV.
int Clip(const QString& file, const QString& from, const QString& to, const QString& outDir,
         bool sideBySide, QTextStream& out, QTextStream& err);
// Both channels' pictures at seconds into the recording as PNG, and the moment's JSON beside
// them, into outDir (the current folder when empty).
int Snapshot(const QString& file, const QString& position, const QString& outDir, QTextStream& out,
             QTextStream& err);
// Set by SIGINT/SIGTERM: a clip being written stops and leaves nothing behind.
std::atomic_bool& CancelFlag();
// Rebuilds a playable recording from one the camera never finished, beside it or in outDir.
int Recover(const QString& file, const QString& outDir, QTextStream& out, QTextStream& err);

// The text with its control characters escaped ("\n" as "\\n", others as "\\xNN"), so one
// error stays one line whatever a file name holds.
QString Printable(const QString& text);

// Keeps the command line's own bytes: a path argument that is not valid in the locale's
// encoding is opened by them (its QString form has lost them).
void SetRawArguments(int argc, char** argv);
QByteArray NativePathOf(const QString& argument);

// Splits opened paths into folders and files as the open command does: a directory, or a
// path without any "." that is not an existing file, is a folder.
void SortOpenedPaths(const NativePaths& paths, NativePaths& folders, NativePaths& files);

} // namespace velorina::inspect
