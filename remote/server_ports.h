// The kelvane-alpaca servers as ports of a list, each reached by attaching to it: those on this
// machine that discovery finds, and those at the addresses the user gave.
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
                         const QList<QUrl>& addresses = {}, QObject* parent = nullptr);

    // Found names each server as ServerName does, its location its address; a server found
    // both ways is listed once.
    void Look() override;
    // A server at an address the user gave: it is looked at now, and at each Look.
    void AddAddress(const QUrl& server);
    panel::Link& Reacher() override { return m_link; }

private:
    ServerFinder m_finder;
    AttachedLink m_link;
    QList<QUrl> m_addresses;
    QSet<QString> m_listed;
};

} // namespace remote
