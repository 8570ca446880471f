#include "alpaca/http_server.h"

#include "alpaca/http_call.h"
#include "alpaca/router.h"

#include <QMetaObject>
#include <QtEndian>
#include <atomic>
#include <chrono>
#include <cstring>
#include <microhttpd.h>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace alpaca {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto RequestTime = std::chrono::seconds(HttpServer::RequestSeconds);

// One open connection, as the slow-sender check sees it.
struct Peer {
    MHD_socket socket = MHD_INVALID_SOCKET;
    // When its current request began: the end of the previous one, or the opening.
    Clock::time_point since = Clock::now();
    // A request is past its head and in this server's hands; its body and its answer have
    // limits of their own.
    bool busy = false;
    bool dropped = false;
};

// One request, from its head to its answer. The daemon's thread reads it; the answer may come
// from the router's thread, or from the server stopping, whichever is first.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(MHD_Connection* connection, Peer* peer) : m_connection(connection), m_peer(peer) {}

    MHD_Connection* Connection() const { return m_connection; }
    Peer* PeerOf() const { return m_peer; }

    // The body as it comes; past MaxBodyBytes it is dropped, and only its excess remembered.
    void Take(const char* data, std::size_t size) {
        if (m_tooLarge || std::size_t(m_body.size()) + size > HttpServer::MaxBodyBytes) {
            m_tooLarge = true;
            m_body = QByteArray();
            return;
        }
        m_body.append(data, qsizetype(size));
    }
    bool TooLarge() const { return m_tooLarge; }
    const QByteArray& Body() const { return m_body; }

    // Suspends the connection until the answer comes; false, without suspending, when it
    // has come already.
    bool Await() {
        const std::lock_guard lock(m_mutex);
        if (m_answer)
            return false;
        MHD_suspend_connection(m_connection);
        m_suspended = true;
        return true;
    }

    // The first answer counts; it resumes the connection if it waits.
    void Answer(const HttpReply& reply) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_answer)
                return;
            m_answer = reply;
            if (!m_suspended)
                return;
        }
        MHD_resume_connection(m_connection);
    }

    std::optional<HttpReply> Answered() const {
        const std::lock_guard lock(m_mutex);
        return m_answer;
    }

    // True the first time only: the whole request is in, and goes to the router.
    bool Complete() { return !std::exchange(m_complete, true); }

private:
    MHD_Connection* m_connection;
    Peer* m_peer;
    QByteArray m_body;
    bool m_tooLarge = false;
    mutable std::mutex m_mutex;
    std::optional<HttpReply> m_answer;
    bool m_suspended = false;
    bool m_complete = false;
};

HttpReply Stopping() {
    return HttpReply::Refused(503, QStringLiteral("the server is stopping"));
}

HttpReply BodyTooLarge() {
    return HttpReply::Refused(
        413,
        QStringLiteral("request body too large: %1 bytes at most").arg(HttpServer::MaxBodyBytes));
}

MHD_Result Queue(MHD_Connection* connection, const HttpReply& reply, bool closing) {
    MHD_Response* response = MHD_create_response_from_buffer(
        std::size_t(reply.body.size()), const_cast<char*>(reply.body.constData()),
        MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.constData());
    if (closing)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, unsigned(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

std::optional<QByteArrayView> HeaderOf(MHD_Connection* connection, const char* name) {
    const char* value = nullptr;
    std::size_t size = 0;
    if (MHD_lookup_connection_value_n(connection, MHD_HEADER_KIND, name, std::strlen(name), &value,
                                      &size) != MHD_YES ||
        !value)
        return std::nullopt;
    return QByteArrayView(value, qsizetype(size));
}

Fields QueryOf(MHD_Connection* connection) {
    Fields fields;
    MHD_get_connection_values_n(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void* fields, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
           std::size_t valueSize) {
            static_cast<Fields*>(fields)->append(
                {QString::fromUtf8(key, qsizetype(keySize)),
                 value ? QString::fromUtf8(value, qsizetype(valueSize)) : QString()});
            return MHD_YES;
        },
        &fields);
    return fields;
}

// The form fields of a body, read by the daemon's form reader; nothing when the body is not a
// form (a Content-Type other than a form's).
std::optional<Fields> FormOf(MHD_Connection* connection, const QByteArray& body) {
    if (body.isEmpty())
        return Fields();
    // A value may come in pieces; its bytes are joined before they are read as UTF-8.
    std::vector<std::pair<QByteArray, QByteArray>> read;
    constexpr std::size_t ReaderBuffer = 1024;
    MHD_PostProcessor* reader = MHD_create_post_processor(
        connection, ReaderBuffer,
        [](void* read, MHD_ValueKind, const char* key, const char*, const char*, const char*,
           const char* data, uint64_t offset, std::size_t size) {
            auto& pairs = *static_cast<std::vector<std::pair<QByteArray, QByteArray>>*>(read);
            if (offset == 0 || pairs.empty())
                pairs.emplace_back(QByteArray(key), QByteArray());
            pairs.back().second.append(data, qsizetype(size));
            return MHD_YES;
        },
        &read);
    if (!reader)
        return std::nullopt;
    MHD_post_process(reader, body.constData(), std::size_t(body.size()));
    MHD_destroy_post_processor(reader);
    Fields fields;
    for (const auto& [key, value] : read)
        fields.append({QString::fromUtf8(key), QString::fromUtf8(value)});
    return fields;
}

} // namespace

