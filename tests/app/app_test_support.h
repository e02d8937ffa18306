#pragma once

// Waiting with a bound, and a clean set of per-user folders for the program's tests.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace app_testing {

// Serves events until done() holds; false after limitMs.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Points the config, state and runtime folders at a scratch folder for the whole run.
inline QString UseScratchUserFolders()
{
    static QTemporaryDir dir;
    const QByteArray root = dir.path().toLocal8Bit();
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_STATE_HOME", root + "/state");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    QDir(dir.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(dir.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir.path();
}

// What the X screen shows in area (global coordinates), as the user sees it.
inline QImage GrabScreen(const QRect& area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The screen's pixels in a video surface's area (global coordinates) that lie outside its 16:9
// picture, fitted into the area, and are not the video area's background RGB(51, 51, 51); two
// pixels beside the picture (its scaled edge) are left out.
inline int BandPixelsNotBackground(const QRect& area)
{
    const QImage screen = GrabScreen(area);
    QSize picture(16, 9);
    picture.scale(screen.size(), Qt::KeepAspectRatio);
    const QRect shown = QRect(QPoint((screen.width() - picture.width()) / 2,
                                     (screen.height() - picture.height()) / 2),
                              picture)
                            .adjusted(-2, -2, 2, 2);
    int other = 0;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (!shown.contains(x, y) &&
                (std::abs(c.red() - 51) > 8 || std::abs(c.green() - 51) > 8 ||
                 std::abs(c.blue() - 51) > 8)) {
                ++other;
            }
        }
    }
    return other;
}

} // namespace app_testing
