// The receive path in the window: responses reach the received pane and the displays in
// order, and nothing the panel reports is ever sent back to it.
#include "support/panes.h"
#include "support/pty_pair.h"
#include "support/seams.h"
#include "window/main_window.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>

class ReceivePathTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void responseUpdatesDisplays_data();
    void responseUpdatesDisplays();
    void reportThatMovesTheRowSendsNothing();
    void userChoiceAfterReportOfTheCurrentRowIsSent();
    void twoResponsesOfOneChunkStandOnTwoLines();
    void leadingLineEndsAreLoggedAndChangeNoLabel();
    void tailSurvivesAChangeOfPort();
    void anyChunkingOverTheWireEndsTheSame_data();
    void anyChunkingOverTheWireEndsTheSame();

private:
    // The far end of the window's port: what the window sends lands here.
    std::unique_ptr<testing::PtyPair> m_pty;
    std::unique_ptr<testing::MessageBoxRecorder> m_boxes;
    std::unique_ptr<wdwMain> m_window;

    QByteArray sentToPanel() {
        QTest::qWait(20);
        return m_pty->takeReceived();
    }
};

void ReceivePathTest::init() {
    m_pty = std::make_unique<testing::PtyPair>();
    m_boxes = std::make_unique<testing::MessageBoxRecorder>();
    m_window = std::make_unique<wdwMain>();
    QVERIFY(testing::OpenOn(*m_window->comPort1, *m_pty));
}

void ReceivePathTest::cleanup() {
    QCOMPARE(m_boxes->texts(), QStringList());
    m_window.reset();
    m_boxes.reset();
    m_pty.reset();
}

void ReceivePathTest::responseUpdatesDisplays_data() {
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("brightness");
    QTest::addColumn<int>("row");
    // The window starts on "ID: ", "Version: ", "0" and row 3 ("977 Hz").
    QTest::newRow("identity") << "*P07"
                              << "ID: 07"
                              << "Version: "
                              << "0" << 3;
    QTest::newRow("light on") << "*L01"
                              << "ID: 01"
                              << "Version: "
                              << "0" << 3;
    QTest::newRow("version") << "*V01123"
                             << "ID: 01"
                             << "Version: 123"
                             << "0" << 3;
    QTest::newRow("brightness 007") << "*B01007"
                                    << "ID: 01"
                                    << "Version: "
                                    << "7" << 3;
    QTest::newRow("queried brightness") << "*J01255"
                                        << "ID: 01"
                                        << "Version: "
                                        << "255" << 3;
    QTest::newRow("no digits") << "*J01abc"
                               << "ID: 01"
                               << "Version: "
                               << "0" << 3;
    QTest::newRow("frequency 3") << "*F013"
                                 << "ID: 01"
                                 << "Version: "
                                 << "0" << 2;
    QTest::newRow("queried frequency 1") << "*Q011"
                                         << "ID: 01"
                                         << "Version: "
                                         << "0" << 0;
    QTest::newRow("frequency 7") << "*Q017"
                                 << "ID: 01"
                                 << "Version: "
                                 << "0" << 6;
    QTest::newRow("frequency 0") << "*Q010"
                                 << "ID: 01"
                                 << "Version: "
                                 << "0" << -1;
    QTest::newRow("frequency 8") << "*Q018"
                                 << "ID: 01"
                                 << "Version: "
                                 << "0" << -1;
    QTest::newRow("frequency 9") << "*F019"
                                 << "ID: 01"
                                 << "Version: "
                                 << "0" << -1;
    QTest::newRow("frequency not a digit") << "*F01?"
                                           << "ID: 01"
                                           << "Version: "
                                           << "0" << -1;
    QTest::newRow("code alone") << "*F"
                                << "ID: "
                                << "Version: "
                                << "0" << -1;
    QTest::newRow("status") << "*S01000"
                            << "ID: "
                            << "Version: "
                            << "0" << 3;
    QTest::newRow("markup shown as text") << "*V<b>"
                                          << "ID: <b"
                                          << "Version: >"
                                          << "0" << 3;
}

void ReceivePathTest::responseUpdatesDisplays() {
    QFETCH(QString, response);
    QFETCH(QString, id);
    QFETCH(QString, version);
    QFETCH(QString, brightness);
    QFETCH(int, row);
    wdwMain& window = *m_window;

    window.TakeReceivedChunk(response + u'~');

    QCOMPARE(window.lbID->text(), id);
    QCOMPARE(window.lbVersion->text(), version);
    QCOMPARE(window.lbBrightness->text(), brightness);
    QCOMPARE(window.pmFreq->currentIndex(), row);
    QCOMPARE(window.clBrightness->value(), 0); // a report never moves the slider
    QCOMPARE(testing::Lines(*window.taReceived), (QStringList{response, ""}));
    QCOMPARE(window.taSent->document()->toRawText(), QString());
    QCOMPARE(sentToPanel(), QByteArray());
    QVERIFY(!window.selfChange);
}

