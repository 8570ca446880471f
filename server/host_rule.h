// Which host a request may name: this machine, by one of its addresses or names. A web page can
// make a browser send requests to this server under a name of the page's own that it points at
// 127.0.0.1 (DNS rebinding); such a request names no host of this machine, and is refused
// whatever its path, before anything else reads it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace server {

class HostRule {
public:
    // localhost, and this machine's host name alone, with its local domain and with .local.
    static QStringList MachineNames();

    explicit HostRule(const QStringList& names = MachineNames());

    // Whether a request's Host header names this machine: one of the names, a loopback address
    // or an address of one of its interfaces, with any port or none. A request without one
    // (HTTP/1.0; the daemon refuses HTTP/1.1 without it) comes from no browser, and passes.
    bool Allows(std::optional<QByteArrayView> host) const;

    // Why a request naming `host` is refused, for the person who sent it.
    QString Refusal(QByteArrayView host) const;

private:
    bool Decide(QByteArrayView header) const;

    // Lower case, without a trailing dot.
    QStringList m_names;
    // Headers already allowed by a name or a loopback address, which stay allowed: a client
    // sends the same one every time, and reading it again costs more than the rest of a
    // request. A few at most.
    mutable QSet<QByteArray> m_known;
};

} // namespace server
