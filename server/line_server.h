// The panel's line on a TCP port, for clients that speak the panel's own frames (an INDI
// driver on another machine, a script): each connection writes frames and reads the answers to
// them. Every frame goes through the device's one queue like any Alpaca call, names its client
// in the traffic, and only frames of one of the panel's requests are written. A connection whose
// bytes are not frames (an HTTP request line from a web page, anything before the first ">") is
// closed before anything of it is written, so that a page cannot switch the panel through it.
#pragma once

#include "server/device.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

namespace server {

class LineServer : public QObject {
    Q_OBJECT

public:
    // The most requests one connection may have waiting; more, and it is closed: it does not
    // wait for its answers.
    static constexpr int MaxWaiting = 64;

    // The device must outlive it.
    explicit LineServer(Device& device, QObject* parent = nullptr);

    bool Listen(const QHostAddress& address, quint16 port, QString* failure);

private:
    Device& m_device;
    QTcpServer m_server;
};

} // namespace server
