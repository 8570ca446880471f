// indi_kelvane run by indiserver and driven by INDI's stock clients (indi_setprop, indi_getprop,
// indi_eval), against the simulated panel at the far end of a pseudo-terminal: the frames on the
// wire, the properties and their states, what the driver tells its clients, and the panel going
// away and coming back.
#include "simulator/simulated_panel.h"
#include "support/pty_pair.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

constexpr int ClientTimeoutMs = 20000;
constexpr int StartTimeoutMs = 20000;
const QString Device = QStringLiteral("Kelvane Panel");
const QByteArray OpeningQueries = ">SOOO<>JOOO<>VOOO<>QOOO<";

// The simulated panel at the far end of a pseudo-terminal, answering every frame while events
// are handled; it keeps every byte that reached it.
class PlayedPanel : public QObject {
public:
    explicit PlayedPanel(const sim::PanelState& initial = {}) : m_panel(initial) {
        connect(&m_timer, &QTimer::timeout, this, &PlayedPanel::Answer);
        m_timer.start(2);
    }

    QString portPath() const { return m_pty ? m_pty->portPath() : QString(); }
    // Takes what reached the panel since the last call.
    QByteArray TakeWire() {
        Answer();
        return std::exchange(m_wire, {});
    }
    // Sends bytes unasked, as a noisy line does.
    void Send(const QByteArray& bytes) { m_pty->send(bytes); }
    // Keeps the answers with this letter to itself.
    void LeaveOut(char letter) { m_leftOut = QByteArray("*") + letter; }
    // Keeps reading but answers nothing.
    void FallSilent() { m_silent = true; }
    // Closes the far end, as an unplugged adapter does.
    void GoAway() { m_pty.reset(); }

private:
    void Answer() {
        if (!m_pty)
            return;
        const QByteArray received = m_pty->takeReceived();
        m_wire += received;
        for (const QByteArray& answer : m_panel.Receive(received))
            if (!m_silent && !(!m_leftOut.isEmpty() && answer.startsWith(m_leftOut)))
                m_pty->send(answer);
    }

    std::unique_ptr<testing::PtyPair> m_pty = std::make_unique<testing::PtyPair>();
    sim::SimulatedPanel m_panel;
    QTimer m_timer;
    QByteArray m_wire;
    QByteArray m_leftOut;
    bool m_silent = false;
};

struct ClientRun {
    int exitCode = -1;
    QByteArray output;
};

// Runs a program to its end while events (and so the panel) are handled.
ClientRun Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(program, arguments);
    if (!finished.wait(ClientTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), process.readAll().trimmed()};
}

// indiserver on a port and local socket of its own, running the driver with a home directory
// (where its configuration lives) of its own; the stock clients talk to it.
class Server {
public:
    explicit Server(const QString& home) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        m_port = QString::number(probe.serverPort());
        probe.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral(KELVANE_INDISERVER),
                        {QStringLiteral("-p"), m_port, QStringLiteral("-u"),
                         home + QStringLiteral("/indiserver.socket"), QStringLiteral("-r"),
                         QStringLiteral("0"), QStringLiteral(KELVANE_INDI_DRIVER)});
        m_process.waitForStarted(StartTimeoutMs);
    }
    ~Server() {
        m_process.terminate();
        if (!m_process.waitForFinished())
            m_process.kill();
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Whether the server answers with the driver's properties before the deadline.
    bool WaitUntilReady() {
        const QDeadlineTimer deadline(StartTimeoutMs);
        while (!deadline.hasExpired() && IsRunning())
            if (Get(QStringLiteral("DRIVER_INFO.DRIVER_EXEC")).exitCode == 0)
                return true;
        return false;
    }
    bool IsRunning() const { return m_process.state() == QProcess::Running; }
    QString port() const { return m_port; }

    // indi_setprop with each "PROPERTY.ELEMENT=value" of the device; true when it sent them. It
    // sends them in the order the properties were defined, not as given.
    bool Set(const QStringList& assignments) {
        QStringList arguments{QStringLiteral("-p"), m_port};
        for (const QString& assignment : assignments)
            arguments << Device + u'.' + assignment;
        return Run(QStringLiteral(KELVANE_INDI_SETPROP), arguments).exitCode == 0;
    }
    // indi_getprop of one "PROPERTY.ELEMENT" of the device (or "PROPERTY._STATE"): its bare value.
    ClientRun Get(const QString& element) {
        return Run(QStringLiteral(KELVANE_INDI_GETPROP),
                   {QStringLiteral("-p"), m_port, QStringLiteral("-t"), QStringLiteral("2"),
                    QStringLiteral("-1"), Device + u'.' + element});
    }
    QByteArray Value(const QString& element) { return Get(element).output; }
    // indi_eval -w: whether the property's state becomes the given one ("Ok", "Alert", ...).
    bool WaitForState(const QString& property, const QString& state) {
        return WaitFor(StateIs(property, state));
    }
    // The same with the element ("PROPERTY.ELEMENT") holding the value ("On", "Off" or a number):
    // the state that an earlier command left does not count.
    bool WaitForState(const QString& element, const QString& state, const QString& value) {
        const QString number = value == "On" ? "1" : value == "Off" ? "0" : value;
        return WaitFor(StateIs(element.section(u'.', 0, 0), state) +
                       QStringLiteral(" && \"%1.%2\"==%3").arg(Device, element, number));
    }

private:
    static QString StateIs(const QString& property, const QString& state) {
        static const QStringList states{"Idle", "Ok", "Busy", "Alert"};
        return QStringLiteral("\"%1.%2._STATE\"==%3")
            .arg(Device, property)
            .arg(states.indexOf(state));
    }
    bool WaitFor(const QString& expression) {
        return Run(QStringLiteral(KELVANE_INDI_EVAL),
                   {QStringLiteral("-p"), m_port, QStringLiteral("-w"), QStringLiteral("-t"),
                    QStringLiteral("10"), expression})
                   .exitCode == 0;
    }

    QProcess m_process;
    QString m_port;
};

