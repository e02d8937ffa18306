#pragma once

#include <QByteArray>
#include <QString>

namespace velorina {

// The outcome of a file replacement: ok, or the reason it was refused or failed.
struct FileWriteResult
{
    bool ok = false;
    QString reason;    // empty when ok
    bool link = false; // refused because a symbolic link stands where the file would go

    explicit operator bool() const { return ok; }
};

// Whether path may be replaced: it does not exist yet, or it is (after following symbolic
// links) a regular file that is not read-only. Devices, FIFOs, sockets and folders are refused.
FileWriteResult CheckReplaceable(const QString& path);

// Replaces the file at path with bytes so that readers see either the old file or the complete
// new one: the bytes go to a temporary file in the same folder, which is flushed, synced and
// renamed over the old file, then the folder is synced. A symbolic link is followed and its
// target replaced; the link stays. A new file gets the mode 0666 less the umask, a replaced one
// keeps its mode. On any failure (refused target, full disk, file size limit, read-only file
// system) the old file stays as it was and the temporary file is removed.
FileWriteResult WriteFileAtomically(const QString& path, const QByteArray& bytes);

// The same replacement of the entry name (no "/" in it) of the folder open as folderFd, where
// nothing is followed: a symbolic link named name is refused (link set) and it and its target
// stay as they were, and the temporary file is created with O_EXCL | O_NOFOLLOW. For files in
// a place someone else may have prepared, such as a memory card.
FileWriteResult WriteFileAtomicallyAt(int folderFd, const QString& name, const QByteArray& bytes);

} // namespace velorina
