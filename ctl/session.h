// One run of kelvane-ctl: opens the panel's port through the same link as the window, runs the
// commands in order, each as a request that waits for its answers, and keeps what the answers
// reported.
#pragma once

#include "ctl/invocation.h"
#include "panel/panel_link.h"
#include "panel/report.h"
#include "platform/serial_ports.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace ctl {

// The exit status, for scripts.
enum ExitStatus {
    Answered = 0,
    Failed = 1,
    WrongUsage = 2,
    PortWouldNotOpen = 3,
    NoAnswer = 4,
    DeviceWentAway = 5,
};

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

    // Runs every command; the exit status says how it ended, and Failure() why, if it failed.
    ExitStatus Run();

    const QString& Failure() const { return m_failure; }
    // The device as the user named it.
    const QString& Device() const { return m_invocation.port; }
    // What the panel's answers to the commands reported, the latest of each.
    const panel::PanelReport& Report() const { return m_report; }
    const QList<Exchange>& Exchanges() const { return m_exchanges; }
    // The ports that a "ports" command listed.
    const QList<platform::PortInfo>& ListedPorts() const { return m_listedPorts; }

signals:
    // A "ports" command listed these, in the order of the commands.
    void PortsListed(const QList<platform::PortInfo>& ports);

private:
    ExitStatus OpenPort();
    // Handles events until the panel has settled or its device went away.
    void AwaitSettled();
    ExitStatus RunCommand(const Command& command);
    ExitStatus Fail(ExitStatus status, const QString& failure);

    Invocation m_invocation;
    panel::PanelLink m_link;
    panel::PanelReport m_report;
    QList<Exchange> m_exchanges;
    QList<platform::PortInfo> m_listedPorts;
    QString m_failure;
};

} // namespace ctl
