// Alpaca discovery: answers "alpacadiscovery1" on the discovery port with {"AlpacaPort": N},
// over IPv4 broadcast and, where the machine has it, IPv6 multicast. The sockets listen on
// every address, since one bound to 127.0.0.1 never receives a broadcast; only senders that
// can reach the HTTP server are answered, and the answer comes from the HTTP address when the
// server listens on one address, so that the client connects where the server listens.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QString>

class QUdpSocket;

namespace alpaca {

// Whether a discovery request from the sender should be answered for an HTTP server listening
// on the address: a loopback address serves this machine's own addresses only, an unspecified
// one (0.0.0.0, ::) everyone of its family, any other this machine and the networks the
// address is on.
bool CanReach(const QHostAddress& sender, const QHostAddress& listen,
              const QList<QNetworkAddressEntry>& ownAddresses);

// The addresses of this machine's interfaces, with their networks.
QList<QNetworkAddressEntry> OwnAddresses();

class Discovery : public QObject {
    Q_OBJECT

public:
    static constexpr QStringView Ipv6Group = u"ff12::a1:9aca";

    Discovery(const QHostAddress& httpAddress, quint16 httpPort, QObject* parent = nullptr);

    // Binds the discovery port; false, and why, when neither IPv4 nor IPv6 could be bound.
    bool Listen(quint16 port, QString* failure);

private:
    void Answer(QUdpSocket* socket);
    QUdpSocket* Bind(const QHostAddress& any, quint16 port);

    QHostAddress m_httpAddress;
    quint16 m_httpPort;
    // Sends answers from the HTTP address, when the server listens on one.
    QUdpSocket* m_replySocket = nullptr;
};

} // namespace alpaca
