/*
 * Answers UDP discovery requests with the HTTP port. Listen opens up to two receiving sockets
 * through Bind, which routes their readyRead to Answer, and may add a send-only reply socket.
 * Answer drains the socket that signalled, and replies only to exact requests whose sender passes
 * CanReach. All sockets are children of the Discovery object and close with it.
 */
#include "alpaca/discovery.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <algorithm>

namespace alpaca {
namespace {

const QByteArray Request = QByteArrayLiteral("alpacadiscovery1");

// The address without its IPv6 scope, an IPv4 address mapped into IPv6 as IPv4.
QHostAddress Plain(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QHostAddress(ipv4);
    QHostAddress plain(address);
    // Addresses that differ only in scope compare as unequal, so a link-local sender would not
    // match this machine's own entry.
    plain.setScopeId(QString());
    return plain;
}

} // namespace

QList<QNetworkAddressEntry> OwnAddresses() {
    QList<QNetworkAddressEntry> entries;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        if (interface.flags().testFlag(QNetworkInterface::IsUp))
            entries += interface.addressEntries();
    return entries;
}

bool CanReach(const QHostAddress& sender, const QHostAddress& listen,
              const QList<QNetworkAddressEntry>& ownAddresses) {
    const QHostAddress from = Plain(sender);
    // "::" takes IPv4 clients too.
    if (listen == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    if (from.protocol() != listen.protocol())
        return false;
    if (listen == QHostAddress(QHostAddress::AnyIPv4))
        return true;
    const bool fromThisMachine =
        std::any_of(ownAddresses.begin(), ownAddresses.end(),
                    [&from](const QNetworkAddressEntry& own) { return Plain(own.ip()) == from; });
    // A loopback listener stops here with either result; for other addresses only a sender on this
    // machine is settled, and the rest go on to the subnet test.
    if (fromThisMachine || listen.isLoopback())
        return fromThisMachine;
    return std::any_of(ownAddresses.begin(), ownAddresses.end(),
                       [&](const QNetworkAddressEntry& own) {
                           // The prefix length is -1 when the netmask is unknown, and such an
                           // entry matches nobody. With 24, the sender must share the first 24
                           // bits of the listening address.
                           return Plain(own.ip()) == listen && own.prefixLength() >= 0 &&
                                  from.isInSubnet(listen, own.prefixLength());
                       });
}

Discovery::Discovery(const QHostAddress& httpAddress, quint16 httpPort, QObject* parent)
    : QObject(parent), m_httpAddress(httpAddress), m_httpPort(httpPort) {}

QUdpSocket* Discovery::Bind(const QHostAddress& any, quint16 port) {
    auto* socket = new QUdpSocket(this);
    // Other Alpaca servers on this machine answer on the same port.
    if (!socket->bind(any, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        delete socket;
        return nullptr;
    }
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { Answer(socket); });
    return socket;
}

bool Discovery::Listen(quint16 port, QString* failure) {
    QUdpSocket* ipv4 = Bind(QHostAddress(QHostAddress::AnyIPv4), port);
    // One family is enough: a failed IPv6 bind is an error only if IPv4 failed too.
    if (QUdpSocket* ipv6 = Bind(QHostAddress(QHostAddress::AnyIPv6), port)) {
        const QHostAddress group(Ipv6Group.toString());
        // A join covers a single interface, so the group is joined on each one that is up and can
        // multicast.
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
            if (interface.flags().testFlags(QNetworkInterface::IsUp |
                                            QNetworkInterface::CanMulticast))
                ipv6->joinMulticastGroup(group, interface);
    } else if (!ipv4) {
        if (failure)
            *failure = QStringLiteral("cannot bind the discovery port %1").arg(port);
        return false;
    }
    const bool oneAddress = m_httpAddress != QHostAddress(QHostAddress::AnyIPv4) &&
                            m_httpAddress != QHostAddress(QHostAddress::AnyIPv6);
    if (oneAddress) {
        m_replySocket = new QUdpSocket(this);
        // Port 0 lets the system pick a free port. If the bind fails, the null pointer makes
        // Answer reply from the receiving socket instead.
        if (!m_replySocket->bind(m_httpAddress, 0)) {
            delete m_replySocket;
            m_replySocket = nullptr;
        }
    }
    return true;
}

void Discovery::Answer(QUdpSocket* socket) {
    const QByteArray answer = QJsonDocument(QJsonObject{{QStringLiteral("AlpacaPort"), m_httpPort}})
                                  .toJson(QJsonDocument::Compact);
    // One readyRead may stand for several datagrams, so all pending ones are read.
    while (socket->hasPendingDatagrams()) {
        // The request is 16 bytes and up to 17 are read: a longer datagram keeps an extra byte and
        // fails the comparison, where a 16-byte read would cut it to a match.
        const QNetworkDatagram request = socket->receiveDatagram(Request.size() + 1);
        // The interfaces are listed afresh, and only once the text matches, so address changes
        // count without a restart.
        if (request.data() != Request ||
            !CanReach(request.senderAddress(), m_httpAddress, OwnAddresses()))
            continue;
        QUdpSocket* from = m_replySocket && Plain(request.senderAddress()).protocol() ==
                                                m_replySocket->localAddress().protocol()
                               ? m_replySocket
                               : socket;
        from->writeDatagram(answer, request.senderAddress(), quint16(request.senderPort()));
    }
}

} // namespace alpaca
