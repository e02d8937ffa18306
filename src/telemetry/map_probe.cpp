/*
 * Checks whether the probe address can be reached over TCP and reports the answer once through
 * Finished. Start answers false at once, through a queued call, when the address is invalid or the
 * system's network backend says the machine is disconnected. Otherwise it opens a socket, and its
 * connect, its error and the single-shot timer all lead into Finish. Finish acts only while
 * socket_ is set, so only the first of those three answers is emitted.
 */
#include "telemetry/map_probe.h"

#include <QNetworkInformation>
#include <QTcpSocket>

namespace velorina {

namespace {

// The system's own view of the network, when a backend exists (NetworkManager, ...).
QNetworkInformation* SystemNetwork()
{
    // Loaded once per process; when no backend offers reachability the function gives null and the
    // disconnected check is skipped.
    static const bool loaded =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return loaded ? QNetworkInformation::instance() : nullptr;
}

} // namespace

MapConnectivityProbe::MapConnectivityProbe(ProbeAddress address, QObject* parent)
    : QObject(parent), address_(std::move(address))
{
    timeout_.setSingleShot(true);
    timeout_.setInterval(kTimeoutMs);
    connect(&timeout_, &QTimer::timeout, this, [this] { Finish(false); });
}

void MapConnectivityProbe::Start()
{
    if (socket_ != nullptr) {
        return;
    }
    if (!address_.IsValid()) {
        // Queued so Finished comes after Start returns, as it does on the socket path.
        QMetaObject::invokeMethod(
            this, [this] { emit Finished(false); }, Qt::QueuedConnection);
        return;
    }
    if (QNetworkInformation* network = SystemNetwork();
        network != nullptr &&
        network->reachability() == QNetworkInformation::Reachability::Disconnected) {
        QMetaObject::invokeMethod(
            this, [this] { emit Finished(false); }, Qt::QueuedConnection);
        return;
    }
    auto* socket = new QTcpSocket(this);
    socket_ = socket;
    connect(socket, &QTcpSocket::connected, this, [this] { Finish(true); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this] { Finish(false); });
    timeout_.start();
    socket->connectToHost(address_.host, address_.port);
}

void MapConnectivityProbe::Finish(bool connected)
{
    if (socket_ == nullptr) {
        return;
    }
    timeout_.stop();
    QTcpSocket* socket = socket_;
    socket_ = nullptr;
    // The socket's signals are cut before abort, so its own error report reaches no lambda.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit Finished(connected);
}

} // namespace velorina
