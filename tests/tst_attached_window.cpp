// The window attached to a running kelvane-alpaca, as a person meets it: the program as it is
// assembled, with the machine's real port list, finds the server on this machine by Alpaca
// discovery; the server holds the simulated panel's port, and other clients drive it meanwhile.
#include "alpaca_process.h"
#include "app/program.h"
#include "simulator_process.h"
#include "support/pty_pair.h"
#include "support/seams.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <memory>

namespace {

constexpr int WaitMs = 10000;

const QString OpeningQueries = QStringLiteral(">SOOO<>JOOO<>VOOO<>QOOO<");

// The simulated panel, the server that holds its port, and the program as it runs, looking
// for servers where this one answers. The program's serial ports are the machine's unless a
// test hands its own.
// With `Discovery::Elsewhere`, the program asks for servers on a port where nothing answers:
// it finds this one only at an address given to it. Its settings are a file of the test's own.
enum class Discovery { Here, Elsewhere };

struct AttachedSetUp {
    explicit AttachedSetUp(panel::PortSource ports = panel::MachinePorts,
                           Discovery discovery = Discovery::Here,
                           const QStringList& simulatorOptions = {})
        : simulator(QStringList{QStringLiteral("--verbose")} + simulatorOptions),
          server(simulator.portPath()), serving(server.Start()), nobodyAnswers(Unanswered()),
          program(std::move(ports), boxes.Sink(),
                  discovery == Discovery::Here ? server.discoveryPort()
                                               : nobodyAnswers->localPort(),
                  SettingsFile()) {}

    QString SettingsFile() const { return settings.filePath(QStringLiteral("kelvane.ini")); }
    static std::unique_ptr<QUdpSocket> Unanswered() {
        auto socket = std::make_unique<QUdpSocket>();
        socket->bind(QHostAddress::LocalHost, 0);
        return socket;
    }

    wdwMain& window() const { return program.Window(); }
    template <typename Control> Control& control(const char* name) const {
        return testing::Find<Control>(window(), name);
    }
    // The server's row, as the port list offers it.
    QString serverRow() const {
        return QStringLiteral("kelvane-alpaca at 127.0.0.1:%1 (panel on %2)")
            .arg(server.httpPort())
            .arg(simulator.portPath());
    }
    int rowOfServer() const { return control<QComboBox>("pmPorts").findText(serverRow()); }
    QString status() const { return control<QLabel>("lbStatus").text(); }
    QStringList sent() const { return testing::Lines(control<QPlainTextEdit>("taSent")); }
    QStringList received() const { return testing::Lines(control<QPlainTextEdit>("taReceived")); }
    // What the window shows of the panel: ID, version, brightness and the frequency row.
    QStringList shown() const {
        return {control<QLabel>("lbID").text(), control<QLabel>("lbVersion").text(),
                control<QLabel>("lbBrightness").text(),
                QString::number(control<QComboBox>("pmFreq").currentIndex())};
    }

    // Chooses the server's row as a person does, once it is there; true once attached.
    bool attach() {
        if (!QTest::qWaitFor([this] { return rowOfServer() >= 0; }, WaitMs))
            return false;
        testing::ChooseRow(control<QComboBox>("pmPorts"), rowOfServer());
        return QTest::qWaitFor(
            [this] { return status() == QStringLiteral("Attached to %1.").arg(serverRow()); },
            WaitMs);
    }

    testing::PrivateRuntimeDirectory runtime;
    QTemporaryDir settings;
    testing::SimulatorProcess simulator;
    testing::AlpacaProcess server;
    bool serving = false;
    // A discovery port on which nothing answers: this socket takes the requests and is silent.
    std::unique_ptr<QUdpSocket> nobodyAnswers;
    testing::MessageBoxRecorder boxes;
    app::Program program;
};

// A PUT of an Alpaca member that waits for its answer without running the event loop: the
// window, on this thread, does nothing meanwhile. True when the server answered with HTTP 200.
bool PutWhileTheWindowWaits(quint16 port, const QByteArray& member, const QByteArray& form) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(WaitMs))
        return false;
    socket.write("PUT /api/v1/covercalibrator/0/" + member +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 QByteArray::number(form.size()) + "\r\n\r\n" + form);
    QByteArray answer;
    while (socket.waitForReadyRead(WaitMs))
        answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 200");
}

} // namespace

