#pragma once

#include "base/native_path.h"

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <optional>

namespace velorina {

// The hand-over between two starts of the program. The running copy listens on a local socket
// in the per-user runtime folder, beside its lock file; a second start (a file manager opening
// files or folders with the program) sends its paths there and ends. The running copy opens
// them as a drop and comes to the front; no paths only brings it to the front.
//
// Threads: the user-interface thread (the server's signals arrive there).

// The socket's path: the runtime folder's velorina.socket (the temporary folder without one).
QString InstanceSocketPath();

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
