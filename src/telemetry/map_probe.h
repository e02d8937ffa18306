#pragma once

#include "telemetry/map_page.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace velorina {

// The map pane's connectivity probe: a TCP connect to the probe address, answered within a
// few seconds, never blocking its thread. When the system's network information says the
// machine is offline the answer is given at once without a connect.
//
// Lives on the user-interface thread. One probe runs at a time; Start() while one runs only
// waits for that answer.
class MapConnectivityProbe : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 3000;

    explicit MapConnectivityProbe(ProbeAddress address, QObject* parent = nullptr);

    void Start();
    bool Running() const { return socket_ != nullptr; }
    const ProbeAddress& Address() const { return address_; }

signals:
    // The answer of the probe started last.
    void Finished(bool connected);

private:
    void Finish(bool connected);

    ProbeAddress address_;
    QPointer<QTcpSocket> socket_;
    QTimer timeout_;
};

} // namespace velorina
