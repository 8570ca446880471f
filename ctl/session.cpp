/*
 * Carries out the commands of one Invocation in order and gathers what they yield for the report.
 * The access, a port or a server, is chosen at construction and opened once, before the first
 * command, if some command needs the panel. The first failure ends the run and leaves its reason
 * for the caller, while exchanges and answers collected until then are kept.
 */
#include "ctl/session.h"

#include "ctl/port_access.h"
#include "ctl/server_access.h"
#include "panel/ports.h"
#include "server/keys/keys.h"

#include <QEventLoop>

namespace ctl {
namespace {

// How long "ports" waits for servers to answer discovery: on this machine they answer
// within milliseconds.
constexpr int DiscoveryWindowMs = 500;

// The request that a command makes of the panel.
panel::Request RequestFor(const Command& command) {
    using Kind = Command::Kind;
    switch (command.kind) {
    case Kind::On:
        return panel::Request::LightOn();
    case Kind::Off:
        return panel::Request::LightOff();
    case Kind::Brightness:
        return panel::Request::SetBrightness(command.value);
    case Kind::Frequency:
        return panel::Request::SetFrequency(command.value);
    case Kind::Status:
    case Kind::Ports:
        break;
    }
    // "ports" does not get this far, since RunCommand handles it first; "status" does.
    return panel::Request::Status();
}

// ParseArguments lets through a port or a server, not both. For "ports" alone both may be empty,
// and the PortAccess made here is never opened.
std::unique_ptr<PanelAccess> AccessFor(const Invocation& invocation) {
    if (!invocation.server.isEmpty())
        return std::make_unique<ServerAccess>(QUrl(invocation.server), invocation.verbose);
    return std::make_unique<PortAccess>(invocation.port, invocation.settleSeconds,
                                        invocation.verbose);
}

} // namespace

Session::Session(const Invocation& invocation, QObject* parent)
    : QObject(parent), m_invocation(invocation), m_access(AccessFor(invocation)) {}

Session::~Session() = default;

ExitStatus Session::Run() {
    // Opening precedes all commands, so in "ports on" a port that will not open also prevents the
    // listing.
    if (m_invocation.needsPort())
        if (const Ran opened = m_access->Open(); opened.status != Answered)
            return Fail(opened.status, opened.failure);
    for (const Command& command : std::as_const(m_invocation.commands))
        if (const ExitStatus status = RunCommand(command); status != Answered)
            return status;
    return Answered;
}

ExitStatus Session::RunCommand(const Command& command) {
    if (command.kind == Command::Kind::Ports) {
        ListPorts();
        return Answered;
    }
    const Ran ran = m_access->Run(RequestFor(command), m_invocation.timeoutMs);
    // Recorded before the status is tested, so that the report also shows the frames of a command
    // that failed. A request that sent nothing leaves no entry.
    if (!ran.sent.isEmpty())
        m_exchanges.append({command.word, ran.sent, ran.answers});
    if (ran.status != Answered)
        return Fail(ran.status, ran.failure);
    m_report.Update(ran.report);
    return Answered;
}

void Session::ListPorts() {
    m_listedPorts = panel::MachinePorts();
    // Servers are appended as they are found, so a second "ports" would otherwise list the first
    // one's again.
    m_listedServers.clear();
    remote::ServerFinder finder(server::keys::CtlOrigin, m_invocation.discoveryPort);
    QEventLoop loop;
    connect(&finder, &remote::ServerFinder::Found, &loop,
            [this](const remote::FoundServer& server) { m_listedServers.append(server); });
    connect(&finder, &remote::ServerFinder::Finished, &loop, &QEventLoop::quit);
    finder.Look(DiscoveryWindowMs);
    loop.exec();
    // Emitted after the search has ended, so listeners get both lists complete, even if they are
    // empty.
    emit PortsListed(m_listedPorts, m_listedServers);
}

ExitStatus Session::Fail(ExitStatus status, const QString& failure) {
    m_failure = failure;
    return status;
}

} // namespace ctl
