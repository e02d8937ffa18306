#include "catalogue/recording.h"

#include <utility>

namespace velorina {

VideoFileInfo::VideoFileInfo(AutomationDate recordedAt, RecordingType type, QString filePath,
                             QString fileName)
    : recordedAt_(recordedAt), filePath_(std::move(filePath)), fileName_(std::move(fileName)),
      type_(type)
{
    // Parts that cannot be read print as -1, as the camera software does.
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
    const QDateTime dt = recordedAt_.ToDateTime();
    if (dt.isValid()) {
        year = dt.date().year();
        month = dt.date().month();
        day = dt.date().day();
        hour = dt.time().hour();
        minute = dt.time().minute();
        second = dt.time().second();
    }
    dateText_ = QString::asprintf("%d-%.2d-%.2d", year, month, day);
    timeText_ = QString::asprintf("%.2d:%.2d:%.2d", hour, minute, second);
}

} // namespace velorina
