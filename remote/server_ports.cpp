/*
 * Passes on what the finder announces as ports whose location is the server's URL, the same string
 * that tells duplicates apart. Look starts a fresh list, running discovery and asking each
 * remembered address again.
 */
#include "remote/server_ports.h"

namespace remote {

ServerPorts::ServerPorts(const QByteArray& origin, quint16 discoveryPort,
                         const QList<QUrl>& addresses, QObject* parent)
    : panel::PortFinder(parent), m_finder(origin, discoveryPort), m_link(origin),
      m_addresses(addresses) {
    connect(&m_finder, &ServerFinder::Found, this, [this](const FoundServer& server) {
        const QString location = server.url.toString();
        if (m_listed.contains(location))
            return;
        m_listed.insert(location);
        emit Found(platform::PortInfo{server.Name(), location});
    });
}

void ServerPorts::Look() {
    m_listed.clear();
    m_finder.Look();
    for (const QUrl& server : std::as_const(m_addresses))
        m_finder.LookAt(server);
}

void ServerPorts::AddAddress(const QUrl& server) {
    // An address given twice is kept once, but it is still asked again now.
    if (!m_addresses.contains(server))
        m_addresses.append(server);
    m_finder.LookAt(server);
}

} // namespace remote