struct HttpServer::Private {
    Private(HttpServer& owner, Router& router, const HostRule& hosts)
        : owner(owner), router(router), hosts(hosts) {}

    static MHD_Result Access(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char* upload,
                             std::size_t* uploadSize, void** context);
    static void Completed(void* self, MHD_Connection*, void** context, MHD_RequestTerminationCode);
    static void Notify(void* self, MHD_Connection* connection, void** peer,
                       MHD_ConnectionNotificationCode code);

    MHD_Result Begin(MHD_Connection* connection, void** context);
    MHD_Result Dispatch(Exchange& exchange, const char* url, const char* method);
    bool OverTime(const Peer& peer);
    std::vector<std::shared_ptr<Exchange>> Unfinished();

    HttpServer& owner;
    Router& router;
    const HostRule hosts;
    MHD_Daemon* daemon = nullptr;
    MHD_socket quiesced = MHD_INVALID_SOCKET;
    std::atomic<bool> stopping{false};
    std::atomic<bool> stopped{false};

    // Guards the exchanges, the peers and every peer's fields.
    std::mutex mutex;
    std::unordered_map<Exchange*, std::shared_ptr<Exchange>> exchanges;
    std::unordered_set<Peer*> peers;
};

MHD_Result HttpServer::Private::Access(void* self, MHD_Connection* connection, const char* url,
                                       const char* method, const char*, const char* upload,
                                       std::size_t* uploadSize, void** context) {
    auto& server = *static_cast<Private*>(self);
    if (!*context)
        return server.Begin(connection, context);
    Exchange& exchange = *static_cast<Exchange*>(*context);
    if (*uploadSize != 0) {
        exchange.Take(upload, *uploadSize);
        *uploadSize = 0;
        // A body that trickles in is dropped with its connection once the time is up.
        return server.OverTime(*exchange.PeerOf()) ? MHD_NO : MHD_YES;
    }
    if (exchange.Complete())
        return server.Dispatch(exchange, url, method);
    // Resumed: the answer has come.
    return Queue(connection, exchange.Answered().value_or(Stopping()), server.stopping);
}

MHD_Result HttpServer::Private::Begin(MHD_Connection* connection, void** context) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* peer = static_cast<Peer*>(info->socket_context);
    auto exchange = std::make_shared<Exchange>(connection, peer);
    {
        const std::lock_guard lock(mutex);
        exchanges.emplace(exchange.get(), exchange);
        peer->busy = true;
    }
    *context = exchange.get();

    // Answers given here, before the body is read, close the connection after them.
    if (stopping)
        return Queue(connection, Stopping(), true);
    const std::optional<QByteArrayView> host = HeaderOf(connection, MHD_HTTP_HEADER_HOST);
    if (!hosts.Allows(host))
        return Queue(connection, HttpReply::Refused(403, hosts.Refusal(*host)), true);
    if (const std::optional<QByteArrayView> length =
            HeaderOf(connection, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        bool number = false;
        if (length->toULongLong(&number) > MaxBodyBytes && number)
            return Queue(connection, BodyTooLarge(), true);
    }
    return MHD_YES;
}

MHD_Result HttpServer::Private::Dispatch(Exchange& exchange, const char* url, const char* method) {
    MHD_Connection* connection = exchange.Connection();
    if (exchange.TooLarge())
        return Queue(connection, BodyTooLarge(), stopping);
    HttpCall call;
    call.method = QByteArray(method);
    call.path = QString::fromUtf8(url);
    call.query = QueryOf(connection);
    // Only a PUT's body is read: Alpaca's methods take their fields as a form.
    if (call.method == "PUT") {
        const std::optional<Fields> form = FormOf(connection, exchange.Body());
        if (!form)
            return Queue(connection,
                         HttpReply::BadRequest(QStringLiteral(
                             "the body must be form fields (application/x-www-form-urlencoded)")),
                         stopping);
        call.form = *form;
    }
    if (!exchange.Await())
        return Queue(connection, exchange.Answered().value_or(Stopping()), true);

    // The router answers on its own thread; the answer resumes the connection.
    QMetaObject::invokeMethod(
        &router,
        [router = &router, call, shared = exchange.shared_from_this()] {
            router->Handle(call, [shared](const HttpReply& reply) { shared->Answer(reply); });
        },
        Qt::QueuedConnection);
    return MHD_YES;
}

bool HttpServer::Private::OverTime(const Peer& peer) {
    const std::lock_guard lock(mutex);
    return Clock::now() - peer.since > RequestTime;
}

