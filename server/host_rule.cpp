#include "server/host_rule.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSysInfo>
#include <QUrl>

namespace server {
namespace {

// The host of a Host header, as a URL's host: lower case, an IPv6 address without brackets.
// Nothing for a header that is not a host with an optional port.
std::optional<QString> HostOf(QByteArrayView header) {
    const QUrl url(QStringLiteral("http://") + QString::fromLatin1(header), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QString host = url.host();
    if (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

} // namespace

QStringList HostRule::MachineNames() {
    QStringList names = {QStringLiteral("localhost")};
    const QString hostName = QSysInfo::machineHostName().toLower();
    if (hostName.isEmpty())
        return names;
    const QString shortName = hostName.section(u'.', 0, 0);
    names << hostName << shortName << shortName + QStringLiteral(".local");
    if (const QString domain = QHostInfo::localDomainName().toLower(); !domain.isEmpty())
        names << shortName + u'.' + domain;
    names.removeDuplicates();
    return names;
}

HostRule::HostRule(const QStringList& names) : m_names(names) {}

bool HostRule::Allows(std::optional<QByteArrayView> header) const {
    if (!header)
        return true;
    if (m_known.contains(header->toByteArray()))
        return true;
    return Decide(*header);
}

bool HostRule::Decide(QByteArrayView header) const {
    constexpr qsizetype KnownAtMost = 16;
    const std::optional<QString> host = HostOf(header);
    if (!host)
        return false;
    bool forGood = false;
    // An address cannot be pointed elsewhere as a name can: any of this machine's will do.
    // Those of its interfaces may change; loopback and the names do not.
    if (QHostAddress address; address.setAddress(*host)) {
        forGood = address.isLoopback();
        if (!forGood && !QNetworkInterface::allAddresses().contains(address))
            return false;
    } else if (m_names.contains(*host)) {
        forGood = true;
    } else {
        return false;
    }
    if (forGood && m_known.size() < KnownAtMost)
        m_known.insert(header.toByteArray());
    return true;
}

QString HostRule::Refusal(QByteArrayView host) const {
    return QStringLiteral("the Host \"%1\" is not this machine: address it as %2, or by one of "
                          "its addresses")
        .arg(QString::fromLatin1(host), m_names.join(QStringLiteral(", ")));
}

} // namespace server