// A client that only listens: every XML element the server sends it, messages included.
class Listener {
public:
    explicit Listener(const QString& port) {
        m_socket.connectToHost(QHostAddress::LocalHost, port.toUShort());
        m_socket.waitForConnected();
        m_socket.write("<getProperties version=\"1.7\"/>\n");
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                         [this] { m_received += m_socket.readAll(); });
    }
    const QByteArray& received() const { return m_received; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

// A server with a connected driver; the panel at the far end answers.
struct Rig {
    QTemporaryDir home;
    PlayedPanel panel;
    Server server{home.path()};
    std::unique_ptr<Listener> listener;

    // Starts the server, points the driver at the panel, connects with a short settle and waits
    // for the answers to the opening queries.
    bool Connect() {
        return Start() && ConnectTo(panel) &&
               server.WaitForState(QStringLiteral("PANEL_INFO"), QStringLiteral("Ok"));
    }
    bool Start() {
        if (!server.WaitUntilReady())
            return false;
        listener = std::make_unique<Listener>(server.port());
        return true;
    }
    bool ConnectTo(PlayedPanel& to) {
        return server.Set({QStringLiteral("PANEL_SETTLE.SETTLE_SECONDS=0.2"),
                           QStringLiteral("DEVICE_PORT.PORT=") + to.portPath()}) &&
               server.Set({QStringLiteral("CONNECTION.CONNECT=On")});
    }
};

} // namespace

class tst_IndiDriver : public QObject {
    Q_OBJECT

private slots:
    void lightBoxThroughTheStockClients();
    void outOfRangeIntensityIsRefusedWithNothingSent_data();
    void outOfRangeIntensityIsRefusedWithNothingSent();
    void lineSettingsThePanelDoesNotTakeAreRefused_data();
    void lineSettingsThePanelDoesNotTakeAreRefused();
    void answersClientsWhileThePanelSettles();
    void noiseOnTheLineIsPassedOverAndLoggedPrintably();
    void unansweredCommandEndsInAlert();
    void openingAnswersThatCameAreKeptWhenOneIsMissing();
    void panelGoingAwayDisconnectsAndConnectingAgainWorks();
    void configurationKeepsPortAndIntensityAndLoadingSendsNothing();
};

void tst_IndiDriver::lightBoxThroughTheStockClients() {
    Rig rig;
    QVERIFY(rig.Connect());
    QCOMPARE(rig.panel.TakeWire(), OpeningQueries);
    QCOMPARE(rig.server.Value("PANEL_INFO.ID"), QByteArray("01"));
    QCOMPARE(rig.server.Value("PANEL_INFO.FIRMWARE"), QByteArray("123"));
    QCOMPARE(rig.server.Value("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE"),
             QByteArray("128"));
    QCOMPARE(rig.server.Value("FREQUENCY.FREQ_3"), QByteArray("On"));
    QCOMPARE(rig.server.Value("DRIVER_INFO.DRIVER_INTERFACE"), QByteArray("33792"));
    // The frequencies by the panel's names, the fifth as "488 Hz".
    QTRY_VERIFY(rig.listener->received().contains("name=\"FREQ_5\" label=\"488 Hz\""));

    // Each command, its frame, and an element as the panel confirmed it.
    struct Step {
        QString assignment;
        QByteArray wire;
        QString element;
        QString value;
    };
    const QList<Step> steps{
        {"FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON=On", ">LOOO<", "FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON", "On"},
        {"FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE=120", ">B120<",
         "FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "120"},
        {"FREQUENCY.FREQ_5=On", ">FOO5<", "FREQUENCY.FREQ_5", "On"},
        {"FLAT_LIGHT_CONTROL.FLAT_LIGHT_OFF=On", ">DOOO<", "FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON",
         "Off"},
    };
    for (const Step& step : steps) {
        QVERIFY(rig.server.Set({step.assignment}));
        QVERIFY2(rig.server.WaitForState(step.element, "Ok", step.value),
                 qPrintable(step.assignment));
        QCOMPARE(rig.panel.TakeWire(), step.wire);
        QCOMPARE(rig.server.Value(step.element), step.value.toLatin1());
    }
}

void tst_IndiDriver::outOfRangeIntensityIsRefusedWithNothingSent_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("300") << "300";
    QTest::newRow("256") << "256";
    QTest::newRow("-1") << "-1";
    QTest::newRow("a fraction") << "12.5";
}

