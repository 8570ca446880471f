// One kept-alive HTTP/1.1 connection to this machine, a request at a time, as a polling client
// holds one. A plain blocking socket, so that the client's own cost is small and the same for
// every server it is pointed at.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace bench {

class KeptConnection {
public:
    // Connects to 127.0.0.1 at the port; throws when it cannot.
    explicit KeptConnection(quint16 port);
    ~KeptConnection();
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;

    // Sends a whole request and reads the whole answer; its body. Throws on anything but a
    // 200 with a Content-Length, or a closed connection.
    QByteArray Ask(const QByteArray& request);

private:
    // Reads more of the answer into m_received; throws once the connection ends.
    void ReadMore();

    int m_socket = -1;
    QByteArray m_received;
};

// A request of this client: GET of a path, or PUT of a form.
QByteArray Get(const QByteArray& path);
QByteArray Put(const QByteArray& path, const QByteArray& form);

// A TCP port on 127.0.0.1 that nothing listens on just now.
quint16 FreePort();

} // namespace bench
