/*
 * Pure string rules for the camera's file names and paths: splitting on a separator, taking a
 * path's file name or folder, joining byte paths, and recognising mp4, front-channel and recovered
 * names. The recording tests build on each other: a front recording needs the "mp4" ending plus an
 * 'F' in the second underscore piece of its file name.
 */
#include "catalogue/name_rules.h"

namespace velorina::names {

QList<QStringView> SplitNonEmpty(QStringView text, QChar separator)
{
    return text.split(separator, Qt::SkipEmptyParts);
}

namespace {

qsizetype LastSeparator(QStringView path)
{
    // Either separator counts. With neither, both searches give -1, so FileNameOf takes mid(0),
    // which is the whole path.
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

} // namespace

QStringView FileNameOf(QStringView path)
{
    return path.mid(LastSeparator(path) + 1);
}

QStringView FolderOf(QStringView path)
{
    const qsizetype sep = LastSeparator(path);
    return sep < 0 ? QStringView() : path.left(sep);
}

QByteArray JoinPath(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool HasChannelLetter(QStringView fileName, QChar letter)
{
    const QList<QStringView> pieces = SplitNonEmpty(fileName, u'_');
    return pieces.size() >= 2 && pieces[1].contains(letter);
}

bool HasMp4Ending(QStringView path)
{
    return path.endsWith(u"mp4", Qt::CaseSensitive);
}

bool IsFrontRecordingName(QStringView path)
{
    return HasMp4Ending(path) && HasChannelLetter(FileNameOf(path), u'F');
}

bool IsRecoveredName(QStringView path)
{
    const QStringView name = FileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return HasMp4Ending(name) && dot > 0 && name.left(dot).endsWith(QStringView(kRecoveredSuffix));
}

QByteArray RecoveredFileName(const QByteArray& fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    const QByteArray stem = dot > 0 ? fileName.left(dot) : fileName;
    return stem + QStringView(kRecoveredSuffix).toUtf8() + ".mp4";
}

qint64 LeadingNumber(QStringView text)
{
    constexpr qint64 kCap = 1'000'000'000;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            break;
        }
        // value never exceeds kCap, so value * 10 + 9 stays far inside qint64 however long the
        // digit run is.
        value = std::min(kCap, value * 10 + (c.unicode() - u'0'));
    }
    return value;
}

} // namespace velorina::names
