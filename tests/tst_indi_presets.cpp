// indi_kelvane's levels per filter, beside libindi's filter wheel simulator in the same
// indiserver, as a new user tries them: set per filter, sent when the wheel moves and only then,
// kept through a reconnect of the panel, and refused when the panel would not take them.
#include "indi_rig.h"

#include <QTest>

using namespace indi_testing;

namespace {

const QString Presets = QStringLiteral("FLAT_LIGHT_FILTER_INTENSITY");
const QString Intensity = QStringLiteral("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE");

// The panel and the wheel connected, and the presets named after the wheel's filters (Red,
// Green, Blue, ... in slots 1, 2, 3, ...); the wheel stands at slot 1.
bool ConnectWithWheel(Rig& rig) {
    return rig.Connect() && rig.server.Set({"CONNECTION.CONNECT=On"}, {}, Wheel) &&
           rig.server.WaitForState(Presets, "Ok");
}

bool MoveWheel(Rig& rig, int slot) {
    const QString value = QString::number(slot);
    return rig.server.Set({"FILTER_SLOT.FILTER_SLOT_VALUE=" + value}, {}, Wheel) &&
           rig.server.WaitForState("FILTER_SLOT.FILTER_SLOT_VALUE", "Ok", value, Wheel);
}

bool Reconnect(Rig& rig) {
    return rig.server.Set({"CONNECTION.DISCONNECT=On"}) &&
           rig.server.WaitForState("CONNECTION", "Idle") && rig.ConnectTo(rig.panel) &&
           rig.server.WaitForState("PANEL_INFO", "Ok");
}

} // namespace

class tst_IndiPresets : public QObject {
    Q_OBJECT

private slots:
    void presetsFollowTheWheelWhenItMovesAndOnlyThen();
    void thePresetInPlaceReachesThePanelWhenItApplies();
    void presetsThePanelDoesNotTakeAreRefused_data();
    void presetsThePanelDoesNotTakeAreRefused();
};

void tst_IndiPresets::presetsFollowTheWheelWhenItMovesAndOnlyThen() {
    Rig rig({}, {KELVANE_INDI_DRIVER, KELVANE_INDI_WHEEL});
    QVERIFY(ConnectWithWheel(rig));
    QVERIFY(rig.server.Set({Presets + ".Red=33;Green=44"}));
    QVERIFY(rig.server.WaitForState(Presets + ".Green", "Ok", "44"));
    QVERIFY(rig.server.Set({Intensity + "=200"}));
    QVERIFY(rig.server.WaitForState(Intensity, "Ok", "200"));
    QVERIFY(rig.server.Set({"CONFIG_PROCESS.CONFIG_SAVE=On"}));
    QVERIFY(rig.server.WaitForState("CONFIG_PROCESS", "Ok"));
    rig.panel.TakeWire();

    // Reading every device, reading the wheel's slot and loading the configuration have the
    // wheel report its slot again: the level set by hand stays.
    QCOMPARE(rig.server.Get("*.*", "*").exitCode, 0);
    QCOMPARE(rig.server.Value("FILTER_SLOT.FILTER_SLOT_VALUE", Wheel), QByteArray("1"));
    QVERIFY(rig.server.Set({"CONFIG_PROCESS.CONFIG_LOAD=On"}));
    QVERIFY(rig.server.WaitForState("CONFIG_PROCESS", "Ok"));
    QCOMPARE(rig.WireUpToASwitchOff(), QByteArray(">DOOO<"));
    QCOMPARE(rig.server.Value(Intensity), QByteArray("200"));

    // A move sends the level of the slot the wheel arrives at.
    QVERIFY(MoveWheel(rig, 2));
    QVERIFY(rig.server.WaitForState(Intensity, "Ok", "44"));
    QCOMPARE(rig.panel.TakeWire(), QByteArray(">B044<"));

    // The presets belong to the wheel's filters: a new connection to the panel keeps them.
    QVERIFY(Reconnect(rig));
    QCOMPARE(rig.server.Value(Presets + ".Red"), QByteArray("33"));
    rig.panel.TakeWire();
    QVERIFY(MoveWheel(rig, 1));
    QVERIFY(rig.server.WaitForState(Intensity, "Ok", "33"));
    QCOMPARE(rig.panel.TakeWire(), QByteArray(">B033<"));
}

