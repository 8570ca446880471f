// The server's own paths, whatever protocol it serves: what its own clients (the control page,
// an attached window, kelvane-ctl) read and ask under /kelvane/v1/ (state, traffic, events,
// freeing the port, the panel's requests by name), and the page's files. Every
// other path goes to the protocol served beside them.
#pragma once

#include "server/device.h"
#include "server/http_call.h"

namespace server {

class Monitor;

class OwnPaths : public CallHandler {
public:
    // The device, the monitor and the protocol must outlive it.
    OwnPaths(Device& device, Monitor& monitor, CallHandler& protocol);

    void Handle(const HttpCall& call, const Replier& reply) override;

private:
    HttpReply FreePort(const HttpCall& call);
    // One of the panel's requests, named, built by panel::Request: answered once the panel has
    // answered it; a request the panel does not take is refused, and nothing is written.
    void NamedRequest(const HttpCall& call, const Replier& reply);

    Device& m_device;
    Monitor& m_monitor;
    CallHandler& m_protocol;
};

} // namespace server