void tst_IndiDriver::outOfRangeIntensityIsRefusedWithNothingSent() {
    QFETCH(QString, value);
    Rig rig;
    QVERIFY(rig.Connect());
    rig.panel.TakeWire();
    QVERIFY(rig.server.Set({"FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE=" + value}));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_INTENSITY", "Alert"));
    QTRY_VERIFY(rig.listener->received().contains("Intensity " + value.toLatin1() + " refused"));
    QCOMPARE(rig.panel.TakeWire(), QByteArray());
    QCOMPARE(rig.server.Value("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE"),
             QByteArray("128"));
}

void tst_IndiDriver::lineSettingsThePanelDoesNotTakeAreRefused_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("kept");
    QTest::newRow("19200 baud") << "DEVICE_BAUD_RATE.19200=On"
                                << "DEVICE_BAUD_RATE.9600";
    QTest::newRow("a port search") << "DEVICE_AUTO_SEARCH.INDI_ENABLED=On"
                                   << "DEVICE_AUTO_SEARCH.INDI_DISABLED";
}

void tst_IndiDriver::lineSettingsThePanelDoesNotTakeAreRefused() {
    QFETCH(QString, choice);
    QFETCH(QString, kept);
    QTemporaryDir home;
    Server server(home.path());
    QVERIFY(server.WaitUntilReady());
    QCOMPARE(server.Value(kept), QByteArray("On"));
    QVERIFY(server.Set({choice}));
    QVERIFY(server.WaitForState(kept.section(u'.', 0, 0), "Alert"));
    QCOMPARE(server.Value(kept), QByteArray("On"));
}

void tst_IndiDriver::answersClientsWhileThePanelSettles() {
    Rig rig;
    QVERIFY(rig.server.WaitUntilReady());
    QVERIFY(rig.server.Set(
        {"PANEL_SETTLE.SETTLE_SECONDS=30", "DEVICE_PORT.PORT=" + rig.panel.portPath()}));
    QVERIFY(rig.server.Set({"CONNECTION.CONNECT=On"}));
    // The clients' questions are answered at once, and nothing goes out before the settle ends.
    QVERIFY(rig.server.WaitForState("CONNECTION", "Ok"));
    QCOMPARE(rig.server.Value("PANEL_INFO._STATE"), QByteArray("Busy"));
    QCOMPARE(rig.server.Value("PANEL_SETTLE.SETTLE_SECONDS"), QByteArray("30"));
    // A command meanwhile waits behind the opening queries.
    QVERIFY(rig.server.Set({"FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON=On"}));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_CONTROL", "Busy"));
    QCOMPARE(rig.panel.TakeWire(), QByteArray());
    QVERIFY(rig.server.Set({"CONNECTION.DISCONNECT=On"}));
    QVERIFY(rig.server.WaitForState("CONNECTION", "Idle"));
    QCOMPARE(rig.panel.TakeWire(), QByteArray());
}

void tst_IndiDriver::noiseOnTheLineIsPassedOverAndLoggedPrintably() {
    Rig rig;
    QVERIFY(rig.Connect());
    QVERIFY(rig.server.Set({"DEBUG.ENABLE=On"}));
    QVERIFY(rig.server.Set({"DEBUG_LEVEL.DBG_DEBUG=On"}));
    QVERIFY(rig.server.WaitForState("DEBUG_LEVEL.DBG_DEBUG", "Ok", "On"));
    // Junk, and a stale answer with another value: neither completes the command.
    rig.panel.Send("\x01\x7fjunk~*B01007~");
    QVERIFY(rig.server.Set({"FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE=9"}));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok", "9"));
    // Control characters would make the clients' XML invalid.
    QTRY_VERIFY(rig.listener->received().contains("Received \\x01\\x7fjunk~"));
    QVERIFY(rig.listener->received().contains("Received *B01009~"));
}

