#pragma once

// What the two benchmarks of a 4,000-file drop share: the card they drop and the floor they
// time it against.

#include <QByteArray>
#include <QChar>
#include <QDir>
#include <QFile>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace velorina::bench {

// The floor of a drop: a walk with one open and one 64 KiB read (buffer's size) of every file.
inline void WalkAndRead(const QByteArray& folder, std::vector<char>& buffer)
{
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr) {
        return;
    }
    while (dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        const QByteArray path = folder + '/' + name;
        if (e->d_type == DT_DIR) {
            WalkAndRead(path, buffer);
        } else if (const int fd = ::open(path.constData(), O_RDONLY); fd >= 0) {
            (void)!::read(fd, buffer.data(), buffer.size());
            ::close(fd);
        }
    }
    ::closedir(dir);
}

// 2,000 recordings (4,000 files) hard-linked under where to the card's first front and rear
// files, a minute apart; where, or empty when the card has no pair or the links fail.
inline QString MakeBigCard(const QString& card, const QString& where)
{
    const QDir blackbox(card + QStringLiteral("/CL_BLACKBOX/MP4_INFINITE"));
    QString front;
    QString rear;
    for (const QString& name :
         blackbox.entryList({QStringLiteral("*normal_F_*.mp4")}, QDir::Files, QDir::Name)) {
        QString rearName = name;
        rearName.replace(QStringLiteral("_F_"), QStringLiteral("_R_"));
        if (blackbox.exists(rearName)) {
            front = blackbox.filePath(name);
            rear = blackbox.filePath(rearName);
            break;
        }
    }
    const QString folder = where + QStringLiteral("/CL_BLACKBOX/MP4_INFINITE");
    if (front.isEmpty() || !QDir().mkpath(folder)) {
        return {};
    }
    for (int minutes = 0; minutes < 2000; ++minutes) {
        const QString stamp = QStringLiteral("2015-01-%1-%2-%3-00")
                                  .arg(1 + minutes / 1440, 2, 10, QChar(u'0'))
                                  .arg(minutes / 60 % 24, 2, 10, QChar(u'0'))
                                  .arg(minutes % 60, 2, 10, QChar(u'0'));
        const QByteArray f =
            QFile::encodeName(folder + u'/' + stamp + QStringLiteral("normal_F_01.mp4"));
        const QByteArray r =
            QFile::encodeName(folder + u'/' + stamp + QStringLiteral("normal_R_01.mp4"));
        if (::link(QFile::encodeName(front).constData(), f.constData()) != 0 ||
            ::link(QFile::encodeName(rear).constData(), r.constData()) != 0) {
            return {};
        }
    }
    return where;
}

} // namespace velorina::bench
