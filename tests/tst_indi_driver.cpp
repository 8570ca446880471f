// indi_kelvane run by indiserver and driven by INDI's stock clients (indi_setprop, indi_getprop,
// indi_eval), against the simulated panel at the far end of a pseudo-terminal: the frames on the
// wire, the properties and their states, what the driver tells its clients, and the panel going
// away and coming back.
#include "indi_rig.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace indi_testing;

class tst_IndiDriver : public QObject {
    Q_OBJECT

private slots:
    void lightBoxThroughTheStockClients();
    void lineSettingsThePanelDoesNotTakeAreRefused_data();
    void lineSettingsThePanelDoesNotTakeAreRefused();
    void answersClientsWhileThePanelSettles();
    void connectingShowsNothingThePanelHasNotConfirmed();
    void commandsSentTogetherStayBusyUntilTheLastIsAnswered();
    void eachAnswerGetsItsOwnTime();
    void anAnswerBegunBeforeACommandDoesNotAnswerIt();
    void noiseOnTheLineIsPassedOverAndLoggedPrintably();
    void noiseBeforeAnAnswerCostsNothing();
    void anAnswerCutShortCostsOnlyItsCommand();
    void unansweredCommandEndsInAlert();
    void aPanelThatDoesNotAnswerIsNotConnected_data();
    void aPanelThatDoesNotAnswerIsNotConnected();
    void panelGoingAwayDisconnectsAndConnectingAgainWorks();
    void aPanelOnTheNetwork();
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
    // The frequencies by the rows of the window's list, the fifth's unit mended.
    QTRY_VERIFY(rig.listener->received().contains("name=\"FREQ_5\" label=\"488 Hz\""));
    QVERIFY(rig.listener->received().contains("name=\"FREQ_1\" label=\"62.5kHz\""));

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

void tst_IndiDriver::lineSettingsThePanelDoesNotTakeAreRefused_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("kept");
    QTest::newRow("19200 baud") << "DEVICE_BAUD_RATE.19200=On"
                                << "DEVICE_BAUD_RATE.9600";
    QTest::newRow("a port search") << "DEVICE_AUTO_SEARCH.INDI_ENABLED=On"
                                   << "DEVICE_AUTO_SEARCH.INDI_DISABLED";
    QTest::newRow("9600 and 19200 baud at once") << "DEVICE_BAUD_RATE.9600;19200=On;On"
                                                 << "DEVICE_BAUD_RATE.9600";
}

void tst_IndiDriver::lineSettingsThePanelDoesNotTakeAreRefused() {
    QFETCH(QString, choice);
    QFETCH(QString, kept);
    QTemporaryDir home;
    Server server(home.path());
    QVERIFY(server.WaitUntilReady());
    QCOMPARE(server.Value(kept), QByteArray("On"));
    QVERIFY(server.Set({choice}, "-s"));
    QVERIFY(server.WaitForState(kept.section(u'.', 0, 0), "Alert"));
    // Read from the driver after it has handled the choice to its end: still Alert.
    QCOMPARE(server.Value(kept.section(u'.', 0, 0) + "._STATE"), QByteArray("Alert"));
    QCOMPARE(server.Value(kept), QByteArray("On"));
}

void tst_IndiDriver::answersClientsWhileThePanelSettles() {
    Rig rig;
    QVERIFY(rig.Start());
    QVERIFY(rig.ConnectTo(rig.panel, "30"));
    // The clients' questions are answered at once, nothing goes out before the settle ends, and
    // the connection waits for the panel's answers: the panel's own properties are not there.
    QCOMPARE(rig.server.Value("PANEL_SETTLE.SETTLE_SECONDS"), QByteArray("30"));
    QVERIFY(rig.server.Value("CONNECTION._STATE") != "Ok");
    QCOMPARE(rig.server.Get("PANEL_INFO._STATE").exitCode, 1);
    QCOMPARE(rig.panel.TakeWire(), QByteArray());
    // A disconnect stops the connecting: the port is closed and nothing was sent.
    QVERIFY(rig.server.Set({"CONNECTION.DISCONNECT=On"}));
    QTRY_VERIFY(rig.listener->received().contains("connecting stopped before the panel answered"));
    QTRY_VERIFY(PortIsFree(rig.panel.portPath()));
    QCOMPARE(rig.server.Value("CONNECTION.CONNECT"), QByteArray("Off"));
    QCOMPARE(rig.panel.TakeWire(), QByteArray());
}

