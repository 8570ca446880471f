// One run of kelvane-ctl: opens the panel's port through the same link as the window, or
// reaches a kelvane-alpaca that holds it, runs the commands in order, each as a request that
// waits for its answers, and keeps what the answers reported.
#pragma once

#include "ctl/access.h"
#include "ctl/invocation.h"
#include "panel/report.h"
#include "platform/port_info.h"
#include "remote/server_finder.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace ctl {

// One command: the frames it sent and the answers that it waited for.
struct Exchange {
    QString command;
    QStringList sent;
    QStringList answers;
};

class Session : public QObject {
    Q_OBJECT

public:
    explicit Session(const Invocation& invocation, QObject* parent = nullptr);
    ~Session() override;

    // Runs every command; the exit status says how it ended, and Failure() why, if it failed.
    ExitStatus Run();

    const QString& Failure() const { return m_failure; }
    // The device or the server as the user named it.
    const QString& Device() const { return m_invocation.device(); }
    // Through a server: its address, and the panel's port as it said (empty until then).
    const QString& Server() const { return m_invocation.server; }
    QString ServerPanelPort() const { return m_access->ServedPort(); }
    // What the panel's answers to the commands reported, the latest of each.
    const panel::PanelReport& Report() const { return m_report; }
    const QList<Exchange>& Exchanges() const { return m_exchanges; }
    // The ports and the servers that a "ports" command listed.
    const QList<platform::PortInfo>& ListedPorts() const { return m_listedPorts; }
    const QList<remote::FoundServer>& ListedServers() const { return m_listedServers; }

signals:
    // A "ports" command listed these, in the order of the commands.
    void PortsListed(const QList<platform::PortInfo>& ports,
                     const QList<remote::FoundServer>& servers);

private:
    ExitStatus RunCommand(const Command& command);
    void ListPorts();
    ExitStatus Fail(ExitStatus status, const QString& failure);

    Invocation m_invocation;
    std::unique_ptr<PanelAccess> m_access;
    panel::PanelReport m_report;
    QList<Exchange> m_exchanges;
    QList<platform::PortInfo> m_listedPorts;
    QList<remote::FoundServer> m_listedServers;
    QString m_failure;
};

} // namespace ctl
