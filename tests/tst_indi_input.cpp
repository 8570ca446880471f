// What clients send to indi_kelvane is outside input: values, names and vectors that the panel's
// properties do not take are refused with an Alert and send nothing to the panel, texts of any
// length leave the driver running, and the panel's own text reaches the clients as XML they can
// read.
#include "indi_rig.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace indi_testing;

namespace {

// Whether the bytes are XML elements that a conforming parser reads to their end.
bool IsWellFormedXml(const QByteArray& elements, QString& error) {
    QXmlStreamReader reader("<stream>" + elements + "</stream>");
    while (!reader.atEnd())
        reader.readNext();
    error = reader.errorString();
    return !reader.hasError();
}

} // namespace

class tst_IndiInput : public QObject {
    Q_OBJECT

private slots:
    void refusedVectorsSendNothingAndStayInAlert_data();
    void refusedVectorsSendNothingAndStayInAlert();
    void textsLongerThanAnyValueAreRefusedAndTheDriverRuns_data();
    void textsLongerThanAnyValueAreRefusedAndTheDriverRuns();
    void elementNamesLongerThanLibindisAreRefused();
    void panelTextReachesTheClientsAsWellFormedXml();
};

void tst_IndiInput::refusedVectorsSendNothingAndStayInAlert_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("vector");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QByteArray>("value");
    // How the refusal is worded, the value named as it was sent; empty where libindi's own
    // property classes word it.
    QTest::addColumn<QByteArray>("message");
    const QString intensity = "FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE";
    const QString settle = "PANEL_SETTLE.SETTLE_SECONDS";
    for (const QByteArray level : {"300", "256", "-1", "12.5", "254.9999999", "nan"})
        QTest::addRow("intensity %s", level.constData())
            << "-n" << intensity + '=' + level << intensity << QByteArray("128")
            << "Intensity " + level + " refused";
    for (const auto& [seconds, named] :
         {std::pair<QByteArray, QByteArray>{"nan", "nan"}, {"-5", "-5"}, {"1e9", "1000000000"}})
        QTest::addRow("settle %s", seconds.constData())
            << "-n" << settle + '=' + seconds << settle << QByteArray("0.2")
            << "Settle " + named + " refused";
    // The same range as kelvane-alpaca's and kelvane-ctl's --settle.
    QTest::newRow("settle 61") << "-n" << settle + "=61" << settle << QByteArray("0.2")
                               << QByteArray("Settle 61 refused: it takes 0 to 60 seconds.");
    QTest::newRow("intensity by a wrong name") << "-n" << QString("FLAT_LIGHT_INTENSITY.LEVEL=50")
                                               << intensity << QByteArray("128") << QByteArray();
    QTest::newRow("settle by a wrong name")
        << "-n" << QString("PANEL_SETTLE.SECONDS=1") << settle << QByteArray("0.2") << QByteArray();
    QTest::newRow("light on and off at once")
        << "-s" << QString("FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON;FLAT_LIGHT_OFF=On;On")
        << "FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON" << QByteArray("Off") << QByteArray();
    QTest::newRow("light by a wrong name")
        << "-s" << QString("FLAT_LIGHT_CONTROL.FLAT_LIGHT_DIM=On")
        << "FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON" << QByteArray("Off") << QByteArray();
    QTest::newRow("two frequencies") << "-s" << QString("FREQUENCY.FREQ_1;FREQ_2=On;On")
                                     << "FREQUENCY.FREQ_3" << QByteArray("On") << QByteArray();
}

void tst_IndiInput::refusedVectorsSendNothingAndStayInAlert() {
    QFETCH(QString, type);
    QFETCH(QString, vector);
    QFETCH(QString, kept);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, message);
    Rig rig;
    QVERIFY(rig.Connect());
    rig.panel.TakeWire();
    const QString property = kept.section(u'.', 0, 0);
    QVERIFY(rig.server.Set({vector}, type));
    QVERIFY(rig.server.WaitForState(property, "Alert"));
    // Read from the driver after it has handled the vector to its end: still Alert.
    QCOMPARE(rig.server.Value(property + "._STATE"), QByteArray("Alert"));
    QCOMPARE(rig.WireUpToASwitchOff(), QByteArray(">DOOO<"));
    // A number as the server writes it, 0.2 as 0.2000000000000000111.
    const QByteArray now = rig.server.Value(kept);
    bool numbers = false;
    const bool same = now.toDouble(&numbers) == value.toDouble() && numbers;
    QVERIFY2(now == value || same, now.constData());
    if (!message.isEmpty())
        QTRY_VERIFY(rig.listener->received().contains(message));
}