void tst_IndiDriver::connectingShowsNothingThePanelHasNotConfirmed() {
    Rig rig;
    QVERIFY(rig.Connect());
    // The panel's status answers do not tell: the light is neither on nor off.
    QCOMPARE(rig.server.Value("FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON"), QByteArray("Off"));
    QCOMPARE(rig.server.Value("FLAT_LIGHT_CONTROL.FLAT_LIGHT_OFF"), QByteArray("Off"));
    QCOMPARE(rig.server.Value("FLAT_LIGHT_CONTROL._STATE"), QByteArray("Idle"));

    // A command that was waiting when the port closed is gone with it: after connecting again,
    // nothing waits, and nothing reads Busy.
    rig.panel.FallSilent();
    QVERIFY(rig.server.Set({"FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE=50"}));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_INTENSITY", "Busy"));
    QVERIFY(rig.server.Set({"CONNECTION.DISCONNECT=On"}));
    QVERIFY(rig.server.WaitForState("CONNECTION", "Idle"));
    rig.panel.TakeWire();
    rig.panel.SpeakAgain();
    QVERIFY(rig.ConnectTo(rig.panel));
    QVERIFY(rig.server.WaitForState("CONNECTION", "Ok"));
    // The level as the panel reports it: it took the frame while it kept silent.
    QCOMPARE(rig.server.Value("FLAT_LIGHT_INTENSITY._STATE"), QByteArray("Ok"));
    QCOMPARE(rig.server.Value("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE"), QByteArray("50"));
    QCOMPARE(rig.WireUpToASwitchOff(), OpeningQueries + ">DOOO<");
}

void tst_IndiDriver::commandsSentTogetherStayBusyUntilTheLastIsAnswered() {
    Rig rig;
    // Slow enough that the three commands are all queued before the first answer comes.
    rig.panel.AnswerEvery(200);
    QVERIFY(rig.Connect());
    rig.panel.TakeWire();
    IndiClient client(rig.server.port());
    QVERIFY(client.IsConnected());
    QVERIFY(
        client.WaitForShown("FLAT_LIGHT_INTENSITY", IPS_OK, "FLAT_LIGHT_INTENSITY_VALUE", "128"));
    const qsizetype before = client.History("FLAT_LIGHT_INTENSITY").size();
    for (const double level : {100, 110, 120})
        client.SendNumber("FLAT_LIGHT_INTENSITY", "FLAT_LIGHT_INTENSITY_VALUE", level);
    QVERIFY(
        client.WaitForShown("FLAT_LIGHT_INTENSITY", IPS_OK, "FLAT_LIGHT_INTENSITY_VALUE", "120"));
    QCOMPARE(rig.panel.TakeWire(), QByteArray(">B100<>B110<>B120<"));
    // Busy from the first command until the last answer, then Ok once, with the last level.
    const QList<IndiClient::Shown> shown = client.History("FLAT_LIGHT_INTENSITY").mid(before);
    for (qsizetype i = 0; i + 1 < shown.size(); ++i)
        QVERIFY2(shown[i].state == IPS_BUSY,
                 qPrintable(QStringLiteral("update %1 of %2 is not Busy: %3")
                                .arg(i + 1)
                                .arg(shown.size())
                                .arg(shown[i].values.value("FLAT_LIGHT_INTENSITY_VALUE"))));
}

void tst_IndiDriver::eachAnswerGetsItsOwnTime() {
    Rig rig;
    // A panel that takes 1.2 s for each frame, one after the other: the four opening answers
    // come 4.8 s after the queries, each within 2 s of the one before, and a command written
    // behind another has its time from its own writing.
    rig.panel.AnswerEvery(1200);
    QVERIFY(rig.Connect());
    QCOMPARE(rig.server.Value("PANEL_INFO.FIRMWARE"), QByteArray("123"));
    QCOMPARE(rig.server.Value("FREQUENCY.FREQ_3"), QByteArray("On"));
    QCOMPARE(rig.server.Value("FREQUENCY._STATE"), QByteArray("Ok"));
    QVERIFY(rig.server.Set({"FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON=On",
                            "FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE=60"}));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok", "60"));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON", "Ok", "On"));
}

