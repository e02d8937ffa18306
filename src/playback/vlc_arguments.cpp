#include "playback/vlc_arguments.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace velorina {

QString TransformTypeArgument(int flip)
{
    // FLIP_NONE and any code outside 1..5 fall to the empty result.
    switch (flip) {
    case FLIP_ROTATE_90:
        return QStringLiteral("--transform-type=90");
    case FLIP_ROTATE_180:
        return QStringLiteral("--transform-type=180");
    case FLIP_ROTATE_270:
        return QStringLiteral("--transform-type=270");
    case FLIP_VERTICAL:
        return QStringLiteral("--transform-type=vflip");
    case FLIP_HORIZONTAL:
        return QStringLiteral("--transform-type=hflip");
    default:
        return {};
    }
}

QStringList BuildInstanceArguments(int flip)
{
    QStringList args{QStringLiteral("-I"),
                     QStringLiteral("dummy"),
                     QStringLiteral("--ignore-config"),
                     QStringLiteral("--no-osd"),
                     QStringLiteral("--disable-screensaver"),
                     QStringLiteral("--no-snapshot-preview")};
    // An unknown nonzero code such as 7 still adds the transform filter, only without a type.
    if (flip != FLIP_NONE) {
        args << QStringLiteral("--video-filter=transform");
        const QString type = TransformTypeArgument(flip);
        if (!type.isEmpty()) {
            args << type;
        }
    }
    return args;
}

QString PluginPathArgument(const QString& programFolder)
{
    return QStringLiteral("--plugin-path=") +
           QDir::toNativeSeparators(programFolder + QStringLiteral("/plugins"));
}

QStringList BrightnessArguments(int flip, float brightness)
{
    // Exact comparison: only 1.0 itself skips the adjust filter; 0.5 gives
    // "--brightness=0.500000".
    if (brightness == 1.0F) {
        return {};
    }
    return {flip != FLIP_NONE ? QStringLiteral("--video-filter=transform:adjust")
                              : QStringLiteral("--video-filter=adjust"),
            QStringLiteral("--brightness=") +
                QString::number(static_cast<double>(brightness), 'f', 6)};
}

QStringList ChannelInstanceArguments(int flip, const QString& programFolder, float brightness)
{
    QStringList args = BuildInstanceArguments(flip);
    args << QString::fromLatin1(kNoXlibArgument);
    args << BrightnessArguments(flip, brightness);
    // Checked on disk, so a folder without "plugins" adds nothing.
    if (!programFolder.isEmpty() && QFileInfo(programFolder + QStringLiteral("/plugins")).isDir()) {
        args << PluginPathArgument(programFolder);
    }
    return args;
}

std::optional<QByteArray> FileLocation(const QByteArray& nativePath)
{
    if (nativePath.isEmpty() || nativePath.contains('\0')) {
        return std::nullopt;
    }
    QByteArray path = nativePath;
    // A relative path is joined to the current folder; if that cannot be read, there is no
    // location.
    if (!path.startsWith('/')) {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::current_path(error);
        if (error) {
            return std::nullopt;
        }
        path = QByteArray(folder.c_str()) + '/' + path;
    }
    // Checked after making the path absolute, so a short relative path can still exceed the limit.
    if (path.size() > kMaxPathBytes) {
        return std::nullopt;
    }
    // QByteArray's own encoding works on the bytes; QUrl's takes a QString, so the bytes would
    // pass through a UTF-8 decoding first and lose what is not UTF-8.
    return QByteArrayLiteral("file://") + path.toPercentEncoding("/");
}

} // namespace velorina
