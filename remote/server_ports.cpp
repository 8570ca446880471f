#include "remote/server_ports.h"

namespace remote {

ServerPorts::ServerPorts(const QByteArray& origin, quint16 discoveryPort, QObject* parent)
    : panel::PortFinder(parent), m_finder(origin, discoveryPort), m_link(origin) {
    connect(&m_finder, &ServerFinder::Found, this, [this](const FoundServer& server) {
        platform::PortInfo port{server.Name(), server.url.toString()};
        port.heldDevice = server.panelPort;
        emit Found(port);
    });
}

void ServerPorts::Look() {
    m_finder.Look();
}

} // namespace remote
