// Port selection and the panel controls, end to end through pseudo-terminals with the real
// window and real input events.
#include "support/panes.h"
#include "support/pty_pair.h"
#include "support/seams.h"
#include "window/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

namespace {

const QByteArray OpeningQueries = ">SOOO<>JOOO<>VOOO<>QOOO<";

// Picks a row of the port list with the keyboard, as a user would.
void ChooseRow(QComboBox& popup, int row) {
    popup.setFocus();
    if (row == popup.currentIndex()) {
        // Choosing the row already shown from the open list.
        popup.showPopup();
        QTest::keyClick(popup.view(), Qt::Key_Return);
        return;
    }
    const Qt::Key key = row > popup.currentIndex() ? Qt::Key_Down : Qt::Key_Up;
    while (popup.currentIndex() != row)
        QTest::keyClick(&popup, key);
}

// Replaces the tick counter for one test, running a probe on every reading.
class ProbedTicks {
public:
    explicit ProbedTicks(std::function<void(qint64)> probe)
        : m_probe(std::move(probe)), m_previous(platform::SetTickSource([this] {
              m_probe(m_now);
              return m_now++;
          })) {}
    ~ProbedTicks() { platform::SetTickSource(std::move(m_previous)); }
    ProbedTicks(const ProbedTicks&) = delete;
    ProbedTicks& operator=(const ProbedTicks&) = delete;

private:
    qint64 m_now = 0;
    std::function<void(qint64)> m_probe;
    platform::TickSource m_previous;
};

// A window whose first port is a pseudo-terminal playing the panel, chosen by the user.
struct ConnectedWindow {
    testing::PtyPair panel;
    testing::PortList ports{{{"pty", panel.portPath()}}};
    testing::SteppingTicks ticks;
    testing::MessageBoxRecorder boxes;
    wdwMain window;

    ConnectedWindow() { ChooseRow(*window.pmPorts, 0); }
};

} // namespace

class ConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void portListIsFilledWithNoRowSelected();
    void choosingAPortSendsTheQueriesAfterTheWait();
    void repliesFillTheDisplaysWithoutEcho();
    void controlsPutExactFramesOnTheWire();
    void slider_data();
    void slider();
    void openFailureShowsOneBoxAndSendsNothing_data();
    void openFailureShowsOneBoxAndSendsNothing();
    void vanishedPanelClosesThePortAndChoosingAgainReconnects();
    void choosingTheSameRowAgainReconnects();
    void choosingASecondPortClosesTheFirst();
};

void ConnectionTest::portListIsFilledWithNoRowSelected() {
    testing::PortList ports({{"ttyUSB0", "/dev/ttyUSB0"}, {"ttyS0", "/dev/ttyS0"}});
    wdwMain window;
    QCOMPARE(window.pmPorts->count(), 2);
    QCOMPARE(window.pmPorts->itemText(0), QStringLiteral("ttyUSB0"));
    QCOMPARE(window.pmPorts->itemText(1), QStringLiteral("ttyS0"));
    QCOMPARE(window.pmPorts->currentIndex(), -1);
    QVERIFY(!window.comPort1->IsOpen());

    // The list is not refreshed: a port that appears later is not offered.
    ports.ports.append(platform::PortInfo{"ttyACM0", "/dev/ttyACM0"});
    QTest::qWait(10);
    QCOMPARE(window.pmPorts->count(), 2);
}

void ConnectionTest::choosingAPortSendsTheQueriesAfterTheWait() {
    testing::PtyPair panel;
    testing::PortList ports({{"pty", panel.portPath()}});
    testing::MessageBoxRecorder boxes;
    QByteArray sentDuringWait;
    bool busyThroughout = true;
    ProbedTicks ticks([&](qint64 now) {
        sentDuringWait += panel.takeReceived();
        const QCursor* cursor = QGuiApplication::overrideCursor();
        busyThroughout = busyThroughout && cursor && cursor->shape() == Qt::WaitCursor;
        if (now == 60)
            panel.send("*V01123~"); // arrives during the wait
    });
    wdwMain window;

    ChooseRow(*window.pmPorts, 0);

    QVERIFY(window.comPort1->IsOpen());
    QCOMPARE(sentDuringWait, QByteArray());
    QVERIFY(busyThroughout);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(window.lbVersion->text(), QStringLiteral("Version: ")); // not read during the wait
    QCOMPARE(panel.receive(OpeningQueries.size()), OpeningQueries);
    QCOMPARE(testing::Lines(*window.taSent),
             (QStringList{">SOOO<", ">JOOO<", ">VOOO<", ">QOOO<", ""}));
    // What came during the wait is handled after it, nothing lost.
    QVERIFY(QTest::qWaitFor([&] { return window.lbVersion->text() == "Version: 123"; }));
    QCOMPARE(boxes.texts(), QStringList());
}