void HttpServer::Private::Completed(void* self, MHD_Connection*, void** context,
                                    MHD_RequestTerminationCode) {
    auto& server = *static_cast<Private*>(self);
    auto* exchange = static_cast<Exchange*>(*context);
    if (!exchange)
        return;
    *context = nullptr;
    std::shared_ptr<Exchange> finished;
    bool drained = false;
    {
        const std::lock_guard lock(server.mutex);
        Peer* peer = exchange->PeerOf();
        peer->busy = false;
        peer->since = Clock::now();
        const auto found = server.exchanges.find(exchange);
        finished = std::move(found->second);
        server.exchanges.erase(found);
        drained = server.stopping && server.exchanges.empty();
    }
    // Whoever still holds it (an answer on its way) can no longer reach the connection.
    finished->Answer(Stopping());
    if (drained && !server.stopped)
        QMetaObject::invokeMethod(&server.owner, &HttpServer::Drained, Qt::QueuedConnection);
}

void HttpServer::Private::Notify(void* self, MHD_Connection* connection, void** peer,
                                 MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<Private*>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* started = new Peer;
        started->socket =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
        *peer = started;
        const std::lock_guard lock(server.mutex);
        server.peers.insert(started);
        return;
    }
    // Called before the daemon closes the socket: a drop under the lock never hits another.
    auto* closed = static_cast<Peer*>(*peer);
    {
        const std::lock_guard lock(server.mutex);
        server.peers.erase(closed);
    }
    delete closed;
}

std::vector<std::shared_ptr<Exchange>> HttpServer::Private::Unfinished() {
    const std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Exchange>> unfinished;
    for (const auto& [key, exchange] : exchanges)
        unfinished.push_back(exchange);
    return unfinished;
}

HttpServer::HttpServer(Router& router, const HostRule& hosts, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(*this, router, hosts)) {
    m_slowSenders.setInterval(1000);
    connect(&m_slowSenders, &QTimer::timeout, this, &HttpServer::DropSlowSenders);
}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Listen(const QHostAddress& address, quint16 port, QString* failure) {
    sockaddr_in ipv4{};
    sockaddr_in6 ipv6{};
    const bool isIpv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    const sockaddr* bound = nullptr;
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (isIpv6) {
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = qToBigEndian(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&ipv6.sin6_addr, bytes.c, sizeof bytes.c);
        bound = reinterpret_cast<const sockaddr*>(&ipv6);
        // "::" stands for every network, IPv4 included.
        flags |= address == QHostAddress::AnyIPv6 ? MHD_USE_DUAL_STACK : MHD_USE_IPv6;
    } else {
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = qToBigEndian(port);
        ipv4.sin_addr.s_addr = qToBigEndian(address.toIPv4Address());
        bound = reinterpret_cast<const sockaddr*>(&ipv4);
    }
    d->daemon = MHD_start_daemon(
        flags, port, nullptr, nullptr, &Private::Access, d.get(), MHD_OPTION_SOCK_ADDR, bound,
        MHD_OPTION_CONNECTION_LIMIT, unsigned(MaxConnections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        unsigned(MaxConnectionsPerAddress), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        std::size_t(MaxHeadBytes), MHD_OPTION_CONNECTION_TIMEOUT, unsigned(RequestSeconds),
        // HTTP/1.1 without a Host header, and spaces in a path, are refused with 400.
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_NOTIFY_COMPLETED, &Private::Completed, d.get(),
        MHD_OPTION_NOTIFY_CONNECTION, &Private::Notify, d.get(), MHD_OPTION_END);
    if (!d->daemon) {
        if (failure)
            *failure = QStringLiteral("cannot listen on %1 port %2 (in use, or not an address "
                                      "of this machine)")
                           .arg(address.toString())
                           .arg(port);
        return false;
    }
    m_slowSenders.start();
    return true;
}

void HttpServer::StopTaking() {
    d->stopping = true;
    if (d->daemon && d->quiesced == MHD_INVALID_SOCKET)
        d->quiesced = MHD_quiesce_daemon(d->daemon);
    if (d->Unfinished().empty())
        QMetaObject::invokeMethod(this, &HttpServer::Drained, Qt::QueuedConnection);
}

void HttpServer::Stop() {
    m_slowSenders.stop();
    if (!d->daemon)
        return;
    d->stopping = true;
    d->stopped = true;
    // The daemon cannot stop while a connection waits suspended: each gets its answer now.
    for (const std::shared_ptr<Exchange>& exchange : d->Unfinished())
        exchange->Answer(Stopping());
    MHD_stop_daemon(std::exchange(d->daemon, nullptr));
    if (d->quiesced != MHD_INVALID_SOCKET) {
#ifdef _WIN32
        closesocket(d->quiesced);
#else
        ::close(d->quiesced);
#endif
        d->quiesced = MHD_INVALID_SOCKET;
    }
}

void HttpServer::DropSlowSenders() {
    const Clock::time_point now = Clock::now();
    const std::lock_guard lock(d->mutex);
    for (Peer* peer : d->peers) {
        if (peer->busy || peer->dropped || now - peer->since <= RequestTime)
            continue;
        // The daemon sees the connection end, and closes it as it closes any other.
        peer->dropped = true;
#ifdef _WIN32
        ::shutdown(peer->socket, SD_BOTH);
#else
        ::shutdown(peer->socket, SHUT_RDWR);
#endif
    }
}

} // namespace alpaca
