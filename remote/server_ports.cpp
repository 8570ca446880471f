/*
 * Passes each server found on as a port whose location is the server's URL, the form in which the
 * link's Open takes it.
 */
#include "remote/server_ports.h"

namespace remote {

ServerPorts::ServerPorts(const QByteArray& origin, quint16 discoveryPort, QObject* parent)
    : panel::PortFinder(parent), m_finder(origin, discoveryPort), m_link(origin) {
    connect(&m_finder, &ServerFinder::Found, this, [this](const FoundServer& server) {
        emit Found(platform::PortInfo{server.Name(), server.url.toString()});
    });
}

void ServerPorts::Look() {
    m_finder.Look();
}

} // namespace remote
