// indi_kelvane under indiserver, driven by INDI's stock clients, against the simulator playing a
// faulty panel: slow answers one after another, a stray byte before every answer, an answer cut
// off before its "~", and a port where nothing answers.
#include "indi_rig.h"
#include "simulator_process.h"
#include "support/seams.h"

#include <QTest>

using namespace indi_testing;

namespace {

// The simulator with the given faults, and indiserver with the driver pointed at its port.
struct FaultyRig {
    explicit FaultyRig(const QStringList& faults)
        : simulator(QStringList{QStringLiteral("--verbose")} + faults), server(home.path()) {}

    // Starts the server and asks the driver to connect with a short settle.
    bool Connect() {
        return !simulator.portPath().isEmpty() && server.WaitUntilReady() &&
               server.Set({QStringLiteral("PANEL_SETTLE.SETTLE_SECONDS=0.2"),
                           QStringLiteral("DEVICE_PORT.PORT=") + simulator.portPath()}) &&
               server.Set({QStringLiteral("CONNECTION.CONNECT=On")});
    }

    // Sets the property's element and waits until the driver says Ok with that value.
    bool Command(const QString& element, const QString& value) {
        return server.Set({element + u'=' + value}) &&
               server.WaitForState(element, QStringLiteral("Ok"), value);
    }

    // Waits, longer than one indi_eval does, for a slow panel's four opening answers or a silent
    // one's time-outs one after another.
    bool WaitLongForState(const QString& property, const QString& state) {
        for (int tries = 0; tries < 3; ++tries)
            if (server.WaitForState(property, state))
                return true;
        return false;
    }

    QByteArray Wire() { return simulator.Wire().toLatin1(); }

    // What the driver shows of the property now, for a failure's message: its state and the
    // value of one element.
    QByteArray Shown(const QString& element) {
        const QString property = element.section(u'.', 0, 0);
        return property.toLatin1() + ' ' + server.Value(property + QStringLiteral("._STATE")) +
               ", " + element.toLatin1() + "=\"" + server.Value(element) + "\", the wire " + Wire();
    }

    const testing::PrivateRuntimeDirectory runtime;
    QTemporaryDir home;
    testing::SimulatorProcess simulator;
    Server server;
};

const QString Intensity = QStringLiteral("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE");
const QString LightOn = QStringLiteral("FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON");
const QString LightOff = QStringLiteral("FLAT_LIGHT_CONTROL.FLAT_LIGHT_OFF");

} // namespace

class tst_IndiFaults : public QObject {
    Q_OBJECT

private slots:
    void slowPanelConnectsAndTakesCommands();
    void strayByteBeforeEveryAnswer_data();
    void strayByteBeforeEveryAnswer();
    void commandAfterACutAnswerEndsRight();
    void silentPortIsNotConnected();
};

void tst_IndiFaults::slowPanelConnectsAndTakesCommands() {
    FaultyRig rig({QStringLiteral("--answer-delay"), QStringLiteral("1200")});
    QVERIFY(rig.Connect());
    QVERIFY2(rig.WaitLongForState("PANEL_INFO", "Ok"), rig.Shown("PANEL_INFO.ID"));
    QCOMPARE(rig.server.Value("PANEL_INFO.ID"), QByteArray("01"));
    QCOMPARE(rig.server.Value("PANEL_INFO.FIRMWARE"), QByteArray("123"));
    QCOMPARE(rig.server.Value(Intensity), QByteArray("128"));

    QVERIFY2(rig.Command(LightOn, "On"), rig.Shown(LightOn));
    QVERIFY2(rig.Command(Intensity, "50"), rig.Shown(Intensity));
    QTRY_COMPARE(rig.Wire(), OpeningQueries + ">LOOO<>B050<");
}

void tst_IndiFaults::strayByteBeforeEveryAnswer_data() {
    QTest::addColumn<QString>("stray");
    for (const char* stray : {"00", "ff", "61", "23"})
        QTest::newRow(stray) << QString::fromLatin1(stray);
}

void tst_IndiFaults::strayByteBeforeEveryAnswer() {
    QFETCH(QString, stray);
    FaultyRig rig({QStringLiteral("--stray-byte"), QStringLiteral("--stray-value"), stray});
    QVERIFY(rig.Connect());
    QVERIFY2(rig.WaitLongForState("PANEL_INFO", "Ok"), rig.Shown("PANEL_INFO.ID"));
    QCOMPARE(rig.server.Value("PANEL_INFO.ID"), QByteArray("01"));
    // The panel reported its brightness: the value is known, not in doubt.
    QVERIFY2(rig.server.WaitForState(Intensity, "Ok", "128"), rig.Shown(Intensity));

    QVERIFY2(rig.Command(LightOn, "On"), rig.Shown(LightOn));
    for (const char* level : {"10", "200", "77"})
        QVERIFY2(rig.Command(Intensity, level), rig.Shown(Intensity));
    QTRY_COMPARE(rig.Wire(), OpeningQueries + ">LOOO<>B010<>B200<>B077<");
}

void tst_IndiFaults::commandAfterACutAnswerEndsRight() {
    // The fifth answer, the light's after the opening queries, comes as "*L01".
    FaultyRig rig({QStringLiteral("--cut-answer"), QStringLiteral("5")});
    QVERIFY(rig.Connect());
    QVERIFY2(rig.WaitLongForState("PANEL_INFO", "Ok"), rig.Shown("PANEL_INFO.ID"));

    QVERIFY(rig.server.Set({LightOn + "=On"}));
    QVERIFY(rig.server.WaitForState("FLAT_LIGHT_CONTROL", "Alert"));
    // The fragment is dropped with its request: the next answers are whole and taken.
    QVERIFY2(rig.Command(Intensity, "60"), rig.Shown(Intensity));
    QVERIFY2(rig.Command(LightOff, "On"), rig.Shown(LightOff));
    QCOMPARE(rig.server.Value(LightOn), QByteArray("Off"));
    QTRY_COMPARE(rig.Wire(), OpeningQueries + ">LOOO<>B060<>DOOO<");
}

void tst_IndiFaults::silentPortIsNotConnected() {
    FaultyRig rig({QStringLiteral("--silent")});
    QVERIFY(rig.Connect());
    QVERIFY2(rig.WaitLongForState("CONNECTION", "Alert"), rig.Shown("CONNECTION.CONNECT"));
    QCOMPARE(rig.server.Value("CONNECTION._STATE"), QByteArray("Alert"));
    // No ID is shown that the panel never gave (the property may be gone altogether).
    const ClientRun id = rig.server.Get("PANEL_INFO.ID");
    QVERIFY2(id.exitCode != 0 || id.output.isEmpty(), id.output);
    QTRY_VERIFY(rig.Wire().startsWith(">SOOO<"));
}

QTEST_GUILESS_MAIN(tst_IndiFaults)
#include "tst_indi_faults.moc"