void tst_IndiDriver::unansweredCommandEndsInAlert() {
    Rig rig;
    QVERIFY(rig.Connect());
    rig.panel.TakeWire();
    rig.panel.FallSilent();
    QVERIFY(rig.server.Set({"FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON=On"}));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_CONTROL", "Busy"));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_CONTROL", "Alert"));
    QCOMPARE(rig.panel.TakeWire(), QByteArray(">LOOO<"));
    QTRY_VERIFY(rig.listener->received().contains("No answer to &gt;LOOO&lt; within 2000 ms"));
    // The light is shown as the panel last confirmed it: unknown, neither on nor off.
    QCOMPARE(rig.server.Value("FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON"), QByteArray("Off"));
    QCOMPARE(rig.server.Value("FLAT_LIGHT_CONTROL.FLAT_LIGHT_OFF"), QByteArray("Off"));
}

void tst_IndiDriver::openingAnswersThatCameAreKeptWhenOneIsMissing() {
    Rig rig;
    rig.panel.LeaveOut('Q');
    QVERIFY(rig.Start());
    QVERIFY(rig.ConnectTo(rig.panel));
    QVERIFY(rig.server.WaitForState("PANEL_INFO", "Alert"));
    QTRY_VERIFY(rig.listener->received().contains(
        "No answer to &gt;SOOO&lt;&gt;JOOO&lt;&gt;VOOO&lt;&gt;QOOO&lt; within 2000 ms"));
    QCOMPARE(rig.server.Value("PANEL_INFO.ID"), QByteArray("01"));
    QCOMPARE(rig.server.Value("PANEL_INFO.FIRMWARE"), QByteArray("123"));
    QCOMPARE(rig.server.Value("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE"),
             QByteArray("128"));
    QCOMPARE(rig.server.Value("FREQUENCY.FREQ_3"), QByteArray("Off"));
}

void tst_IndiDriver::panelGoingAwayDisconnectsAndConnectingAgainWorks() {
    Rig rig;
    QVERIFY(rig.Connect());
    rig.panel.GoAway();
    QVERIFY(rig.server.WaitForState("CONNECTION", "Alert"));
    QCOMPARE(rig.server.Value("CONNECTION.CONNECT"), QByteArray("Off"));
    QTRY_VERIFY(rig.listener->received().contains("went away"));
    // The panel's properties are withdrawn; the driver and the server still answer.
    QCOMPARE(rig.server.Get("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE").exitCode, 1);
    QVERIFY(rig.server.IsRunning());
    QCOMPARE(rig.server.Value("DRIVER_INFO.DRIVER_NAME"), QByteArray("Kelvane Panel"));

    PlayedPanel back;
    QVERIFY(rig.ConnectTo(back));
    QVERIFY(rig.server.WaitForState("PANEL_INFO", "Ok"));
    QCOMPARE(back.TakeWire(), OpeningQueries);
    QVERIFY(rig.server.Set({"FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON=On"}));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_CONTROL", "Ok"));
    QCOMPARE(back.TakeWire(), QByteArray(">LOOO<"));
}

void tst_IndiDriver::configurationKeepsPortAndIntensityAndLoadingSendsNothing() {
    QTemporaryDir home;
    PlayedPanel panel;
    {
        Server server(home.path());
        QVERIFY(server.WaitUntilReady());
        QVERIFY(
            server.Set({"PANEL_SETTLE.SETTLE_SECONDS=0", "DEVICE_PORT.PORT=" + panel.portPath()}));
        QVERIFY(server.Set({"CONNECTION.CONNECT=On"}));
        QVERIFY(server.WaitForState("PANEL_INFO", "Ok"));
        QVERIFY(server.Set({"FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE=77"}));
        QVERIFY(server.WaitForState("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok", "77"));
        QVERIFY(server.Set({"CONFIG_PROCESS.CONFIG_SAVE=On"}));
        QVERIFY(server.WaitForState("CONFIG_PROCESS", "Ok"));
    }
    QCOMPARE(panel.TakeWire(), OpeningQueries + ">B077<");

    Server server(home.path());
    QVERIFY(server.WaitUntilReady());
    QCOMPARE(server.Value("DEVICE_PORT.PORT"), panel.portPath().toLatin1());
    QCOMPARE(server.Value("PANEL_SETTLE.SETTLE_SECONDS"), QByteArray("0"));
    QVERIFY(server.Set({"CONNECTION.CONNECT=On"}));
    QVERIFY(server.WaitForState("PANEL_INFO", "Ok"));
    QVERIFY(server.Set({"CONFIG_PROCESS.CONFIG_LOAD=On"}));
    QVERIFY(server.WaitForState("CONFIG_PROCESS", "Ok"));
    QCOMPARE(server.Value("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE"), QByteArray("77"));
    QCOMPARE(panel.TakeWire(), OpeningQueries);
}

QTEST_GUILESS_MAIN(tst_IndiDriver)
#include "tst_indi_driver.moc"
