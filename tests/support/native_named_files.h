#pragma once

// Copies of sample recordings under names given as bytes, for the tests of names that are not
// valid UTF-8.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

// Files made under names given as bytes, which need not be valid UTF-8. Removed by those bytes:
// removing their folder by readable names cannot reach them.
class NativeNamedFiles
{
public:
    NativeNamedFiles() = default;
    NativeNamedFiles(const NativeNamedFiles&) = delete;
    NativeNamedFiles& operator=(const NativeNamedFiles&) = delete;
    ~NativeNamedFiles()
    {
        for (const QByteArray& name : made_) {
            ::unlink(name.constData());
        }
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
            ::rmdir(it->constData());
        }
    }

    // A folder named name (bytes) in parent; its path's bytes, or empty when it cannot be made.
    QByteArray MakeFolder(const QByteArray& parent, const QByteArray& name)
    {
        const QByteArray path = parent + '/' + name;
        if (::mkdir(path.constData(), 0755) != 0) {
            return {};
        }
        folders_.push_back(path);
        return path;
    }
    // A copy of source in the folder given by its bytes, under its own name.
    QByteArray CopyInto(const QString& source, const QByteArray& folder)
    {
        return CopyTo(source, folder + '/' + QFile::encodeName(QFileInfo(source).fileName()));
    }

    // A copy of source in folder, named as source with suffix put before its ".mp4". The new
    // name's bytes, or empty when it could not be written.
    QByteArray CopyWithSuffix(const QString& source, const QString& folder,
                              const QByteArray& suffix)
    {
        return CopyTo(source, QFile::encodeName(folder) + '/' +
                                  QFile::encodeName(QFileInfo(source).completeBaseName()) + suffix +
                                  ".mp4");
    }

private:
    QByteArray CopyTo(const QString& source, const QByteArray& target)
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            return {};
        }
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            return {};
        }
        made_.push_back(target);
        QFile out;
        if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return {};
        }
        const QByteArray bytes = in.readAll();
        return out.write(bytes) == bytes.size() ? target : QByteArray();
    }

    std::vector<QByteArray> made_;
    std::vector<QByteArray> folders_;
};

} // namespace testing_support
