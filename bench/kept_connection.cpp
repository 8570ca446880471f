/*
 * Speaks just enough HTTP/1.1 to put one request at a time on a socket that stays open between
 * them. Ask sends the request, calls ReadMore until the head and then the body are whole, and
 * removes exactly that answer from m_received, so the next call starts at the next answer. Get and
 * Put build the requests that Ask sends as they are.
 */
#include "kept_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {
namespace {

sockaddr_in Loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

KeptConnection::KeptConnection(quint16 port) : m_socket(::socket(AF_INET, SOCK_STREAM, 0)) {
    const sockaddr_in address = Loopback(port);
    if (m_socket < 0 ||
        ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
}

KeptConnection::~KeptConnection() {
    if (m_socket >= 0)
        ::close(m_socket);
}

void KeptConnection::ReadMore() {
    char buffer[4096];
    const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
    // Zero means that the other end closed the connection, a negative result that the read failed.
    if (got <= 0)
        throw std::runtime_error("the server closed a kept connection");
    m_received.append(buffer, got);
}

QByteArray KeptConnection::Ask(const QByteArray& request) {
    // send may accept only part of the request, so the loop goes on from what was taken.
    // MSG_NOSIGNAL turns a closed connection into an error result instead of a SIGPIPE that would
    // end the process.
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t wrote = ::send(m_socket, request.constData() + sent,
                                     std::size_t(request.size() - sent), MSG_NOSIGNAL);
        if (wrote <= 0)
            throw std::runtime_error("cannot send on a kept connection");
        sent += wrote;
    }
    qsizetype headEnd;
    while ((headEnd = m_received.indexOf("\r\n\r\n")) < 0)
        ReadMore();
    // Header names may come in any case, so the head is lowered once and the searches below use
    // lower case.
    const QByteArray head = m_received.left(headEnd).toLower();
    if (!head.startsWith("http/1.1 200 "))
        throw std::runtime_error("answered " + head.left(head.indexOf('\r')).toStdString());
    const qsizetype length = head.indexOf("\r\ncontent-length:");
    if (length < 0)
        throw std::runtime_error("an answer without a Content-Length");
    const qsizetype lengthEnd = head.indexOf('\r', length + 2);
    // 17 is the length of the search text, line break included: "\r\ncontent-length: 42" leaves "
    // 42", trimmed to 42. When this is the last header no line break follows, and -1 takes the
    // rest.
    const qsizetype bodySize =
        head.mid(length + 17, lengthEnd < 0 ? -1 : lengthEnd - length - 17).trimmed().toLongLong();
    const qsizetype bodyStart = headEnd + 4;
    while (m_received.size() < bodyStart + bodySize)
        ReadMore();
    const QByteArray body = m_received.mid(bodyStart, bodySize);
    m_received.remove(0, bodyStart + bodySize);
    return body;
}

QByteArray Get(const QByteArray& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Content-Length counts the bytes of the form: "Brightness=120" gives 14.
QByteArray Put(const QByteArray& path, const QByteArray& form) {
    return "PUT " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           QByteArray::number(form.size()) + "\r\n\r\n" + form;
}

// Binding to port 0 makes the system choose a port, which getsockname then reads back. The probe
// is closed again so that a server can bind the port; nothing reserves it until then.
quint16 FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot find a free port");
    ::close(probe);
    return ntohs(address.sin_port);
}

} // namespace bench
