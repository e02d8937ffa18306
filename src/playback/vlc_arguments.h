#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorina {

// Picture transform code of a channel's libvlc instance.
enum Flip : int
{
    FLIP_NONE = 0,
    FLIP_ROTATE_90 = 1,
    FLIP_ROTATE_180 = 2,
    FLIP_ROTATE_270 = 3,
    FLIP_VERTICAL = 4,   // upside down
    FLIP_HORIZONTAL = 5, // mirror
};

// The "--transform-type=" argument of a flip code 1..5; empty for any other code.
QString TransformTypeArgument(int flip);

// The fixed instance arguments of a channel, before the plug-in path: "-I", "dummy",
// "--ignore-config", "--no-osd", "--disable-screensaver", "--no-snapshot-preview", then for
// any flip other than 0 "--video-filter=transform" and, for 1..5, the transform type.
QStringList BuildInstanceArguments(int flip);

// "--plugin-path=" followed by the "plugins" folder inside programFolder.
QString PluginPathArgument(const QString& programFolder);

// Keeps libvlc's video output off Xlib and OpenGL: it draws with XCB (XVideo where the X server
// has it, else plain X11 images). Two players creating and dropping OpenGL outputs on their own
// threads, as a quick change of recordings does, can crash inside Mesa.
inline constexpr const char* kNoXlibArgument = "--no-xlib";

// The adjust filter with its brightness, for a player made while the channel's brightness is
// not 1.0 (none at 1.0): every video output the player makes then has the filter from its
// start. Switching the filter on later only reaches an output that exists, and a new player
// replaces its first outputs while it starts. Keeps the transform filter of a flip.
QStringList BrightnessArguments(int flip, float brightness);

// The arguments a channel's instance is made with: BuildInstanceArguments, kNoXlibArgument,
// BrightnessArguments, then the plug-in path argument when programFolder holds a "plugins"
// folder. Without one, libvlc finds the plug-ins of the system's installation on its own.
QStringList ChannelInstanceArguments(int flip, const QString& programFolder,
                                     float brightness = 1.0F);

// Longest file path, in bytes without the terminating zero, that is handed to libvlc (the
// system's path limit).
inline constexpr qsizetype kMaxPathBytes = 4095;

// The "file://" location libvlc opens the file at nativePath by: the path's bytes as the
// system gave them (a relative path taken from the current folder), every byte but the
// unreserved ones and '/' percent-encoded. Names that are not valid UTF-8 (cards written by
// other systems) keep their bytes, and '#', '%', '?' and spaces stay part of the name. Nothing
// for an empty path, one holding a zero byte, or one longer than kMaxPathBytes.
std::optional<QByteArray> FileLocation(const QByteArray& nativePath);

} // namespace velorina
