#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

namespace velorina::names {

// Splits text at separator and drops the empty pieces, as every rule of the camera's file
// names does.
QList<QStringView> SplitNonEmpty(QStringView text, QChar separator);

// The part of a path after its last separator; both '/' and '\' separate.
QStringView FileNameOf(QStringView path);
// The path up to (not including) its last separator; empty when there is none.
QStringView FolderOf(QStringView path);

// folder + "/" + name, without a second "/" when the folder ends in one (the root "/").
QByteArray JoinPath(const QByteArray& folder, const QByteArray& name);

// True when the file name's second underscore piece contains the channel letter:
// 'F' for the front (first) channel, 'R' for the rear one.
bool HasChannelLetter(QStringView fileName, QChar letter);

// True when the path names a front-channel recording: an "mp4" ending and the 'F' letter.
// Only those are recordings of their own; a rear file is found as its front file's partner.
bool IsFrontRecordingName(QStringView path);

// A recording rebuilt from a file the camera never finished is named after it with this
// before the ending: "..._F_01.mp4" becomes "..._F_01_recovered.mp4".
inline constexpr char16_t kRecoveredSuffix[] = u"_recovered";

// True when the path names a recovered recording (kRecoveredSuffix before "mp4").
bool IsRecoveredName(QStringView path);
// The recovered recording's file name for a cut file's name (bytes, so that names the locale
// cannot decode keep theirs).
QByteArray RecoveredFileName(const QByteArray& fileName);

// True when the path ends in exactly "mp4"; the test is case-sensitive, so "a.MP4" fails.
bool HasMp4Ending(QStringView path);

// The number formed by the leading decimal digits of text (0 when there are none); very
// long digit runs saturate instead of overflowing.
qint64 LeadingNumber(QStringView text);

} // namespace velorina::names
