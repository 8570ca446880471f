/*
 * Puts a real INDI server with its drivers in front of a played panel and works it through the
 * INDI command-line programs, a plain socket and an INDI client. The played panel answers from
 * timers in the test's own event loop, so a wait during which the driver talks to it must keep
 * events running; Run() and QTest::qWaitFor() do. The usual order is to wait for the driver, start
 * the listener, set the port and connect, as Rig::Connect() does. After that, states are awaited
 * through the server and the frames compared with what the panel received.
 */
#include "indi_rig.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <fcntl.h>
#include <libindi/basedevice.h>
#include <libindi/indipropertynumber.h>
#include <libindi/indipropertytext.h>
#include <sys/file.h>
#include <unistd.h>

namespace indi_testing {
namespace {

// Longer than the -t limits of 2 s and 10 s passed to the programs below, so they normally end by
// themselves and their exit code is seen.
constexpr int ClientTimeoutMs = 20000;
constexpr int StartTimeoutMs = 20000;
constexpr int WaitTimeoutMs = 10000;

// Runs a program to its end while events (and so the panel) are handled.
ClientRun Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Made before the start, so that the end of a very quick program is not missed. A program that
    // cannot be started never emits finished() and costs the whole timeout.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(program, arguments);
    if (!finished.wait(ClientTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), process.readAll().trimmed()};
}

QString StateIs(const QString& device, const QString& property, const QString& state) {
    static const QStringList states{"Idle", "Ok", "Busy", "Alert"};
    // INDI numbers the states in the order of this list: "Ok" of PANEL_INFO becomes
    // "<device>.PANEL_INFO._STATE"==1. A name not in the list gives -1, which no state equals.
    return QStringLiteral("\"%1.%2._STATE\"==%3").arg(device, property).arg(states.indexOf(state));
}

} // namespace

// One timer polls the terminal every 2 ms; the other is single-shot and is armed again for as long
// as answers are due.
PlayedPanel::PlayedPanel(const sim::PanelState& initial) : m_panel(initial) {
    connect(&m_timer, &QTimer::timeout, this, &PlayedPanel::Answer);
    m_timer.start(2);
    m_pace.setSingleShot(true);
    connect(&m_pace, &QTimer::timeout, this, &PlayedPanel::SendDue);
}

QByteArray PlayedPanel::TakeWire() {
    // Picks up what arrived since the last poll; the exchange then empties the record, so the next
    // call returns only later bytes.
    Answer();
    return std::exchange(m_wire, {});
}

bool PlayedPanel::WaitForWire(const QByteArray& wire) {
    return QTest::qWaitFor(
        [&] {
            Answer();
            // Compares everything since the last TakeWire(), not just its end, and leaves it there
            // to be taken.
            return m_wire == wire;
        },
        WaitTimeoutMs);
}

void PlayedPanel::Answer() {
    if (!m_pty)
        return;
    const QByteArray received = m_pty->takeReceived();
    m_wire += received;
    // The panel carries out each frame before its answer is looked at, so its state changes even
    // when the answer is left out below.
    for (QByteArray answer : m_panel.Receive(received)) {
        if (m_silent || (!m_leftOut.isEmpty() && answer.startsWith(m_leftOut)))
            continue;
        // Loses its last byte, the closing "~": "*L01~" goes out as "*L01". This happens once, so
        // the next such answer is whole again.
        if (!m_cutShort.isEmpty() && answer.startsWith(m_cutShort)) {
            answer.chop(1);
            m_cutShort.clear();
        }
        m_due.append(m_prefix + answer);
    }
    // At 0 all answers go out at once. At 100, four answers queued together leave about 100, 200,
    // 300 and 400 ms later. A running timer is left alone, because the 2 ms poll would otherwise
    // keep pushing it back.
    if (m_answerEveryMs == 0)
        while (!m_due.isEmpty())
            m_pty->send(m_due.takeFirst());
    else if (!m_due.isEmpty() && !m_pace.isActive())
        m_pace.start(m_answerEveryMs);
}

void PlayedPanel::SendDue() {
    // The port may have gone between arming the timer and its firing.
    if (!m_pty || m_due.isEmpty())
        return;
    m_pty->send(m_due.takeFirst());
    if (!m_due.isEmpty())
        m_pace.start(m_answerEveryMs);
}

