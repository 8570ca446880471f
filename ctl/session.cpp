#include "ctl/session.h"

#include "ctl/report.h"
#include "panel/frames.h"
#include "panel/ports.h"
#include "platform/serial_control.h"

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

// The frames a command sends and the letters of the answers it waits for.
std::pair<QStringList, QString> FramesAndAnswers(const Command& command) {
    using Kind = Command::Kind;
    switch (command.kind) {
    case Kind::Status:
        // Nothing reads an answer to the status query, so none is awaited.
        return {panel::OpeningQueries(), QStringLiteral("JVQ")};
    case Kind::On:
        return {{panel::LightOnFrame()}, QStringLiteral("L")};
    case Kind::Off:
        return {{panel::LightOffFrame()}, QStringLiteral("D")};
    case Kind::Brightness:
        return {{panel::BrightnessFrame(command.value)}, QStringLiteral("B")};
    case Kind::Frequency:
        return {{panel::FrequencyFrame(command.value - 1)}, QStringLiteral("F")};
    case Kind::Ports:
        break;
    }
    return {};
}

// The letter of an answer's code, if it has the form of one.
QChar AnswerLetter(const QString& response) {
    return response.size() >= 2 && response[0] == u'*' ? response[1] : QChar();
}

} // namespace

Session::Session(const Invocation& invocation, QObject* parent)
    : QObject(parent), m_invocation(invocation) {
    m_link.SetSettleSeconds(invocation.settleSeconds);
    m_link.SetSendsOpeningQueries(false);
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
    const panel::LinkState state = m_link.State();
    if (state.kind == panel::LinkState::Kind::OpenFailed)
        return Fail(PortWouldNotOpen, QStringLiteral("couldn't open it: code %1, %2")
                                          .arg(state.errorCode)
                                          .arg(platform::OpenErrorMeaning(state.errorCode)));
    return Answered;
}

ExitStatus Session::RunCommand(const Command& command) {
    if (command.kind == Command::Kind::Ports) {
        m_listedPorts = panel::MachinePorts();
        emit PortsListed(m_listedPorts);
        return Answered;
    }
    const auto [frames, letters] = FramesAndAnswers(command);
    Exchange exchange{command.word, {}, {}};
    for (const QString& frame : frames) {
        m_link.Send(frame);
        if (m_link.State().kind != panel::LinkState::Kind::Connected)
            return Fail(DeviceWentAway, QStringLiteral("the device went away"));
        exchange.sent.append(frame);
    }
    const ExitStatus status = AwaitAnswers(letters, exchange);
    m_exchanges.append(exchange);
    return status;
}

ExitStatus Session::AwaitAnswers(QString letters, Exchange& exchange) {
    QEventLoop loop;
    ExitStatus status = Answered;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, [&] {
        status = Fail(NoAnswer, QStringLiteral("no answer to %1 within %2 ms")
                                    .arg(exchange.sent.join(u' '))
                                    .arg(m_invocation.timeoutMs));
        loop.quit();
    });
    connect(&m_link, &panel::PanelLink::ResponseReceived, &loop, [&](const QString& response) {
        const QChar letter = AnswerLetter(response);
        if (letter.isNull() || !letters.contains(letter))
            return;
        letters.remove(letter);
        exchange.answers.append(response);
        Take(response);
        if (letters.isEmpty())
            loop.quit();
    });
    connect(&m_link, &panel::PanelLink::StateChanged, &loop, [&](const panel::LinkState& state) {
        if (state.kind != panel::LinkState::Kind::Lost)
            return;
        status = Fail(DeviceWentAway, QStringLiteral("the device went away"));
        loop.quit();
    });
    deadline.start(m_invocation.timeoutMs);
    loop.exec();
    return status;
}

void Session::Take(const QString& answer) {
    const panel::ResponseEffect effect = panel::Interpret(answer);
    if (effect.id)
        m_report.id = effect.id;
    if (effect.version)
        m_report.version = effect.version;
    if (effect.brightness)
        m_report.brightness = effect.brightness;
    if (effect.frequencyRow)
        m_report.frequencyRow = effect.frequencyRow;
    if (AnswerLetter(answer) == u'L' || AnswerLetter(answer) == u'D')
        m_report.lightOn = AnswerLetter(answer) == u'L';
}

ExitStatus Session::Fail(ExitStatus status, const QString& failure) {
    m_failure = failure;
    return status;
}

} // namespace ctl