class tst_AttachedWindow : public QObject {
    Q_OBJECT

private slots:
    void attachesThroughThePortList();
    void anotherClientsTrafficShowsWithItsOrigin();
    void controlsGoThroughTheServerInOrder();
    void serverThatGoesAwayIsAttachedAgainWhenBack();
    void refusedCommandSaysWhyAndSendsNothing();
    void foundRowIsNoChoiceOfTheUser();
    void choosingASerialPortLeavesTheServer();
    void attachesByAddressAndRemembersIt();
    void panelThatDoesNotAnswerIsNotAttached();
};

// The server's row comes after the simulated panel's; choosing it connects the server's panel,
// whose opening queries show with their origin, and the labels follow the server's report.
void tst_AttachedWindow::attachesThroughThePortList() {
    AttachedSetUp setUp;
    QVERIFY(setUp.serving);
    QVERIFY(setUp.attach());
    auto& ports = setUp.control<QComboBox>("pmPorts");
    QVERIFY(ports.findText(
                QStringLiteral("Simulated panel (%1)").arg(setUp.simulator.portPath().mid(5))) <
            setUp.rowOfServer());

    QTRY_COMPARE_WITH_TIMEOUT(setUp.shown(),
                              (QStringList{QStringLiteral("ID: 01"), QStringLiteral("Version: 123"),
                                           QStringLiteral("128"), QStringLiteral("2")}),
                              WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(setUp.received().mid(0, 4),
                              (QStringList{QStringLiteral("*S01000   the opening queries"),
                                           QStringLiteral("*J01128   the opening queries"),
                                           QStringLiteral("*V01123   the opening queries"),
                                           QStringLiteral("*Q013   the opening queries")}),
                              WaitMs);
    QCOMPARE(setUp.sent().mid(0, 4), (QStringList{QStringLiteral(">SOOO<   the opening queries"),
                                                  QStringLiteral(">JOOO<   the opening queries"),
                                                  QStringLiteral(">VOOO<   the opening queries"),
                                                  QStringLiteral(">QOOO<   the opening queries")}));
    QCOMPARE(setUp.simulator.Wire(), OpeningQueries);
    QCOMPARE(testing::ServerState(setUp.server.url())["Connected"].toBool(), true);
    QVERIFY(setUp.boxes.texts().isEmpty());
}

void tst_AttachedWindow::anotherClientsTrafficShowsWithItsOrigin() {
    AttachedSetUp setUp;
    QVERIFY(setUp.attach());
    const QJsonObject answer = testing::AlpacaPut(
        setUp.server.url(), QStringLiteral("calibratoron"), "Brightness=77&ClientID=12");
    QCOMPARE(answer["ErrorNumber"].toInt(-1), 0);

    QTRY_VERIFY_WITH_TIMEOUT(setUp.received().contains(u"*B01077   client 12 at 127.0.0.1"_qs),
                             WaitMs);
    QVERIFY(setUp.sent().contains(u">LOOO<   client 12 at 127.0.0.1"_qs));
    QVERIFY(setUp.sent().contains(u">B077<   client 12 at 127.0.0.1"_qs));
    QVERIFY(setUp.received().contains(u"*L01   client 12 at 127.0.0.1"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(setUp.control<QLabel>("lbBrightness").text(), QStringLiteral("77"),
                              WaitMs);
}

// On, Off, every value the slider passes and the frequency list reach the panel through the
// server, in the order given, each shown with the window as its origin.
void tst_AttachedWindow::controlsGoThroughTheServerInOrder() {
    AttachedSetUp setUp;
    QVERIFY(setUp.attach());
    QTRY_COMPARE_WITH_TIMEOUT(setUp.simulator.Wire(), OpeningQueries, WaitMs);

    QTest::mouseClick(&setUp.control<QPushButton>("btOn"), Qt::LeftButton);
    QTest::mouseClick(&setUp.control<QPushButton>("btOff"), Qt::LeftButton);
    QStringList frames{u">LOOO<"_qs, u">DOOO<"_qs};
    auto& slider = setUp.control<QSlider>("clBrightness");
    slider.setFocus();
    QTest::keyClick(&slider, Qt::Key_PageUp);
    frames.append(u">B020<"_qs);
    // Values in quick succession, as a drag gives them: each goes, and none overtakes another.
    for (int value = 21; value <= 60; ++value) {
        QTest::keyClick(&slider, Qt::Key_Up);
        frames.append(QStringLiteral(">B%1<").arg(value, 3, 10, QChar(u'0')));
    }
    testing::ChooseRow(setUp.control<QComboBox>("pmFreq"), 5);
    frames.append(u">FOO6<"_qs);

    QTRY_COMPARE_WITH_TIMEOUT(setUp.simulator.Wire(), OpeningQueries + frames.join(QString()),
                              WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setUp.received().contains(u"*F016   a window at 127.0.0.1"_qs),
                             WaitMs);
    const QString origin = QStringLiteral("   a window at 127.0.0.1");
    QCOMPARE(setUp.sent().filter(origin),
             QStringList(frames).replaceInStrings(u"<"_qs, u"<"_qs + origin));
    QTRY_COMPARE_WITH_TIMEOUT(setUp.control<QLabel>("lbBrightness").text(), QStringLiteral("60"),
                              WaitMs);
    // The panel's own report of the frequency is shown, never sent back.
    QCOMPARE(setUp.control<QComboBox>("pmFreq").currentIndex(), 5);
    QCOMPARE(setUp.status(), QStringLiteral("Attached to %1.").arg(setUp.serverRow()));
}

void tst_AttachedWindow::serverThatGoesAwayIsAttachedAgainWhenBack() {
    AttachedSetUp setUp;
    QVERIFY(setUp.attach());
    QTRY_COMPARE_WITH_TIMEOUT(setUp.simulator.Wire(), OpeningQueries, WaitMs);

    QVERIFY(setUp.server.Stop());
    const QString gone =
        QStringLiteral("%1 went away: trying it again once a second, or choose another port.")
            .arg(setUp.serverRow());
    QTRY_COMPARE_WITH_TIMEOUT(setUp.status(), gone, WaitMs);
    QTest::mouseClick(&setUp.control<QPushButton>("btOn"), Qt::LeftButton);
    QCOMPARE(setUp.status(), QStringLiteral(">LOOO< was not sent: %1 went away. Wait for it to "
                                            "come back, or choose another port.")
                                 .arg(setUp.serverRow()));

    // The new server serves another client before the window is back: the window shows the
    // new run's lines from its first, though its numbers begin again below the old run's.
    QVERIFY(setUp.server.Start());
    QVERIFY(PutWhileTheWindowWaits(setUp.server.httpPort(), "connected", "Connected=true"));
    QVERIFY(PutWhileTheWindowWaits(setUp.server.httpPort(), "commandblind",
                                   "Command=%3EDOOO%3C&Raw=true"));
    QTRY_COMPARE_WITH_TIMEOUT(setUp.status(),
                              QStringLiteral("%1 is back: attached again.").arg(setUp.serverRow()),
                              WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(setUp.sent().filter(QStringLiteral("a client at 127.0.0.1")),
                              QStringList{QStringLiteral(">DOOO<   a client at 127.0.0.1")},
                              WaitMs);
    QCOMPARE(setUp.sent().filter(QStringLiteral(">SOOO<   the opening queries")).size(), 2);
    // The window connected as a holder of its own; the panel was open already.
    QTRY_COMPARE_WITH_TIMEOUT(setUp.simulator.Wire(),
                              OpeningQueries + OpeningQueries + QStringLiteral(">DOOO<"), WaitMs);
    QTest::mouseClick(&setUp.control<QPushButton>("btOn"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(setUp.received().contains(u"*L01   a window at 127.0.0.1"_qs), WaitMs);
}

// Another client disconnects the server's panel: the status bar says so, and a command is
// refused by the server with its own words, reaching nothing. Choosing the row again connects
// the panel again.
void tst_AttachedWindow::refusedCommandSaysWhyAndSendsNothing() {
    AttachedSetUp setUp;
    QVERIFY(setUp.attach());
    QTRY_COMPARE_WITH_TIMEOUT(setUp.simulator.Wire(), OpeningQueries, WaitMs);
    // Another client's disconnect takes nothing from the window; a person freeing the port does,
    // and is told that the window loses it.
    testing::AlpacaPut(setUp.server.url(), QStringLiteral("connected"), "Connected=false");
    QCOMPARE(testing::ServerState(setUp.server.url())["Connected"].toBool(), true);
    QCOMPARE(testing::FreePort(setUp.server.url())["Freed"].toArray(),
             QJsonArray{QStringLiteral("a window at 127.0.0.1")});
    QTRY_COMPARE_WITH_TIMEOUT(
        setUp.status(),
        QStringLiteral("Attached to %1; its panel is not connected (the port was freed by a client "
                       "at 127.0.0.1; a window at 127.0.0.1 lost it). Choose it again to connect "
                       "it.")
            .arg(setUp.serverRow()),
        WaitMs);

    QTest::mouseClick(&setUp.control<QPushButton>("btOn"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(setUp.status().startsWith(u">LOOO< failed: the server says \""_qs),
                             WaitMs);
    QCOMPARE(setUp.simulator.Wire(), OpeningQueries);

    QVERIFY(setUp.attach());
    QTRY_COMPARE_WITH_TIMEOUT(setUp.simulator.Wire(), OpeningQueries + OpeningQueries, WaitMs);
}

// On a machine whose list is otherwise empty, the server's row is the first one: it must not
// look chosen, nor attach, until the user chooses it.
void tst_AttachedWindow::foundRowIsNoChoiceOfTheUser() {
    AttachedSetUp setUp([] { return QList<panel::PortInfo>(); });
    auto& ports = setUp.control<QComboBox>("pmPorts");
    QTRY_COMPARE_WITH_TIMEOUT(ports.count(), 1, WaitMs);
    QCOMPARE(ports.itemText(0), setUp.serverRow());
    QCOMPARE(ports.currentIndex(), -1);
    QCOMPARE(setUp.status(),
             QStringLiteral("No port is open. Choose the panel's port from the list."));
    QCOMPARE(testing::ServerState(setUp.server.url())["Connected"].toBool(true), false);
}

// A serial port chosen after the server takes the controls; the server's panel stays
// connected for its other clients.
void tst_AttachedWindow::choosingASerialPortLeavesTheServer() {
    const testing::Ticks ticks;
    testing::PtyPair bench;
    AttachedSetUp setUp([&bench] {
        return QList<panel::PortInfo>{{QStringLiteral("Bench panel"), bench.portPath()}};
    });
    QVERIFY(setUp.attach());
    QTRY_COMPARE_WITH_TIMEOUT(setUp.simulator.Wire(), OpeningQueries, WaitMs);

    testing::ChooseRow(setUp.control<QComboBox>("pmPorts"), 0);
    QCOMPARE(
        setUp.status(),
        QStringLiteral("Connected to %1 at 9600 baud, 8N1.").arg(QStringLiteral("Bench panel")));
    QCOMPARE(bench.receive(OpeningQueries.size()), OpeningQueries.toLatin1());
    QTest::mouseClick(&setUp.control<QPushButton>("btOn"), Qt::LeftButton);
    QCOMPARE(bench.receive(6), QByteArray(">LOOO<"));
    // The window that left let go of the server's panel; nobody else held it.
    QTRY_COMPARE_WITH_TIMEOUT(testing::ServerState(setUp.server.url())["Connected"].toBool(true),
                              false, WaitMs);

    // Back to the server: attached and connected again.
    QVERIFY(setUp.attach());
    QTRY_COMPARE_WITH_TIMEOUT(setUp.simulator.Wire(), OpeningQueries + OpeningQueries, WaitMs);
    QTest::mouseClick(&setUp.control<QPushButton>("btOff"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(setUp.simulator.Wire(),
                              OpeningQueries + OpeningQueries + QStringLiteral(">DOOO<"), WaitMs);
    QCOMPARE(bench.takeReceived(), QByteArray());
}

// A server that discovery does not find, on a port other than the default: File > Attach to a
// Server at an Address takes its address as a person types it, its row joins the list, and
// the window attaches to it; the next start lists it at once.
void tst_AttachedWindow::attachesByAddressAndRemembersIt() {
    AttachedSetUp setUp(panel::MachinePorts, Discovery::Elsewhere);
    QVERIFY(setUp.serving);
    QVERIFY(setUp.server.httpPort() != 11111);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(setUp.server.httpPort());
    // The dialog runs its own loop: it is answered from a timer, by the keyboard.
    QString asked;
    QTimer typist;
    connect(&typist, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        typist.stop();
        asked = dialog->labelText();
        auto* field = dialog->findChild<QLineEdit*>();
        QTest::keyClicks(field, address);
        QTest::keyClick(field, Qt::Key_Return);
    });
    typist.start(10);
    QMenu& file = *setUp.window().findChild<QMenu*>(QStringLiteral("FileMenu"));
    QMenuBar& bar = *setUp.window().menuBar();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.actionGeometry(file.menuAction()).center());
    QTRY_VERIFY_WITH_TIMEOUT(file.isVisible(), WaitMs);
    // Its mnemonic, as a person chooses the item from the keyboard.
    QTest::keyClick(&file, Qt::Key_A);
    QTRY_COMPARE_WITH_TIMEOUT(
        asked, QStringLiteral("The address of a running kelvane-alpaca (host:port):"), WaitMs);
    QVERIFY(setUp.attach());
    QTRY_COMPARE_WITH_TIMEOUT(setUp.simulator.Wire(), OpeningQueries, WaitMs);
    QVERIFY(setUp.boxes.texts().isEmpty());

    // Kept for the next start, whose list has the server's row without discovery.
    app::Program next(panel::MachinePorts, setUp.boxes.Sink(), setUp.nobodyAnswers->localPort(),
                      setUp.SettingsFile());
    QTRY_VERIFY_WITH_TIMEOUT(
        testing::Find<QComboBox>(next.Window(), "pmPorts").findText(setUp.serverRow()) >= 0,
        WaitMs);
}

// The server's panel keeps silent after its port opens: the window is not attached, and says
// which query the panel did not answer; nobody holds the server's panel.
void tst_AttachedWindow::panelThatDoesNotAnswerIsNotAttached() {
    AttachedSetUp setUp(panel::MachinePorts, Discovery::Here,
                        {QStringLiteral("--ignore-after-open"), QStringLiteral("60000")});
    QVERIFY(setUp.serving);
    QVERIFY(QTest::qWaitFor([&setUp] { return setUp.rowOfServer() >= 0; }, WaitMs));
    testing::ChooseRow(setUp.control<QComboBox>("pmPorts"), setUp.rowOfServer());
    QTRY_COMPARE_WITH_TIMEOUT(
        setUp.status(),
        QStringLiteral("Couldn't attach to %1: it couldn't connect the panel: the panel does not "
                       "answer: no answer to >JOOO< within 2000 ms.")
            .arg(setUp.serverRow()),
        WaitMs);
    QCOMPARE(testing::ServerState(setUp.server.url())["Holders"].toArray(), QJsonArray());
}

QTEST_MAIN(tst_AttachedWindow)
#include "tst_attached_window.moc"
