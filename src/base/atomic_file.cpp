#include "base/atomic_file.h"

#include "base/system_error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorina {

namespace {

constexpr int kMaxLinkDepth = 40; // as the kernel's own limit for a path walk

FileWriteResult Failed(const QString& reason)
{
    return {false, reason};
}

// The file a write to path lands on: path itself, or the end of its chain of symbolic links.
// Empty when the chain is too long.
QString WriteTarget(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == kMaxLinkDepth) {
            return {};
        }
        info = QFileInfo(info.symLinkTarget());
    }
    return info.absoluteFilePath();
}

// What a write to the entry name of folderFd (AT_FDCWD: name is a path) would replace.
struct Existing
{
    bool exists = false;
    mode_t mode = 0;
};

// The entry itself is looked at, not what a link points to: a link is refused.
FileWriteResult CheckEntry(int folderFd, const QByteArray& name, Existing* existing)
{
    struct stat st
    {};
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return {true, {}};
        }
        return Failed(SystemReason(errno));
    }
    existing->exists = true;
    existing->mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
        return {false, QStringLiteral("it is a symbolic link"), true};
    }
    if (!S_ISREG(st.st_mode)) {
        return Failed(S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder")
                                          : QStringLiteral("it is not a regular file"));
    }
    // A file without any write permission is read-only even for the superuser, as the camera's
    // own read-only files are on a card.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        ::faccessat(folderFd, name.constData(), W_OK, 0) != 0) {
        return Failed(QStringLiteral("the file is read-only"));
    }
    return {true, {}};
}

bool WriteAll(int fd, const QByteArray& bytes, int* error)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = errno;
            return false;
        }
        if (n == 0) {
            *error = ENOSPC;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

FileWriteResult CheckReplaceable(const QString& path)
{
    const QString target = WriteTarget(path);
    if (target.isEmpty()) {
        return Failed(QStringLiteral("too many levels of symbolic links"));
    }
    Existing existing;
    return CheckEntry(AT_FDCWD, QFile::encodeName(target), &existing);
}

FileWriteResult WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    const QString target = WriteTarget(path);
    if (target.isEmpty()) {
        return Failed(QStringLiteral("too many levels of symbolic links"));
    }
    const QFileInfo info(target);
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return Failed(SystemReason(errno));
    }
    FileWriteResult written = WriteFileAtomicallyAt(folder, info.fileName(), bytes);
    ::close(folder);
    return written;
}

FileWriteResult WriteFileAtomicallyAt(int folderFd, const QString& name, const QByteArray& bytes)
{
    const QByteArray finalName = QFile::encodeName(name);
    if (finalName.isEmpty() || finalName.contains('/')) {
        return Failed(QStringLiteral("not a file name: %1").arg(name));
    }
    Existing existing;
    if (FileWriteResult checked = CheckEntry(folderFd, finalName, &existing); !checked) {
        return checked;
    }
    // Created with 0666 so that the kernel applies the umask to a new file (mkstemp would
    // give 0600); a replaced file gets its old mode. O_EXCL with O_NOFOLLOW: a name someone
    // planted (a link, a file) is never opened, another random name is tried.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary =
            "." + finalName + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::openat(folderFd, temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return Failed(SystemReason(errno));
        }
    }
    if (fd < 0) {
        return Failed(SystemReason(EEXIST));
    }
    int error = 0;
    struct stat written
    {};
    bool ok = !existing.exists || ::fchmod(fd, existing.mode) == 0 || (error = errno, false);
    ok = ok && WriteAll(fd, bytes, &error);
    // A file size limit or a full disk can stop a write part way; what the file holds is what
    // counts.
    if (ok && (::fstat(fd, &written) != 0 || written.st_size != bytes.size())) {
        error = errno != 0 ? errno : EIO;
        ok = false;
    }
    ok = ok && (::fsync(fd) == 0 || (error = errno, false));
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    // A rename replaces the entry itself: had a link taken the file's place since the check,
    // the link would go, not its target's contents.
    ok = ok && (::renameat(folderFd, temporary.constData(), folderFd, finalName.constData()) == 0 ||
                (error = errno, false));
    if (!ok) {
        ::unlinkat(folderFd, temporary.constData(), 0);
        return Failed(SystemReason(error));
    }
    // Make the rename itself durable. The new file is in place whatever this says.
    ::fsync(folderFd);
    return {true, {}};
}

} // namespace velorina
