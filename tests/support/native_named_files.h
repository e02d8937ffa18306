#pragma once

// Copies of sample recordings under names given as bytes, for the tests of names that are not
// valid UTF-8.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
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
    }

    // A copy of source in folder, named as source with suffix put before its ".mp4". The new
    // name's bytes, or empty when it could not be written.
    QByteArray CopyWithSuffix(const QString& source, const QString& folder,
                              const QByteArray& suffix)
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QByteArray target = QFile::encodeName(folder) + '/' +
                                  QFile::encodeName(QFileInfo(source).completeBaseName()) + suffix +
                                  ".mp4";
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

private:
    std::vector<QByteArray> made_;
};

} // namespace testing_support