void tst_IndiInput::textsLongerThanAnyValueAreRefusedAndTheDriverRuns_data() {
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("element");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("taken");
    // The longest path the system takes is taken; the 64 KiB crashed libindi 1.9.9 as it echoed
    // the text back.
    for (const auto& [property, element] :
         {std::pair{"DEVICE_PORT", "PORT"}, std::pair{"ACTIVE_DEVICES", "ACTIVE_FILTER"}}) {
        QTest::addRow("%s, 4095 bytes", property) << property << element << 4095 << true;
        QTest::addRow("%s, 4096 bytes", property) << property << element << 4096 << false;
        QTest::addRow("%s, 64 KiB", property) << property << element << 64 * 1024 << false;
        QTest::addRow("%s, 1 MiB", property) << property << element << 1024 * 1024 << false;
    }
}

void tst_IndiInput::textsLongerThanAnyValueAreRefusedAndTheDriverRuns() {
    QFETCH(QString, property);
    QFETCH(QString, element);
    QFETCH(int, length);
    QFETCH(bool, taken);
    Rig rig;
    QVERIFY(rig.Start());
    const QByteArray before = rig.server.Value(property + u'.' + element);
    // Longer than a command line takes: libindi's client library sends it.
    IndiClient client(rig.server.port());
    QVERIFY(client.IsConnected());
    QVERIFY(client.WaitForProperty(property));
    const QByteArray text = '/' + QByteArray(length - 1, 'x');
    client.SendText(property, element, text);
    if (taken) {
        QVERIFY(client.WaitForShown(property, IPS_OK, element, QString::fromLatin1(text)));
        return;
    }
    QVERIFY(client.WaitForShown(property, IPS_ALERT, element, QString::fromLatin1(before)));
    QTRY_VERIFY(client.Messages().join('\n').contains(
        QStringLiteral("a text of %1 characters refused").arg(length)));
    // The driver runs on, under the same server, and answers.
    QVERIFY(rig.server.IsRunning());
    QCOMPARE(rig.server.Value(property + u'.' + element), before);
    QVERIFY(rig.ConnectTo(rig.panel));
    QVERIFY(rig.server.WaitForState("PANEL_INFO", "Ok"));
}

void tst_IndiInput::elementNamesLongerThanLibindisAreRefused() {
    Rig rig;
    QVERIFY(rig.Start());
    IndiClient client(rig.server.port());
    QVERIFY(client.IsConnected());
    QVERIFY(client.WaitForProperty("DEVICE_PORT"));
    // libindi's own refusal of an element the property lacks names it, 64 KiB and all.
    client.SendText("DEVICE_PORT", QString(64 * 1024, u'N'), "/dev/ttyUSB1");
    QVERIFY(client.WaitForShown("DEVICE_PORT", IPS_ALERT, "PORT", "/dev/ttyUSB0"));
    QTRY_VERIFY(client.Messages().join('\n').contains("an element name longer than 63"));
    QVERIFY(rig.ConnectTo(rig.panel));
    QVERIFY(rig.server.WaitForState("PANEL_INFO", "Ok"));
}

void tst_IndiInput::panelTextReachesTheClientsAsWellFormedXml() {
    // A control character and XML's own markup in the ID, as a faulty cable might bring them.
    sim::PanelState state;
    state.id = "\x01<";
    Rig rig(state);
    QVERIFY(rig.Connect());
    QCOMPARE(rig.server.Value("PANEL_INFO.ID"), QByteArray("\\x01<"));
    QString error;
    QVERIFY2(IsWellFormedXml(rig.listener->received(), error), qPrintable(error));
}

QTEST_GUILESS_MAIN(tst_IndiInput)
#include "tst_indi_input.moc"