void tst_IndiPresets::thePresetInPlaceReachesThePanelWhenItApplies() {
    Rig rig({}, {KELVANE_INDI_DRIVER, KELVANE_INDI_WHEEL});
    QVERIFY(ConnectWithWheel(rig));
    rig.panel.TakeWire();
    // The wheel stands at Red: its level, set, goes out at once; Green's waits for a move.
    QVERIFY(rig.server.Set({Presets + ".Red=33"}));
    QVERIFY(rig.server.WaitForState(Intensity, "Ok", "33"));
    QVERIFY(rig.server.Set({Presets + ".Green=44"}));
    QVERIFY(rig.server.WaitForState(Presets + ".Green", "Ok", "44"));
    QCOMPARE(rig.WireUpToASwitchOff(), QByteArray(">B033<>DOOO<"));

    // A new connection to the panel, the wheel's slot known: Red's level after the opening.
    QVERIFY(rig.server.Set({Intensity + "=200"}));
    QVERIFY(rig.server.WaitForState(Intensity, "Ok", "200"));
    QVERIFY(Reconnect(rig));
    QVERIFY(rig.server.WaitForState(Intensity, "Ok", "33"));
    QCOMPARE(rig.WireUpToASwitchOff(), QByteArray(">B200<") + OpeningQueries + ">B033<>DOOO<");

    // Saved and loaded again, read by every client, the presets send nothing.
    QVERIFY(rig.server.Set({"CONFIG_PROCESS.CONFIG_SAVE=On"}));
    QVERIFY(rig.server.WaitForState("CONFIG_PROCESS", "Ok"));
    QVERIFY(rig.server.Set({"CONFIG_PROCESS.CONFIG_LOAD=On"}));
    QVERIFY(rig.server.WaitForState("CONFIG_PROCESS", "Ok"));
    QCOMPARE(rig.server.Get("*.*", "*").exitCode, 0);
    QCOMPARE(rig.WireUpToASwitchOff(), QByteArray(">DOOO<"));
}

void tst_IndiPresets::presetsThePanelDoesNotTakeAreRefused_data() {
    QTest::addColumn<QString>("value");
    for (const char* value : {"300", "1000", "70000", "-1", "12.5", "nan"})
        QTest::newRow(value) << value;
}

void tst_IndiPresets::presetsThePanelDoesNotTakeAreRefused() {
    QFETCH(QString, value);
    Rig rig({}, {KELVANE_INDI_DRIVER, KELVANE_INDI_WHEEL});
    QVERIFY(ConnectWithWheel(rig));
    // Sent as a client may send it (unchecked, "-n"), after a reconnect of the panel.
    QVERIFY(Reconnect(rig));
    QVERIFY(rig.server.Set({Presets + ".Red=" + value}, "-n"));
    QVERIFY(rig.server.WaitForState(Presets, "Alert"));
    QTRY_VERIFY(
        rig.listener->received().contains("Preset " + value.toLatin1() + " for Red refused"));
    QCOMPARE(rig.server.Value(Presets + ".Red"), QByteArray("0"));
    // Never stored, so never sent: the wheel leaves Red and comes back.
    rig.panel.TakeWire();
    QVERIFY(MoveWheel(rig, 2));
    QVERIFY(MoveWheel(rig, 1));
    QCOMPARE(rig.WireUpToASwitchOff(), QByteArray(">DOOO<"));
}

QTEST_GUILESS_MAIN(tst_IndiPresets)
#include "tst_indi_presets.moc"
