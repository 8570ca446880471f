// The kelvane-alpaca servers on this machine as ports of a list, each reached by attaching to
// it.
#pragma once

#include "panel/link.h"
#include "remote/attached_link.h"
#include "remote/server_finder.h"

namespace remote {

class ServerPorts : public panel::PortFinder {
    Q_OBJECT

public:
    // `origin` names the sender in the servers' traffic ("window").
    explicit ServerPorts(const QByteArray& origin, quint16 discoveryPort = AlpacaDiscoveryPort,
                         QObject* parent = nullptr);

    // Found names each server as ServerName does, its location its address.
    void Look() override;
    panel::Link& Reacher() override { return m_link; }

private:
    ServerFinder m_finder;
    AttachedLink m_link;
};

} // namespace remote
