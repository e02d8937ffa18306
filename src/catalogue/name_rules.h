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

// True when the path ends in exactly "mp4"; the test is case-sensitive, so "a.MP4" fails.
bool HasMp4Ending(QStringView path);

// The number formed by the leading decimal digits of text (0 when there are none); very
// long digit runs saturate instead of overflowing.
qint64 LeadingNumber(QStringView text);

} // namespace velorina::names