void ConnectionTest::repliesFillTheDisplaysWithoutEcho() {
    ConnectedWindow connected;
    auto& panel = connected.panel;
    auto& window = connected.window;
    QCOMPARE(panel.receive(OpeningQueries.size()), OpeningQueries);

    panel.send("*S01000~*J01");
    panel.send("200~*V01777~*Q012~");
    QVERIFY(QTest::qWaitFor([&] { return window.pmFreq->currentIndex() == 1; }));
    QCOMPARE(window.lbID->text(), QStringLiteral("ID: 01"));
    QCOMPARE(window.lbVersion->text(), QStringLiteral("Version: 777"));
    QCOMPARE(window.lbBrightness->text(), QStringLiteral("200"));
    QCOMPARE(window.clBrightness->value(), 0);
    QTest::qWait(50);
    QCOMPARE(panel.takeReceived(), QByteArray()); // the reported frequency is not sent back
    QCOMPARE(testing::Lines(*window.taReceived),
             (QStringList{"*S01000", "*J01200", "*V01777", "*Q012", ""}));
}

void ConnectionTest::controlsPutExactFramesOnTheWire() {
    ConnectedWindow connected;
    auto& panel = connected.panel;
    auto& boxes = connected.boxes;
    auto& window = connected.window;
    QCOMPARE(panel.receive(OpeningQueries.size()), OpeningQueries);

    QTest::mouseClick(window.btOn, Qt::LeftButton);
    QCOMPARE(panel.receive(6), QByteArray(">LOOO<"));
    QTest::mouseClick(window.btOff, Qt::LeftButton);
    QCOMPARE(panel.receive(6), QByteArray(">DOOO<"));

    window.pmFreq->setFocus();
    QTest::keyClick(window.pmFreq, Qt::Key_Down); // "977 Hz" -> "488 Kz"
    QCOMPARE(panel.receive(6), QByteArray(">FOO5<"));
    QTest::keyClick(window.pmFreq, Qt::Key_Home); // "62.5kHz"
    QCOMPARE(panel.receive(6), QByteArray(">FOO1<"));
    QTest::keyClick(window.pmFreq, Qt::Key_End); // "61.0 Hz"
    QCOMPARE(panel.receive(6), QByteArray(">FOO7<"));

    QCOMPARE(testing::Lines(*window.taSent).mid(4),
             (QStringList{">LOOO<", ">DOOO<", ">FOO5<", ">FOO1<", ">FOO7<", ""}));
    QCOMPARE(boxes.texts(), QStringList());
}

void ConnectionTest::slider_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("keys") << "keys";
    QTest::newRow("drag") << "drag";
}

// One frame for every value the slider reports, in order, three digits each.
void ConnectionTest::slider() {
    QFETCH(QString, gesture);
    ConnectedWindow connected;
    auto& panel = connected.panel;
    auto& window = connected.window;
    QCOMPARE(panel.receive(OpeningQueries.size()), OpeningQueries);

    QSlider& slider = *window.clBrightness;
    QList<int> reported;
    connect(&slider, &QSlider::valueChanged, &slider, [&](int value) { reported.append(value); });
    if (gesture == "keys") {
        slider.setFocus();
        QTest::keyClick(&slider, Qt::Key_Up);
        QTest::keyClick(&slider, Qt::Key_Up);
        QTest::keyClick(&slider, Qt::Key_PageUp);
        QTest::keyClick(&slider, Qt::Key_End);
        QTest::keyClick(&slider, Qt::Key_Down);
        QCOMPARE(reported, (QList<int>{1, 2, 22, 255, 254}));
    } else {
        QStyleOptionSlider option;
        option.initFrom(&slider);
        option.orientation = slider.orientation();
        option.minimum = slider.minimum();
        option.maximum = slider.maximum();
        option.sliderPosition = slider.sliderPosition();
        option.sliderValue = slider.value();
        option.upsideDown = !slider.invertedAppearance(); // a vertical slider starts at the bottom
        const QPoint handle =
            slider.style()
                ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider)
                .center();
        QTest::mousePress(&slider, Qt::LeftButton, {}, handle);
        for (int step = 1; step <= 10; ++step) {
            // A move with the button held (QTest::mouseMove sends none on widgets).
            const QPointF at = handle - QPoint(0, step * 3);
            QMouseEvent move(QEvent::MouseMove, at, slider.mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&slider, &move);
        }
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, handle - QPoint(0, 30));
        QVERIFY(reported.size() >= 2);
        QCOMPARE(reported.last(), slider.value());
    }

    QByteArray expected;
    for (int value : reported)
        expected += QStringLiteral(">B%1<").arg(value, 3, 10, QChar(u'0')).toLatin1();
    QCOMPARE(panel.receive(expected.size()), expected);
    QCOMPARE(window.lbBrightness->text(), QStringLiteral("0")); // only the panel's reply sets it
}

