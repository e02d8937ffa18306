#include "catalogue/recording.h"

#include <QFile>

#include <utility>

namespace velorina {

QString ChannelLetter(std::size_t channel)
{
    switch (channel) {
    case 0:
        return QStringLiteral("F");
    case 1:
        return QStringLiteral("R");
    default:
        return QStringLiteral("C%1").arg(channel + 1);
    }
}

QByteArray VideoFileInfo::ChannelNativePath(std::size_t channel) const
{
    if (channel == 0) {
        return nativePath_;
    }
    return channel < channels.size() ? channels[channel].path.Bytes() : QByteArray();
}

VideoFileInfo::VideoFileInfo(AutomationDate recordedAt, RecordingType type, QString filePath,
                             QString fileName, QByteArray nativePath)
    : recordedAt_(recordedAt), filePath_(std::move(filePath)), nativePath_(std::move(nativePath)),
      fileName_(std::move(fileName)), type_(type)
{
    if (nativePath_.isEmpty()) {
        nativePath_ = QFile::encodeName(filePath_);
    }
    // Parts that cannot be read print as -1, as the camera software does. The camera's clock
    // knows no daylight saving: the texts are the stamp's own numbers, never a local time
    // (which does not exist in the hour a clock change skips).
    int year = -1;
    int month = -1;
    int day = -1;
    int hour = -1;
    int minute = -1;
    int second = -1;
    if (const auto wall = recordedAt_.WallClock()) {
        year = wall->date.year();
        month = wall->date.month();
        day = wall->date.day();
        hour = wall->time.hour();
        minute = wall->time.minute();
        second = wall->time.second();
    }
    dateText_ = QString::asprintf("%d-%.2d-%.2d", year, month, day);
    timeText_ = QString::asprintf("%.2d:%.2d:%.2d", hour, minute, second);
}

} // namespace velorina
