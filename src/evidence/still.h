#pragma once

#include "catalogue/recording.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorina::evidence {

// A decoded picture as a PNG file's bytes.
struct StillPicture
{
    QByteArray png;
    int width = 0;
    int height = 0;
    double seconds = 0.0;        // the picture's own time: the last one at or before the asked time
    double streamSeconds = -1.0; // the picture stream's length; negative when it does not say
};

using PngTexts = QList<QPair<QByteArray, QByteArray>>; // keyword, Latin-1 text

// The picture a player shows at seconds into the file's picture stream (the last picture
// that starts at or before that time, not the nearest key picture), at the stream's size,
// as PNG with texts (tEXt chunks); past the stream's end its last picture. Nothing, with the
// reason in error, when it cannot be read or seconds is negative.
std::optional<StillPicture> PictureAt(const QByteArray& path, double seconds, const PngTexts& texts,
                                      QString& error);

// What the recording holds at seconds: file names, position, camera time, GPS fix, speed and
// G-sensor sample (the fix the map shows at that play position and the reading the camera
// took in the same second).
QJsonObject MomentOf(const VideoFileInfo& record, double seconds);

// Writes both channels' pictures at seconds and the moment's JSON beside them into folder
// (made when missing): <stamp>_F+00m08.600s.png, ..._R+....png and <stamp>_+00m08.600s.json.
// A time before 0 or past the end of the first channel's picture stream is refused. The files
// appear together or not at all, and never replace a file: when a name is taken,
// all three get the first free number ("... (2).png"). The written paths go to written.
bool WriteStills(const VideoFileInfo& record, double seconds, const QString& folder,
                 QStringList& written, QString& error);

} // namespace velorina::evidence
