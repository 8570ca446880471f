/*
 * Two ways of asking lead to one check: a discovery broadcast on loopback gives ports, a given
 * address skips that step, and both end in AskState, whose reply must read as a state before Found
 * is emitted. Finished waits on two things, the window timer and the count of state requests still
 * out, so each of the two endings calls FinishIfDone. All of it runs from signals of the sockets,
 * the replies and the timer, so an event loop has to be running.
 */
#include "remote/server_finder.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUdpSocket>

namespace remote {
namespace {

const QByteArray DiscoveryRequest = QByteArrayLiteral("alpacadiscovery1");
// An answer is {"AlpacaPort": N}; anything much longer is none.
constexpr qint64 DatagramLimit = 512;

// Text that is no JSON object gives an undefined value, which fails the same test as a wrong type.
// 11111 passes; "11111" in quotes, 11111.5, 0 and 70000 give nothing.
std::optional<quint16> AlpacaPortOf(const QByteArray& answer) {
    const QJsonValue port = QJsonDocument::fromJson(answer).object()[u"AlpacaPort"];
    const int number = port.toInt(0);
    if (!port.isDouble() || port.toDouble() != number || number < 1 || number > 65535)
        return std::nullopt;
    return quint16(number);
}

QUrl HttpUrl(const QHostAddress& host, quint16 port) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host.toString());
    url.setPort(port);
    return url;
}

} // namespace

QString FoundServer::Name() const {
    return ServerName(url, panelPort);
}

ServerFinder::ServerFinder(const QByteArray& origin, quint16 discoveryPort, QObject* parent)
    : QObject(parent), m_origin(origin), m_discoveryPort(discoveryPort) {
    SetUpForLocalServers(m_manager);
    m_window.setSingleShot(true);
    // A single-shot timer is already inactive when its timeout runs, so FinishIfDone sees the
    // window as closed here. With the sockets gone, later answers are not taken.
    connect(&m_window, &QTimer::timeout, this, [this] {
        for (QUdpSocket* socket : std::exchange(m_sockets, {}))
            socket->deleteLater();
        FinishIfDone();
    });
}

ServerFinder::~ServerFinder() {
    ForgetReplies(m_manager, this);
}

void ServerFinder::Look(int windowMs) {
    for (const QHostAddress& loopback :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        auto* socket = new QUdpSocket(this);
        // Loopback goes through no proxy; asking the system for one would start a proxy
        // resolver, with a thread of its own, for the program's whole life.
        socket->setProxy(QNetworkProxy::NoProxy);
        // A machine without IPv6 has no ::1 to ask.
        if (!socket->bind(QHostAddress(loopback.protocol() == QAbstractSocket::IPv4Protocol
                                           ? QHostAddress::LocalHost
                                           : QHostAddress::LocalHostIPv6),
                          0)) {
            delete socket;
            continue;
        }
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { TakeAnswers(*socket); });
        socket->writeDatagram(DiscoveryRequest, loopback, m_discoveryPort);
        m_sockets.append(socket);
    }
    m_window.start(windowMs);
}

void ServerFinder::LookAt(const QUrl& server) {
    AskState(server);
}

void ServerFinder::TakeAnswers(QUdpSocket& socket) {
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram answer = socket.receiveDatagram(DatagramLimit);
        const std::optional<quint16> port = AlpacaPortOf(answer.data());
        // Whichever loopback address answers first is the one asked; the same port from the other
        // address is passed over, so one server is not announced under two URLs.
        if (!port || m_answered.contains(*port))
            continue;
        m_answered.insert(*port);
        AskState(HttpUrl(answer.senderAddress(), *port));
    }
}

// Other Alpaca servers answer discovery too: only one whose state reads as kelvane-alpaca's
// is found.
void ServerFinder::AskState(const QUrl& server) {
    ++m_asking;
    QNetworkReply* reply = ServerCalls(m_manager, server, m_origin).GetState();
    connect(reply, &QNetworkReply::finished, this, [this, reply, server] {
        reply->deleteLater();
        // Counted down whether the request worked or failed, since a server that refuses or stays
        // unreachable must not hold Finished back. Found is emitted before FinishIfDone, so the
        // last server found still comes before Finished.
        --m_asking;
        const CallResult result = ResultOf(*reply, false);
        if (result.kind == CallResult::Kind::Done)
            if (const std::optional<ServerState> state = ReadState(result.body))
                emit Found({server, state->port});
        FinishIfDone();
    });
}

void ServerFinder::FinishIfDone() {
    if (m_finished || m_window.isActive() || m_asking > 0)
        return;
    m_finished = true;
    emit Finished();
}

} // namespace remote
