// The panel through a running kelvane-alpaca that holds its port: each request's frames go
// with commandstring, and the server's answer carries the panel's answers or why there were
// none. The server's panel is connected if it is not, and never disconnected.
#pragma once

#include "ctl/access.h"
#include "remote/server_calls.h"

#include <QNetworkAccessManager>
#include <QUrl>
#include <optional>

namespace ctl {

class ServerAccess : public PanelAccess {
public:
    // With `verbose`, every frame and answer goes to standard error.
    ServerAccess(const QUrl& server, bool verbose);

    Ran Open() override;
    Ran Run(const panel::Request& request, int timeoutMs) override;

    QString ServedPort() const override { return m_panelPort; }

private:
    // Waits for the reply at most `timeoutMs`; nothing when the time ran out first.
    std::optional<remote::CallResult> Await(QNetworkReply* reply, bool alpaca, int timeoutMs);

    QNetworkAccessManager m_manager;
    remote::ServerCalls m_calls;
    bool m_verbose;
    QString m_panelPort;
};

} // namespace ctl
