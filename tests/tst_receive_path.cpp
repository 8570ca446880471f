// The receive path in the window, below the port: bytes handed to the link reach the received
// pane and the displays in order, and nothing the panel reports is ever sent back to it. No
// port is open, so every frame the window tries to send is kept back and counted.
#include "support/window_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>

class tst_ReceivePath : public QObject {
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

private:
    template <typename Control> Control& control(const char* name) {
        return m_setUp->control<Control>(name);
    }
    void receive(const QByteArray& bytes) { m_setUp->link().TakeReceived(bytes); }
    QString label(const char* name) { return control<QLabel>(name).text(); }

    std::unique_ptr<testing::WindowSetUp> m_setUp;
    // Every frame that the window tried to send.
    QStringList m_attempted;
};

void tst_ReceivePath::init() {
    m_setUp = std::make_unique<testing::WindowSetUp>();
    m_attempted.clear();
    connect(&m_setUp->link(), &panel::PanelLink::CommandNotSent, this,
            [this](const QString& frame) { m_attempted.append(frame); });
}

void tst_ReceivePath::cleanup() {
    m_setUp.reset();
}

void tst_ReceivePath::responseUpdatesDisplays_data() {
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

void tst_ReceivePath::responseUpdatesDisplays() {
    QFETCH(QString, response);
    QFETCH(QString, id);
    QFETCH(QString, version);
    QFETCH(QString, brightness);
    QFETCH(int, row);

    receive(response.toLatin1() + '~');

    QCOMPARE(label("lbID"), id);
    QCOMPARE(label("lbVersion"), version);
    QCOMPARE(label("lbBrightness"), brightness);
    QCOMPARE(control<QComboBox>("pmFreq").currentIndex(), row);
    QCOMPARE(control<QSlider>("clBrightness").value(), 0); // a report never moves the slider
    QCOMPARE(testing::Lines(control<QPlainTextEdit>("taReceived")), (QStringList{response, ""}));
    QCOMPARE(m_attempted, QStringList());
}

void tst_ReceivePath::reportThatMovesTheRowSendsNothing() {
    receive("*F011~");
    auto& frequency = control<QComboBox>("pmFreq");
    QCOMPARE(frequency.currentIndex(), 0);
    QCOMPARE(m_attempted, QStringList());

    frequency.setFocus();
    QTest::keyClick(&frequency, Qt::Key_Down);
    QCOMPARE(frequency.currentIndex(), 1);
    QCOMPARE(m_attempted, QStringList{QStringLiteral(">FOO2<")});
}

// The popup raises no change when a report names the row already shown; the user's next
// choice must still go out.
void tst_ReceivePath::userChoiceAfterReportOfTheCurrentRowIsSent() {
    receive("*Q014~");
    auto& frequency = control<QComboBox>("pmFreq");
    QCOMPARE(frequency.currentIndex(), 3);

    frequency.setFocus();
    QTest::keyClick(&frequency, Qt::Key_Up);
    QCOMPARE(frequency.currentIndex(), 2);
    QCOMPARE(m_attempted, QStringList{QStringLiteral(">FOO3<")});
}

void tst_ReceivePath::twoResponsesOfOneChunkStandOnTwoLines() {
    receive("*V01123~*J01042~*L0");
    QCOMPARE(testing::Lines(control<QPlainTextEdit>("taReceived")),
             (QStringList{"*V01123", "*J01042", ""}));
    QCOMPARE(label("lbVersion"), QStringLiteral("Version: 123"));
    QCOMPARE(label("lbBrightness"), QStringLiteral("42"));
    QCOMPARE(m_setUp->link().UnfinishedTail(), QStringLiteral("*L0"));
}

void tst_ReceivePath::leadingLineEndsAreLoggedAndChangeNoLabel() {
    receive("*V01123~\r\n*V02456~");
    const auto& pane = control<QPlainTextEdit>("taReceived");
    QCOMPARE(pane.document()->toRawText(), QStringLiteral("*V01123\u2029\u2029*V02456\u2029"));
    QCOMPARE(testing::Lines(pane), (QStringList{"*V01123", "", "*V02456", ""}));
    QCOMPARE(label("lbID"), QStringLiteral("ID: 01"));
    QCOMPARE(label("lbVersion"), QStringLiteral("Version: 123"));
}

QTEST_MAIN(tst_ReceivePath)
#include "tst_receive_path.moc"
