/*
 * Finds and checks the private runtime folder, turns the list of paths one start hands to another
 * into bytes and back, and carries those bytes over a local socket. A second start calls
 * HandOverToRunningCopy, which retries the connection until its deadline, writes the encoded bytes
 * and disconnects. In the running copy, InstanceServer gathers each connection's bytes in a buffer
 * shared by that connection's two handlers, and decodes them only when the connection closes, so a
 * message is always read whole. The socket's folder counts only when PrivateFolderProblem returns
 * no reason.
 */
#include "app/instance_channel.h"

#include "base/log.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QLocalSocket>
#include <QThread>

#include <array>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorina {

namespace {

constexpr quint32 kTag = 0x56454C31; // "VEL1"

} // namespace

QString PrivateFolderProblem(const QString& folder)
{
    if (!QDir::isAbsolutePath(folder)) {
        return QStringLiteral("\"%1\" is no absolute path").arg(folder);
    }
    struct stat st
    {};
    // lstat: a symbolic link could be pointed elsewhere after the check.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) {
        return QStringLiteral("%1 cannot be read (%2)").arg(folder, qt_error_string(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        return QStringLiteral("%1 is no folder").arg(folder);
    }
    if (st.st_uid != ::geteuid()) {
        return QStringLiteral("%1 belongs to user %2, not to %3")
            .arg(folder, QString::number(st.st_uid), QString::number(::geteuid()));
    }
    // The mask 07777 keeps the permission, set-id and sticky bits, so anything other than exactly
    // 0700 is refused: 0750 fails because the group may read, and 01700 fails because of the
    // sticky bit.
    if ((st.st_mode & 07777) != S_IRWXU) {
        return QStringLiteral("%1 has mode %2, not 700")
            .arg(folder, QString::number(st.st_mode & 07777, 8));
    }
    return {};
}

RuntimeFolder PrivateRuntimeFolder()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) {
        // The fallback the desktop's own libraries use; in a shared folder, so it counts only
        // when it is ours and closed to others, as the check below sees it.
        const uid_t uid = ::geteuid();
        passwd entry{};
        passwd* user = nullptr;
        std::array<char, 4096> buffer{};
        // When the lookup fails or finds no entry, the numeric id is used as the name, as in
        // runtime-1000.
        const bool named = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &user) == 0 &&
                           user != nullptr && user->pw_name != nullptr;
        const QString name = named ? QFile::decodeName(user->pw_name) : QString::number(uid);
        folder = QDir::tempPath() + QStringLiteral("/runtime-") + name;
        ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU); // an existing one is checked
    }
    // Both the environment's folder and the fallback go through this check. A failed mkdir is not
    // looked at here, because the check then reports the folder as missing or wrong.
    if (QString problem = PrivateFolderProblem(folder); !problem.isEmpty()) {
        return {{}, problem};
    }
    return {folder, {}};
}

QString InstanceSocketPath(const QString& folder)
{
    return folder + QStringLiteral("/velorina.socket");
}

QByteArray EncodeHandOver(const NativePaths& paths)
{
    QList<QByteArray> names;
    for (const NativePath& path : paths) {
        names.push_back(path.Bytes());
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Encoder and decoder set the same version, so the list's byte layout does not depend on
    // either side's Qt default.
    out.setVersion(QDataStream::Qt_6_4);
    out << kTag << names;
    return bytes;
}

std::optional<NativePaths> DecodeHandOver(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 tag = 0;
    QList<QByteArray> names;
    in >> tag;
    // A wrong tag or too few bytes fails before the list is read, so foreign data never reaches
    // the list decoding.
    if (in.status() != QDataStream::Ok || tag != kTag) {
        return std::nullopt;
    }
    in >> names;
    // Bytes left over after the list make the whole message invalid, just as a cut-off list does.
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        return std::nullopt;
    }
    // Only absolute paths: the sender made them absolute in its own working folder.
    NativePaths paths;
    for (const QByteArray& name : names) {
        // One bad name refuses every path in the message. A NUL byte would cut the path short in
        // the system's calls.
        if (!name.startsWith('/') || name.contains('\0')) {
            return std::nullopt;
        }
        paths.push_back(NativePath(name));
    }
    return paths;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent)
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::Accept);
}

bool InstanceServer::Listen(const QString& path)
{
    // Deletes a socket file left at path; listen would otherwise fail because the name is taken.
    QLocalServer::removeServer(path);
    if (!server_.listen(path)) {
        Logger::Instance().Log(QStringLiteral("Instance socket failed: ") + server_.errorString(),
                               QStringLiteral("InstanceServer"), QStringLiteral("Listen"),
                               LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
        return false;
    }
    return true;
}

void InstanceServer::Accept()
{
    // One newConnection signal may stand for several connections, so every pending one is taken.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
            buffer->append(socket->readAll());
            // Past the limit, the data gathered so far is dropped and the connection cut. If
            // disconnected then fires, the cleared buffer fails to decode and nothing is emitted.
            if (buffer->size() > kMaxMessageBytes) {
                buffer->clear();
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            // The last bytes may arrive together with the disconnection, so they are read before
            // decoding. deleteLater keeps the socket alive until this handler has returned.
            buffer->append(socket->readAll());
            socket->deleteLater();
            if (const auto paths = DecodeHandOver(*buffer)) {
                emit pathsReceived(*paths);
            }
        });
    }
}

bool HandOverToRunningCopy(const QString& path, const NativePaths& paths, int timeoutMs)
{
    // The running copy listens once its window exists: a start right after it may have to
    // wait for that.
    QLocalSocket socket;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        socket.connectToServer(path);
        // Each attempt waits only for what is left of the whole timeout: with 3000 ms given and
        // 1200 used, it waits 1800.
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        // A refused attempt, such as no server yet or a leftover socket file, is reset and tried
        // again every 100 ms until the deadline.
        socket.abort();
        QThread::msleep(100);
    }
    const QByteArray bytes = EncodeHandOver(paths);
    if (socket.write(bytes) != bytes.size()) {
        return false;
    }
    // Unlike the connection loop, each of these waits gets the full timeoutMs.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs)) {
            return false;
        }
    }
    socket.disconnectFromServer();
    // The server decodes only when it sees the disconnection, so this waits until the
    // disconnection is complete.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(timeoutMs);
    }
    return true;
}

} // namespace velorina