void ConnectionTest::openFailureShowsOneBoxAndSendsNothing_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such device") << "/dev/kelvane-no-such-port"
                                    << "Couldn't open the device: 1";
    QTest::newRow("not a serial port") << "/dev/null"
                                       << "Couldn't open the device: 7";
}

void ConnectionTest::openFailureShowsOneBoxAndSendsNothing() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    testing::PortList ports({{"broken", path}});
    testing::SteppingTicks ticks;
    testing::MessageBoxRecorder boxes;
    wdwMain window;
    ChooseRow(*window.pmPorts, 0);
    QCOMPARE(boxes.texts(), QStringList{message});
    QVERIFY(!window.comPort1->IsOpen());
    QCOMPARE(window.pmPorts->currentIndex(), 0);
    QCOMPARE(window.taSent->document()->toRawText(), QString());
    QCOMPARE(ticks.readings(), 0); // no wait either
}

void ConnectionTest::vanishedPanelClosesThePortAndChoosingAgainReconnects() {
    auto panel = std::make_unique<testing::PtyPair>();
    testing::PortList ports({{"pty", panel->portPath()}});
    testing::SteppingTicks ticks;
    testing::MessageBoxRecorder boxes;
    wdwMain window;
    ChooseRow(*window.pmPorts, 0);
    QCOMPARE(panel->receive(OpeningQueries.size()), OpeningQueries);

    panel->closeFarEnd();
    QVERIFY(QTest::qWaitFor([&] { return !window.comPort1->IsOpen(); }));
    QTest::qWait(50); // the program stays responsive; nothing is shown for the loss
    QCOMPARE(boxes.texts(), QStringList());

    QTest::mouseClick(window.btOn, Qt::LeftButton);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("The serial port is not open.")});
    QCOMPARE(testing::Lines(*window.taSent).size(), 5); // the four queries and the open line

    // Plugged back in: the port comes back (here under a new device node).
    panel = std::make_unique<testing::PtyPair>();
    ports.ports = {{"pty", panel->portPath()}};
    ChooseRow(*window.pmPorts, 0);
    QVERIFY(window.comPort1->IsOpen());
    QCOMPARE(panel->receive(OpeningQueries.size()), OpeningQueries);
}

void ConnectionTest::choosingTheSameRowAgainReconnects() {
    ConnectedWindow connected;
    auto& panel = connected.panel;
    auto& ticks = connected.ticks;
    auto& window = connected.window;
    QCOMPARE(panel.receive(OpeningQueries.size()), OpeningQueries);
    ChooseRow(*window.pmPorts, 0);
    QCOMPARE(panel.receive(OpeningQueries.size()), OpeningQueries);
    QCOMPARE(ticks.readings(), 2 * 121);
}

void ConnectionTest::choosingASecondPortClosesTheFirst() {
    testing::PtyPair first;
    testing::PtyPair second;
    testing::PortList ports({{"first", first.portPath()}, {"second", second.portPath()}});
    testing::SteppingTicks ticks;
    testing::MessageBoxRecorder boxes;
    wdwMain window;
    ChooseRow(*window.pmPorts, 0);
    QCOMPARE(first.receive(OpeningQueries.size()), OpeningQueries);

    // While the first is open, its lock keeps anyone else out.
    QSerialPort other(first.portPath());
    QVERIFY(!other.open(QIODevice::ReadWrite));

    ChooseRow(*window.pmPorts, 1);
    QCOMPARE(second.receive(OpeningQueries.size()), OpeningQueries);
    QVERIFY(other.open(QIODevice::ReadWrite)); // the first has been let go
    QCOMPARE(first.takeReceived(), QByteArray());
    QCOMPARE(boxes.texts(), QStringList());
}

QTEST_MAIN(ConnectionTest)
#include "tst_connection.moc"
