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
    // The window starts on "ID: ", "Version: ", "0" and row 3 ("977 Hz"); a row names what
    // the response changes, and the rest keeps those.
    const auto row = [](const char* name, const QString& response, const QString& id,
                        const QString& version = QStringLiteral("Version: "),
                        const QString& brightness = QStringLiteral("0"), int frequencyRow = 3) {
        QTest::newRow(name) << response << id << version << brightness << frequencyRow;
    };
    const QString id01 = QStringLiteral("ID: 01");
    const QString noVersion = QStringLiteral("Version: ");
    row("identity", "*P07", "ID: 07");
    row("light on", "*L01", id01);
    row("version", "*V01123", id01, "Version: 123");
    row("brightness 007", "*B01007", id01, noVersion, "7");
    row("queried brightness", "*J01255", id01, noVersion, "255");
    row("no digits", "*J01abc", id01);
    row("frequency 3", "*F013", id01, noVersion, "0", 2);
    row("queried frequency 1", "*Q011", id01, noVersion, "0", 0);
    row("frequency 7", "*Q017", id01, noVersion, "0", 6);
    row("frequency 0", "*Q010", id01, noVersion, "0", -1);
    row("frequency 8", "*Q018", id01, noVersion, "0", -1);
    row("frequency 9", "*F019", id01, noVersion, "0", -1);
    row("frequency not a digit", "*F01?", id01, noVersion, "0", -1);
    row("code alone", "*F", "ID: ", noVersion, "0", -1);
    row("status", "*S01000", "ID: ");
    row("markup shown as text", "*V<b>", "ID: <b", "Version: >");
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
