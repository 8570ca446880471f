// The HTTP side: cpp-httplib's server on threads of its own. Each request is read into an
// HttpCall and handed to the router on the thread that owns the panel; the HTTP thread waits
// for that call's reply alone, so a call that waits for the panel (connecting) holds up no
// other. The panel's thread never waits on HTTP.
#pragma once

#include <QHostAddress>
#include <QString>
#include <memory>

namespace alpaca {

class Router;

class HttpServer {
public:
    // Limits that keep a client from holding the server: bodies larger than this are answered
    // with 413, and a connection that sends or reads nothing for the time-out is closed.
    static constexpr std::size_t MaxBodyBytes = 64 * 1024;
    static constexpr int TimeoutSeconds = 5;
    // How many requests are served at once.
    static constexpr int Threads = 8;

    // The router must outlive the server.
    explicit HttpServer(Router& router);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the address and port and starts serving; false, and why, when the port cannot be
    // bound.
    bool Listen(const QHostAddress& address, quint16 port, QString* failure);
    // Stops serving; requests under way get 503.
    void Stop();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace alpaca