Server::Server(const QString& home, const QStringList& drivers) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    m_port = QString::number(probe.serverPort());
    // Frees the port for the server started below.
    probe.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // INDI drivers keep saved settings under the home directory; one of its own keeps the test
    // away from the user's.
    environment.insert(QStringLiteral("HOME"), home);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // The local socket lies in that home too, so servers side by side do not share one. With -r 0
    // a driver that dies is not started again, and its end stays visible.
    m_process.start(QStringLiteral(KELVANE_INDISERVER),
                    QStringList{QStringLiteral("-p"), m_port, QStringLiteral("-u"),
                                home + QStringLiteral("/indiserver.socket"), QStringLiteral("-r"),
                                QStringLiteral("0")} +
                        drivers);
    m_process.waitForStarted(StartTimeoutMs);
}

Server::~Server() {
    m_process.terminate();
    if (!m_process.waitForFinished())
        m_process.kill();
}

bool Server::WaitUntilReady() {
    const QDeadlineTimer deadline(StartTimeoutMs);
    // The server accepts clients before its driver has defined anything, so only a property that
    // can be read counts as ready. A server that has ended stops the wait early.
    while (!deadline.hasExpired() && IsRunning())
        if (Get(QStringLiteral("DRIVER_INFO.DRIVER_EXEC")).exitCode == 0)
            return true;
    return false;
}

bool Server::Set(const QStringList& assignments, const QString& type, const QString& device) {
    QStringList arguments{QStringLiteral("-p"), m_port};
    for (const QString& assignment : assignments) {
        // The type flag is repeated before each assignment: "-n" with A.X=1 and A.Y=2 gives -n
        // <device>.A.X=1 -n <device>.A.Y=2. The result tells how the program ended, not what the
        // driver made of the values; WaitForState() is for that.
        if (!type.isEmpty())
            arguments << type;
        arguments << device + u'.' + assignment;
    }
    return Run(QStringLiteral(KELVANE_INDI_SETPROP), arguments).exitCode == 0;
}

ClientRun Server::Get(const QString& element, const QString& device) {
    // With -1 the program prints the bare value, so the output can be compared directly.
    return Run(QStringLiteral(KELVANE_INDI_GETPROP),
               {QStringLiteral("-p"), m_port, QStringLiteral("-t"), QStringLiteral("2"),
                QStringLiteral("-1"), device + u'.' + element});
}

bool Server::WaitForState(const QString& property, const QString& state) {
    return WaitFor(StateIs(Device, property, state));
}

bool Server::WaitForState(const QString& element, const QString& state, const QString& value,
                          const QString& device) {
    // The expression compares numbers, so a switch's On and Off become 1 and 0. State and value
    // stand in one expression and must hold at the same moment: for P.E, "Ok" and "On" it is
    // "<device>.P._STATE"==1 && "<device>.P.E"==1.
    const QString number = value == "On" ? "1" : value == "Off" ? "0" : value;
    return WaitFor(StateIs(device, element.section(u'.', 0, 0), state) +
                   QStringLiteral(" && \"%1.%2\"==%3").arg(device, element, number));
}

bool Server::WaitFor(const QString& expression) {
    // With -w the program waits until the expression is true, for at most the 10 s of -t, and ends
    // with 0 only then.
    return Run(QStringLiteral(KELVANE_INDI_EVAL),
               {QStringLiteral("-p"), m_port, QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("10"), expression})
               .exitCode == 0;
}

Listener::Listener(const QString& port) {
    m_socket.connectToHost(QHostAddress::LocalHost, port.toUShort());
    m_socket.waitForConnected();
    // An INDI server passes a client nothing until it has asked for properties.
    m_socket.write("<getProperties version=\"1.7\"/>\n");
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                     [this] { m_received += m_socket.readAll(); });
}

IndiClient::IndiClient(const QString& port) {
    setServer("localhost", port.toUInt());
    watchDevice(Device.toLatin1().constData());
    m_connected = connectServer();
}

IndiClient::~IndiClient() {
    if (m_connected)
        disconnectServer();
}

bool IndiClient::WaitForProperty(const QString& property) {
    // Also true at once for a property that was shown before the call, since the history is never
    // cleared.
    return QTest::qWaitFor([&] { return !History(property).isEmpty(); }, WaitTimeoutMs);
}

bool IndiClient::WaitForShown(const QString& property, IPState state, const QString& element,
                              const QString& value) {
    return QTest::qWaitFor(
        [&] {
            // Only the latest entry counts; a state that has already been replaced is not found
            // here, though History() still has it.
            const QList<Shown> history = History(property);
            return !history.isEmpty() && history.last().state == state &&
                   history.last().values.value(element) == value;
        },
        WaitTimeoutMs);
}