void ReceivePathTest::reportThatMovesTheRowSendsNothing() {
    wdwMain& window = *m_window;
    window.TakeReceivedChunk(QStringLiteral("*F011~"));
    QCOMPARE(window.pmFreq->currentIndex(), 0);
    QCOMPARE(sentToPanel(), QByteArray());

    window.pmFreq->setFocus();
    QTest::keyClick(window.pmFreq, Qt::Key_Down);
    QCOMPARE(window.pmFreq->currentIndex(), 1);
    QCOMPARE(sentToPanel(), QByteArray(">FOO2<"));
}

// The popup raises no change when a report names the row already shown; the user's next
// choice must still go out.
void ReceivePathTest::userChoiceAfterReportOfTheCurrentRowIsSent() {
    wdwMain& window = *m_window;
    window.TakeReceivedChunk(QStringLiteral("*Q014~"));
    QCOMPARE(window.pmFreq->currentIndex(), 3);
    QVERIFY(!window.selfChange);

    window.pmFreq->setFocus();
    QTest::keyClick(window.pmFreq, Qt::Key_Up);
    QCOMPARE(window.pmFreq->currentIndex(), 2);
    QCOMPARE(sentToPanel(), QByteArray(">FOO3<"));
    QCOMPARE(testing::Lines(*window.taSent), (QStringList{">FOO3<", ""}));
}

void ReceivePathTest::twoResponsesOfOneChunkStandOnTwoLines() {
    wdwMain& window = *m_window;
    window.TakeReceivedChunk(QStringLiteral("*V01123~*J01042~*L0"));
    QCOMPARE(testing::Lines(*window.taReceived), (QStringList{"*V01123", "*J01042", ""}));
    QCOMPARE(window.lbVersion->text(), QStringLiteral("Version: 123"));
    QCOMPARE(window.lbBrightness->text(), QStringLiteral("42"));
    QCOMPARE(window.ReadBuffer, QStringLiteral("*L0"));
}

void ReceivePathTest::leadingLineEndsAreLoggedAndChangeNoLabel() {
    wdwMain& window = *m_window;
    window.TakeReceivedChunk(QStringLiteral("*V01123~\r\n*V02456~"));
    QCOMPARE(window.taReceived->document()->toRawText(),
             QStringLiteral("*V01123\u2029\u2029*V02456\u2029"));
    QCOMPARE(testing::Lines(*window.taReceived), (QStringList{"*V01123", "", "*V02456", ""}));
    QCOMPARE(window.lbID->text(), QStringLiteral("ID: 01"));
    QCOMPARE(window.lbVersion->text(), QStringLiteral("Version: 123"));
}

void ReceivePathTest::tailSurvivesAChangeOfPort() {
    wdwMain& window = *m_window;
    m_pty->send("*V0");
    QVERIFY(QTest::qWaitFor([&] { return window.ReadBuffer == QStringLiteral("*V0"); }));

    testing::PtyPair other;
    window.comPort1->Close();
    QVERIFY(testing::OpenOn(*window.comPort1, other));
    other.send("9777~");
    QVERIFY(QTest::qWaitFor([&] { return window.ReadBuffer.isEmpty(); }));
    QCOMPARE(window.lbID->text(), QStringLiteral("ID: 09"));
    QCOMPARE(window.lbVersion->text(), QStringLiteral("Version: 777"));
}

void ReceivePathTest::anyChunkingOverTheWireEndsTheSame_data() {
    QTest::addColumn<int>("chunkSize");
    for (int size : {1, 2, 3, 5, 7, 64})
        QTest::addRow("%d bytes at a time", size) << size;
}

void ReceivePathTest::anyChunkingOverTheWireEndsTheSame() {
    QFETCH(int, chunkSize);
    wdwMain& window = *m_window;
    const QByteArray wire = "*P05~*V05321~~*J05128~*Q056~*J05x~*F052~";
    for (qsizetype at = 0; at < wire.size(); at += chunkSize) {
        m_pty->send(wire.mid(at, chunkSize));
        QTest::qWait(2);
    }
    const QStringList expected{"*P05", "*V05321", "*J05128", "*Q056", "*J05x", "*F052", ""};
    QVERIFY(QTest::qWaitFor([&] { return testing::Lines(*window.taReceived) == expected; }));
    QCOMPARE(window.lbID->text(), QStringLiteral("ID: 05"));
    QCOMPARE(window.lbVersion->text(), QStringLiteral("Version: 321"));
    QCOMPARE(window.lbBrightness->text(), QStringLiteral("0"));
    QCOMPARE(window.pmFreq->currentIndex(), 1);
    QCOMPARE(window.ReadBuffer, QString());
    QCOMPARE(sentToPanel(), QByteArray());
}

QTEST_MAIN(ReceivePathTest)
#include "tst_receive_path.moc"