void tst_IndiDriver::anAnswerBegunBeforeACommandDoesNotAnswerIt() {
    const QString intensity = "FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE";
    Rig rig;
    QVERIFY(rig.Connect());
    rig.panel.TakeWire();
    rig.panel.FallSilent();
    QVERIFY(rig.server.Set({intensity + "=100"}));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_INTENSITY", "Alert"));
    // The panel answers after the time-out: its answer has begun when the same level is set
    // again, and ends after that frame has gone out. The panel never answers the second frame.
    rig.panel.Send("*B01");
    QVERIFY(rig.server.Set({intensity + "=100"}));
    QVERIFY(rig.panel.WaitForWire(">B100<>B100<"));
    rig.panel.Send("100~");
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_INTENSITY", "Alert"));
    // Not reported as the late answer had it: the level the panel last confirmed.
    QCOMPARE(rig.server.Value(intensity), QByteArray("128"));
    QTRY_VERIFY(rig.listener->received().count("No answer to &gt;B100&lt; within 2000 ms") == 2);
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

void tst_IndiDriver::aPanelThatDoesNotAnswerIsNotConnected_data() {
    QTest::addColumn<char>("leftOut");
    QTest::addColumn<QByteArray>("unanswered");
    QTest::newRow("silent") << '\0' << QByteArray("&gt;SOOO&lt;");
    QTest::newRow("no status answer") << 'S' << QByteArray("&gt;SOOO&lt;");
    QTest::newRow("no frequency answer") << 'Q' << QByteArray("&gt;QOOO&lt;");
}

void tst_IndiDriver::aPanelThatDoesNotAnswerIsNotConnected() {
    QFETCH(char, leftOut);
    QFETCH(QByteArray, unanswered);
    Rig rig;
    if (leftOut)
        rig.panel.LeaveOut(leftOut);
    else
        rig.panel.FallSilent();
    QVERIFY(rig.Start());
    QVERIFY(rig.ConnectTo(rig.panel));
    QVERIFY(rig.server.WaitForState("CONNECTION", "Alert"));
    QTRY_VERIFY(rig.listener->received().contains("no answer to " + unanswered +
                                                  " within 2000 ms: the panel did not answer"));
    QCOMPARE(rig.server.Value("CONNECTION.CONNECT"), QByteArray("Off"));
    QCOMPARE(rig.server.Get("PANEL_INFO._STATE").exitCode, 1);
    QVERIFY(PortIsFree(rig.panel.portPath()));
    QCOMPARE(rig.panel.TakeWire(), OpeningQueries);
}

void tst_IndiDriver::noiseBeforeAnAnswerCostsNothing() {
    // What a panel may send as its port opens, or line noise, in front of every answer.
    Rig rig;
    rig.panel.PrefixAnswers(QByteArray("\x00\xff", 2));
    QVERIFY(rig.Connect());
    QCOMPARE(rig.server.Value("PANEL_INFO.FIRMWARE"), QByteArray("123"));
    QVERIFY(rig.server.Set({"FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE=70"}));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok", "70"));
}

void tst_IndiDriver::anAnswerCutShortCostsOnlyItsCommand() {
    Rig rig;
    QVERIFY(rig.Connect());
    rig.panel.CutShort('B');
    QVERIFY(rig.server.Set({"FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE=100"}));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_INTENSITY", "Alert"));
    // The fragment is dropped when its time runs out: the next answer stands on its own.
    QVERIFY(rig.server.Set({"FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE=110"}));
    QVERIFY(
        rig.server.WaitForState("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok", "110"));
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

void tst_IndiDriver::aPanelOnTheNetwork() {
    // The panel behind a serial-to-network adapter: the simulated panel on a TCP connection.
    QTcpServer adapter;
    QVERIFY(adapter.listen(QHostAddress::LocalHost));
    sim::SimulatedPanel panel;
    QByteArray wire;
    bool silent = false;
    QPointer<QTcpSocket> line;
    QObject::connect(&adapter, &QTcpServer::newConnection, &adapter, [&] {
        line = adapter.nextPendingConnection();
        QObject::connect(line, &QTcpSocket::readyRead, line, [&] {
            const QByteArray received = line->readAll();
            wire += received;
            for (const QByteArray& answer : panel.Receive(received))
                if (!silent)
                    line->write(answer);
        });
    });
    Rig rig;
    QVERIFY(rig.Start());
    QVERIFY(rig.server.Set({"CONNECTION_MODE.CONNECTION_TCP=On"}));
    QVERIFY(rig.server.WaitForState("CONNECTION_MODE.CONNECTION_TCP", "Ok", "On"));
    QVERIFY(rig.server.Set({"PANEL_SETTLE.SETTLE_SECONDS=0", "DEVICE_ADDRESS.ADDRESS=127.0.0.1",
                            "DEVICE_ADDRESS.PORT=" + QString::number(adapter.serverPort())}));
    QVERIFY(rig.server.Set({"CONNECTION.CONNECT=On"}));
    QVERIFY(rig.server.WaitForState("PANEL_INFO", "Ok"));
    QCOMPARE(rig.server.Value("PANEL_INFO.FIRMWARE"), QByteArray("123"));
    QCOMPARE(wire, OpeningQueries);
    QVERIFY(rig.server.Set({"FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE=40"}));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok", "40"));
    // Another program on the adapter changes the panel; the driver's status queries find it and
    // show it as confirmed, sending nothing back.
    panel.Receive(">B077<>LOOO<>FOO6<");
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok", "77"));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON", "Ok", "On"));
    QVERIFY(rig.server.WaitForState("FREQUENCY.FREQ_6", "Ok", "On"));
    panel.Receive(">DOOO<");
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_CONTROL.FLAT_LIGHT_OFF", "Ok", "On"));
    QCOMPARE(QByteArray(wire).replace(OpeningQueries, ""), QByteArray(">B040<"));
    // A panel that stops answering the queries is said to once, and stays connected.
    silent = true;
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.listener->received().contains("status query: no answer to &gt;SOOO&lt; within"), 10000);
    silent = false;
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.listener->received().contains("The panel answers its status query again."), 10000);
    QCOMPARE(rig.listener->received().count("status query: no answer"), 1);
    QVERIFY(rig.server.WaitForState("CONNECTION.CONNECT", "Ok", "On"));
    // The adapter closing the connection is the panel going away.
    line->close();
    QVERIFY(rig.server.WaitForState("CONNECTION", "Alert"));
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
    // The first driver lets the port go as it exits, a moment after its server.
    QTRY_VERIFY_WITH_TIMEOUT(PortIsFree(panel.portPath()), 10000);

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
