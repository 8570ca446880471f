#include "ctl/session.h"

#include "ctl/report.h"
#include "panel/frames.h"
#include "panel/ports.h"

#include <QEventLoop>
#include <QTimer>

namespace ctl {
namespace {

// The port the user named: a port of the list by its name or device, else the device itself.
platform::PortInfo PortNamed(const QString& name) {
    for (const platform::PortInfo& port : panel::MachinePorts())
        if (port.Name == name || port.location == name)
            return port;
    return {name, name};
}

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
    return panel::Request::Status();
}

// A script tool meets whatever the device sends: it keeps a bounded tail, reads answers that
// follow line ends, and waits for the panel without spinning a core.
panel::LinkOptions CtlLinkOptions(const Invocation& invocation) {
    panel::LinkOptions options;
    options.settleSeconds = invocation.settleSeconds;
    options.sendsOpeningQueries = false;
    options.reconnectsByItself = false;
    return options;
}

} // namespace

Session::Session(const Invocation& invocation, QObject* parent)
    : QObject(parent), m_invocation(invocation), m_link(CtlLinkOptions(invocation)) {
    if (invocation.verbose) {
        connect(&m_link, &panel::PanelLink::FrameSent, this,
                [](const QString& frame) { WriteError(QStringLiteral("sent ") + frame); });
        connect(&m_link, &panel::PanelLink::ResponseReceived, this, [](const QString& response) {
            WriteError(QStringLiteral("received ") + Printable(response));
        });
    }
}

ExitStatus Session::Run() {
    if (m_invocation.needsPort())
        if (const ExitStatus opened = OpenPort(); opened != Answered)
            return opened;
    for (const Command& command : std::as_const(m_invocation.commands))
        if (const ExitStatus status = RunCommand(command); status != Answered)
            return status;
    return Answered;
}

ExitStatus Session::OpenPort() {
    m_link.Open(PortNamed(m_invocation.port));
    AwaitSettled();
    const panel::LinkState state = m_link.State();
    if (state.kind == panel::LinkState::Kind::OpenFailed)
        return Fail(PortWouldNotOpen, QStringLiteral("couldn't open it: code %1, %2")
                                          .arg(state.errorCode)
                                          .arg(panel::OpenErrorMeaning(state.errorCode)));
    if (state.kind != panel::LinkState::Kind::Connected)
        return Fail(DeviceWentAway, QStringLiteral("the device went away"));
    return Answered;
}

void Session::AwaitSettled() {
    if (m_link.State().kind != panel::LinkState::Kind::Settling)
        return;
    QEventLoop loop;
    connect(&m_link, &panel::PanelLink::StateChanged, &loop, [&](const panel::LinkState& state) {
        if (state.kind != panel::LinkState::Kind::Settling)
            loop.quit();
    });
    loop.exec();
}

ExitStatus Session::RunCommand(const Command& command) {
    if (command.kind == Command::Kind::Ports) {
        m_listedPorts = panel::MachinePorts();
        emit PortsListed(m_listedPorts);
        return Answered;
    }
    QEventLoop loop;
    panel::RequestOutcome outcome;
    panel::PanelRequest* request = m_link.Start(RequestFor(command), m_invocation.timeoutMs);
    connect(request, &panel::PanelRequest::Finished, &loop,
            [&](const panel::RequestOutcome& finished) {
                outcome = finished;
                loop.quit();
            });
    loop.exec();

    using Kind = panel::RequestOutcome::Kind;
    if (!outcome.sent.isEmpty())
        m_exchanges.append({command.word, outcome.sent, outcome.answers});
    switch (outcome.kind) {
    case Kind::Answered:
        m_report.Update(outcome.report);
        return Answered;
    case Kind::NoAnswer:
        return Fail(NoAnswer, QStringLiteral("no answer to %1 within %2 ms")
                                  .arg(outcome.sent.join(u' '))
                                  .arg(outcome.timeoutMs));
    case Kind::DeviceWentAway:
    case Kind::NotOpen:
        return Fail(DeviceWentAway, QStringLiteral("the device went away"));
    case Kind::NotSent:   // one command at a time: none waits for another
    case Kind::Withdrawn: // ctl takes none back
    case Kind::Invalid:
        break;
    }
    return Fail(Failed, outcome.Failure());
}

ExitStatus Session::Fail(ExitStatus status, const QString& failure) {
    m_failure = failure;
    return status;
}

} // namespace ctl
