// The panel through a running kelvane-alpaca that holds its port: each request's frames go
// with commandstring, and the server's answer carries the panel's answers or why there were
// none. Its connection to the server's panel is its own: made when it starts, let go when it
// ends, so that no other client loses the panel.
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
    ~ServerAccess() override;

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
    bool m_holding = false;
};

} // namespace ctl
