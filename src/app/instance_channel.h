#pragma once

#include "base/native_path.h"

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <optional>

namespace velorina {

// The hand-over between two starts of the program. The running copy listens on a local socket
// in the user's private runtime folder, beside its lock file; a second start (a file manager
// opening files or folders with the program) sends its paths there and ends. The running copy
// opens them as a drop and comes to the front; no paths only brings it to the front.
//
// Threads: the user-interface thread (the server's signals arrive there).

// The folder the lock and the socket live in. Whoever can write there decides whether a start
// runs at all and where its paths go, so only a folder of this user's that nobody else may
// enter will do.
struct RuntimeFolder
{
    QString path;    // empty when there is none
    QString problem; // why there is none
};

// $XDG_RUNTIME_DIR; when it is not set, <temporary folder>/runtime-<user name> (made here
// with mode 0700 when missing). Either must be an absolute path naming a folder itself (not a
// symbolic link) owned by this user with mode 0700; a folder that is not is refused, never
// replaced by another.
RuntimeFolder PrivateRuntimeFolder();

// The reason folder is no private folder of this user's; empty when it is one.
QString PrivateFolderProblem(const QString& folder);

// The socket's path: folder's velorina.socket.
QString InstanceSocketPath(const QString& folder);

// What goes over the socket: a tag and the absolute paths, as their bytes. Decoding refuses
// anything else.
QByteArray EncodeHandOver(const NativePaths& paths);
std::optional<NativePaths> DecodeHandOver(const QByteArray& bytes);

class InstanceServer : public QObject
{
    Q_OBJECT
public:
    // A hand-over larger than this is dropped (a path is at most 4 KiB; thousands fit).
    static constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

    explicit InstanceServer(QObject* parent = nullptr);
    // Listens at path, replacing a socket a crashed copy left behind: only the holder of the
    // instance lock calls this. Only this user may connect.
    bool Listen(const QString& path);

signals:
    // A second start handed these over (empty: it was started without paths).
    void pathsReceived(const velorina::NativePaths& paths);

private:
    void Accept();

    QLocalServer server_;
};

// Sends paths to the running copy at path; false when none answers within timeoutMs.
bool HandOverToRunningCopy(const QString& path, const NativePaths& paths, int timeoutMs);

} // namespace velorina
