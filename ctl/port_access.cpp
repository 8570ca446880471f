/*
 * Turns the event-driven panel link into calls that block, so that commands can run one after
 * another. Open and Run each start something on the link, spin a local event loop until its signal
 * arrives, and translate the result into a Ran with an exit status and a message. Open comes
 * first, and Run then uses the same open link for one request at a time.
 */
#include "ctl/port_access.h"

#include "ctl/report.h"
#include "panel/ports.h"

#include <QEventLoop>

namespace ctl {
namespace {

// The port the user named: a port of the list by its name or device, else the device itself.
platform::PortInfo PortNamed(const QString& name) {
    // The first match in the list wins. A name that is not listed, such as a link to a device, is
    // tried as the device itself.
    for (const platform::PortInfo& port : panel::MachinePorts())
        if (port.Name == name || port.location == name)
            return port;
    return {name, name};
}

// Also builds the success of Open, as Answered with no text; frames, answers and report stay
// empty.
Ran Failure(ExitStatus status, const QString& why) {
    Ran ran;
    ran.status = status;
    ran.failure = why;
    return ran;
}

} // namespace

// The signals are connected here, before Open, so that nothing passing during the opening is
// missed. Answers go through Printable because they come from outside.
PortAccess::PortAccess(const QString& port, qint64 settleSeconds, bool verbose)
    : m_port(port), m_link(panel::LinkProfile::Requester(settleSeconds)) {
    if (verbose) {
        QObject::connect(&m_link, &panel::PanelLink::FrameSent, &m_link,
                         [](const QString& frame) { WriteError(QStringLiteral("sent ") + frame); });
        QObject::connect(&m_link, &panel::PanelLink::ResponseReceived, &m_link,
                         [](const QString& response) {
                             WriteError(QStringLiteral("received ") + Printable(response));
                         });
    }
}

// The state is read after the wait, when it is no longer Settling: a failed opening keeps its code
// for the message, and anything else but Connected counts as a lost device.
Ran PortAccess::Open() {
    m_link.Open(PortNamed(m_port));
    AwaitSettled();
    const panel::LinkState state = m_link.State();
    if (state.kind == panel::LinkState::Kind::OpenFailed)
        return Failure(PortWouldNotOpen, QStringLiteral("couldn't open it: code %1, %2")
                                             .arg(state.errorCode)
                                             .arg(panel::OpenErrorMeaning(state.errorCode)));
    if (state.kind != panel::LinkState::Kind::Connected)
        return Failure(DeviceWentAway, QStringLiteral("the device went away"));
    return Failure(Answered, {});
}

void PortAccess::AwaitSettled() {
    // Without this test, a link already past settling might send no further change, and the loop
    // below would never end.
    if (m_link.State().kind != panel::LinkState::Kind::Settling)
        return;
    QEventLoop loop;
    QObject::connect(&m_link, &panel::PanelLink::StateChanged, &loop,
                     [&](const panel::LinkState& state) {
                         if (state.kind != panel::LinkState::Kind::Settling)
                             loop.quit();
                     });
    loop.exec();
}

Ran PortAccess::Run(const panel::Request& request, int timeoutMs) {
    QEventLoop loop;
    panel::RequestOutcome outcome;
    // The loop is the connection's context, so the connection ends with this call and the captured
    // locals are not touched later. The wait relies on Finished coming after Start has returned.
    QObject::connect(m_link.Start(request, timeoutMs), &panel::PanelRequest::Finished, &loop,
                     [&](const panel::RequestOutcome& finished) {
                         outcome = finished;
                         loop.quit();
                     });
    loop.exec();

    Ran ran;
    // Copied for failures as well, so that Session can record what was sent before a time-out.
    ran.sent = outcome.sent;
    ran.answers = outcome.answers;
    using Kind = panel::RequestOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Answered:
        ran.status = Answered;
        ran.report = outcome.report;
        return ran;
    case Kind::NoAnswer:
        ran.status = NoAnswer;
        // Of the opening queries, the one the panel left unanswered.
        ran.failure = QStringLiteral("no answer to %1 within %2 ms")
                          .arg(outcome.FirstUnanswered())
                          .arg(outcome.timeoutMs);
        return ran;
    case Kind::DeviceWentAway:
    case Kind::NotOpen:
        ran.status = DeviceWentAway;
        ran.failure = QStringLiteral("the device went away");
        return ran;
    case Kind::NotSent:   // one command at a time: none waits for another
    case Kind::Withdrawn: // ctl takes none back
    case Kind::Invalid:
        break;
    }
    // These outcomes leave the status at the value a new Ran starts with, and take their text from
    // the link.
    ran.failure = outcome.Failure();
    return ran;
}

} // namespace ctl