void IndiClient::SendNumber(const QString& property, const QString& element, double value) {
    // A new-value message carries only the names and the value, so labels, limits and state can
    // stay blank.
    INDI::PropertyNumber vector(1);
    vector[0].fill(element.toLatin1().constData(), "", "%g", 0, 0, 0, value);
    vector.fill(Device.toLatin1().constData(), property.toLatin1().constData(), "", "", IP_RW, 0,
                IPS_IDLE);
    sendNewNumber(vector);
}

void IndiClient::SendText(const QString& property, const QString& element, const QByteArray& text) {
    INDI::PropertyText vector(1);
    // Passed as a C string, so a zero byte would end the text.
    vector[0].fill(element.toLatin1().constData(), "", text.constData());
    vector.fill(Device.toLatin1().constData(), property.toLatin1().constData(), "", "", IP_RW, 0,
                IPS_IDLE);
    sendNewText(vector);
}

QList<IndiClient::Shown> IndiClient::History(const QString& property) const {
    // Returns a copy made under the lock, so the caller can go through it while further updates
    // are appended.
    const std::lock_guard lock(m_mutex);
    return m_history.value(property);
}

QStringList IndiClient::Messages() const {
    const std::lock_guard lock(m_mutex);
    return m_messages;
}

void IndiClient::newProperty(INDI::Property property) {
    Keep(property);
}

void IndiClient::updateProperty(INDI::Property property) {
    Keep(property);
}

void IndiClient::newMessage(INDI::BaseDevice device, int messageID) {
    const std::lock_guard lock(m_mutex);
    m_messages.append(QString::fromStdString(device.messageQueue(messageID)));
}

void IndiClient::Keep(INDI::Property property) {
    Shown shown{property.getState(), {}};
    switch (property.getType()) {
    case INDI_NUMBER:
        // QString::number() keeps six significant digits and drops trailing zeros: 120.0 is kept
        // as "120", the form WaitForShown() must be given.
        for (const auto& element : *property.getNumber())
            shown.values[element.getName()] = QString::number(element.getValue());
        break;
    case INDI_SWITCH:
        for (const auto& element : *property.getSwitch())
            shown.values[element.getName()] = element.getState() == ISS_ON ? "On" : "Off";
        break;
    case INDI_TEXT:
        for (const auto& element : *property.getText())
            shown.values[element.getName()] = QString::fromUtf8(element.getText());
        break;
    // Other types are recorded with their state alone, so WaitForProperty() still sees them.
    default:
        break;
    }
    const std::lock_guard lock(m_mutex);
    m_history[property.getName()].append(shown);
}

bool PortIsFree(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
    if (descriptor < 0)
        return false;
    // The lock belongs to this opening of the file, so one held through another descriptor, even
    // in this process, makes it fail. Closing the descriptor releases it again.
    const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor);
    return free;
}

bool Rig::Connect() {
    return Start() && ConnectTo(panel) &&
           server.WaitForState(QStringLiteral("PANEL_INFO"), QStringLiteral("Ok"));
}

bool Rig::Start() {
    if (!server.WaitUntilReady())
        return false;
    // Made only now, so that its request finds the driver's properties defined.
    listener = std::make_unique<Listener>(server.port());
    return true;
}

bool Rig::ConnectTo(PlayedPanel& to, const QString& settleSeconds) {
    // The connection is a second run of the program, after the settings, because the driver needs
    // the port when it connects.
    return server.Set({QStringLiteral("PANEL_SETTLE.SETTLE_SECONDS=") + settleSeconds,
                       QStringLiteral("DEVICE_PORT.PORT=") + to.portPath()}) &&
           server.Set({QStringLiteral("CONNECTION.CONNECT=On")});
}

QByteArray Rig::WireUpToASwitchOff() {
    // Waiting for the answer first makes sure that the switch-off frame is on the wire. On failure
    // the text returned is no frame, so a comparison fails and shows the reason.
    if (!server.Set({QStringLiteral("FLAT_LIGHT_CONTROL.FLAT_LIGHT_OFF=On")}) ||
        !server.WaitForState(QStringLiteral("FLAT_LIGHT_CONTROL.FLAT_LIGHT_OFF"),
                             QStringLiteral("Ok"), QStringLiteral("On")))
        return "(the switch-off was not answered)";
    return panel.TakeWire();
}

} // namespace indi_testing
