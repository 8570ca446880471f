// Port selection, the panel controls and the status bar, end to end: the real window with real
// input events, pseudo-terminals playing the panels.
#include "support/panel_window.h"
#include "support/returning_device.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <map>

using testing::OpeningQueries;

namespace {

const QString NoPortStatus =
    QStringLiteral("No port is open. Choose the panel's port from the list.");

// The darkest grey level in the control's picture: its text's ink, near black for ordinary
// text, light for greyed text.
int Ink(QWidget& control) {
    // The grab renders the widget itself, whatever covers it on the screen. RGB32 has no alpha
    // channel, so qGray below weighs plain colours.
    const QImage picture = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Starts at the lightest grey, so a picture without a single darker pixel gives 255.
    int darkest = 255;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            darkest = std::min(darkest, qGray(picture.pixel(x, y)));
    return darkest;
}

// What each display that a panel's answers set looks like: ordinary ink, or greyed as last
// known.
enum class Look { Current, LastKnown };

// Fills in the style option by hand, since QSlider's own initStyleOption is protected, and asks
// the style where it draws the handle. The point is in the slider's coordinates, as QTest's mouse
// functions take it, and holds for the slider's position at the time of the call: work it out
// again after the value changes.
QPoint HandleCentre(const QSlider& slider) {
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.singleStep = slider.singleStep();
    option.pageStep = slider.pageStep();
    option.tickPosition = slider.tickPosition();
    option.tickInterval = slider.tickInterval();
    option.upsideDown = !slider.invertedAppearance(); // a vertical slider starts at the bottom
    return slider.style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider)
        .center();
}

// Dismisses every modal box that opens, as a person would with Escape, and counts them.
class BoxDismisser : public QObject {
public:
    // A modal box runs an event loop of its own, so this timer still fires while the code that
    // opened the box is blocked in it. Without the timer such a box would hang the test. A box
    // that stayed open after Escape would be counted again at the next tick, 10 ms later.
    BoxDismisser() {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                ++count;
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        m_timer.start(10);
    }

    int count = 0;

private:
    QTimer m_timer;
};

} // namespace

// Qt Test runs the private slots in the order declared; one ending in _data supplies the rows for
// the slot it is named after. The class has no fields: every test builds its own window and
// panels, so none depends on what an earlier one left behind.
class tst_Connection : public QObject {
    Q_OBJECT

private slots:
    void portListShowsEveryPortWithNoRowSelected();
    void choosingAPortWaitsForThePanelThenQueriesIt();
    void inputDuringTheWaitIsHandledAfterIt();
    void repliesFillTheDisplaysWithoutEcho();
    void controlsPutExactFramesOnTheWire();
    void slider_data();
    void slider();
    void commandWithoutAnOpenPortIsNotSentAndSaysSo();
    void clickOnTheGrooveMovesOnePageStepWithoutABox_data();
    void clickOnTheGrooveMovesOnePageStepWithoutABox();
    void portThatWillNotOpenShowsOneBoxAndTheStatusSaysWhy_data();
    void portThatWillNotOpenShowsOneBoxAndTheStatusSaysWhy();
    void staleRowNeverReachesAnotherDevice();
    void statusFollowsUnplugAndReplugOfThePanel();
    void choosingTheSameRowAgainReconnects();
    void reportsShowAsLastKnownUntilThePanelAnswersAgain();
    void choosingASecondPortClosesTheFirst();
};

void tst_Connection::portListShowsEveryPortWithNoRowSelected() {
    // The paths need not exist on the machine: no row is chosen, so nothing is opened.
    testing::WindowSetUp setUp({{"ttyUSB0", "/dev/ttyUSB0"}, {"ttyS0", "/dev/ttyS0"}});
    const wdwMain& window = setUp.window();
    const auto& popup = testing::Find<QComboBox>(window, "pmPorts");
    QCOMPARE(popup.count(), 2);
    QCOMPARE(popup.itemText(0), QStringLiteral("ttyUSB0"));
    QCOMPARE(popup.itemText(1), QStringLiteral("ttyS0"));
    // A combo box selects the first item added to it when nothing is selected, so -1 holds only if
    // the window clears the selection after filling the list.
    QCOMPARE(popup.currentIndex(), -1);
    QCOMPARE(testing::Find<QLabel>(window, "lbStatus").text(), NoPortStatus);
}

// Choosing a row blocks until the panel has had its two seconds, so the test looks inside the wait
// through the tick counter: its callback samples the wire, the cursor and the status while
// choose() is still running.
void tst_Connection::choosingAPortWaitsForThePanelThenQueriesIt() {
    testing::PanelWindow setUp;
    QByteArray onTheWireDuringTheWait;
    QStringList statusDuringTheWait;
    // Starts true and can only turn false, so by itself it would also pass if the callback did not
    // run. The one status line expected from reading 60 shows that it did.
    bool busyThroughout = true;
    // Declared after the objects its callback uses, so it is destroyed before them.
    const testing::Ticks ticks([&](qint64 now) {
        onTheWireDuringTheWait += setUp.panel().takeReceived();
        const QCursor* cursor = QGuiApplication::overrideCursor();
        busyThroughout = busyThroughout && cursor && cursor->shape() == Qt::WaitCursor;
        // The wait is 120 ticks, 60 to the second, so 60 falls inside it. The list compared below
        // has exactly one entry, so the counter must show 60 once.
        if (now == 60)
            statusDuringTheWait.append(setUp.status());
    });

    // Returns when the wait is over, so the comparisons below need no retrying.
    setUp.choose(0);

    QCOMPARE(statusDuringTheWait,
             QStringList{"Opened pty0: waiting two seconds for the panel to settle..."});
    QVERIFY(busyThroughout);
    QCOMPARE(onTheWireDuringTheWait, QByteArray());
    // Null means that the stack of override cursors is empty: the wait cursor was taken off as
    // often as it was put on.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(setUp.status(), QStringLiteral("Connected to pty0 at 9600 baud, 8N1."));
    QCOMPARE(setUp.panel().receive(OpeningQueries.size()), OpeningQueries);
    // Each frame in the sent pane ends with a line break, so the pane's last line is empty: four
    // queries make five lines.
    QCOMPARE(setUp.sentLines(), (QStringList{">SOOO<", ">JOOO<", ">VOOO<", ">QOOO<", ""}));
    QCOMPARE(setUp.boxes(), QStringList());
}

// Clicks made while the window waits for the panel queue up, as the window system holds them:
// nothing is handled during the wait, and each goes out in order once it is over.
void tst_Connection::inputDuringTheWaitIsHandledAfterIt() {
    testing::PanelWindow setUp;
    QByteArray onTheWireDuringTheWait;
    // Space pressed and released clicks a focused or unfocused button alike when sent straight to
    // it. The events are posted, not sent with QTest::keyClick, which would deliver them at once
    // in the middle of the wait. The event queue owns and deletes them.
    const auto pressSpace = [](QWidget& button) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(&button, new QKeyEvent(type, Qt::Key_Space, {}, " "));
    };
    const testing::Ticks ticks([&](qint64 now) {
        onTheWireDuringTheWait += setUp.panel().takeReceived();
        // Three presses of Off show that equal clicks are not merged into one, and the On after
        // them shows that the order is kept.
        if (now == 60) {
            for (int i = 0; i < 3; ++i)
                pressSpace(setUp.control<QPushButton>("btOff"));
            pressSpace(setUp.control<QPushButton>("btOn"));
        }
    });

    setUp.choose(0);

    // Had the wait run the event loop, the posted clicks would have been handled inside it.
    QCOMPARE(onTheWireDuringTheWait, QByteArray());
    // The opening queries still come first: 24 bytes for the four of them, then 24 for the four
    // clicks.
    const QByteArray afterTheWait = OpeningQueries + ">DOOO<>DOOO<>DOOO<>LOOO<";
    QCOMPARE(setUp.panel().receive(afterTheWait.size()), afterTheWait);
    QCOMPARE(setUp.boxes(), QStringList());
}

void tst_Connection::repliesFillTheDisplaysWithoutEcho() {
    const testing::Ticks ticks;
    testing::PanelWindow setUp;
    // connect() also takes the opening queries off the wire, so what a test receives afterwards
    // starts with its own frames.
    QVERIFY(setUp.connect());

    // The brightness reply is cut in two, as a serial line may deliver it: "*J01" has to be kept
    // until "200~" completes it. The second write then carries two further whole replies.
    setUp.panel().send("*S01000~*J01");
    setUp.panel().send("200~*V01777~*Q012~");
    // The frequency reply is the last one sent, so once it shows, the earlier ones have been
    // handled and can be compared without retrying. In "*Q012" 01 is the ID and 2 the frequency,
    // counted from one, which is row 1 of the list.
    QTRY_COMPARE(setUp.control<QComboBox>("pmFreq").currentIndex(), 1);
    QCOMPARE(setUp.control<QLabel>("lbID").text(), QStringLiteral("ID: 01"));
    QCOMPARE(setUp.control<QLabel>("lbVersion").text(), QStringLiteral("Version: 777"));
    QCOMPARE(setUp.control<QLabel>("lbBrightness").text(), QStringLiteral("200"));
    // The report of 200 leaves the slider where it was. Moving it would emit valueChanged, which
    // sends a brightness frame back to the panel.
    QCOMPARE(setUp.control<QSlider>("clBrightness").value(), 0);
    QCOMPARE(setUp.receivedLines(), (QStringList{"*S01000", "*J01200", "*V01777", "*Q012", ""}));
    // The reported frequency is not sent back.
    QCOMPARE(setUp.sentLines().size(), 5);
}

void tst_Connection::controlsPutExactFramesOnTheWire() {
    const testing::Ticks ticks;
    testing::PanelWindow setUp;
    QVERIFY(setUp.connect());
    testing::PtyPair& panel = setUp.panel();

    QTest::mouseClick(&setUp.control<QPushButton>("btOn"), Qt::LeftButton);
    QCOMPARE(panel.receive(6), QByteArray(">LOOO<"));
    QTest::mouseClick(&setUp.control<QPushButton>("btOff"), Qt::LeftButton);
    QCOMPARE(panel.receive(6), QByteArray(">DOOO<"));

    // The digit in the frame is the row counted from one. The list starts on row 3, so Down gives
    // row 4 and ">FOO5<", Home gives row 0 and ">FOO1<", End gives row 6 and ">FOO7<".
    auto& frequency = setUp.control<QComboBox>("pmFreq");
    frequency.setFocus();
    QTest::keyClick(&frequency, Qt::Key_Down); // "977 Hz" -> "488 Kz"
    QCOMPARE(panel.receive(6), QByteArray(">FOO5<"));
    QTest::keyClick(&frequency, Qt::Key_Home); // "62.5kHz"
    QCOMPARE(panel.receive(6), QByteArray(">FOO1<"));
    QTest::keyClick(&frequency, Qt::Key_End); // "61.0 Hz"
    QCOMPARE(panel.receive(6), QByteArray(">FOO7<"));

    // Skips the four opening queries, which stand first in the pane.
    QCOMPARE(setUp.sentLines().mid(4),
             (QStringList{">LOOO<", ">DOOO<", ">FOO5<", ">FOO1<", ">FOO7<", ""}));
    QCOMPARE(setUp.boxes(), QStringList());
}

void tst_Connection::slider_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("keys") << "keys";
    QTest::newRow("drag") << "drag";
}

// One frame for every value the slider reports, in order, three digits each.
void tst_Connection::slider() {
    QFETCH(QString, gesture);
    const testing::Ticks ticks;
    testing::PanelWindow setUp;
    QVERIFY(setUp.connect());

    auto& slider = setUp.control<QSlider>("clBrightness");
    // The slider's own signal is the yardstick: the values that a drag passes depend on the style
    // and the slider's size, so they can't be written down beforehand.
    QList<int> reported;
    connect(&slider, &QSlider::valueChanged, &slider, [&](int value) { reported.append(value); });
    if (gesture == "keys") {
        slider.setFocus();
        QTest::keyClick(&slider, Qt::Key_Up);
        QTest::keyClick(&slider, Qt::Key_Up);
        QTest::keyClick(&slider, Qt::Key_PageUp);
        QTest::keyClick(&slider, Qt::Key_End);
        QTest::keyClick(&slider, Qt::Key_Down);
        // From 0: two single steps, a page step of 20 from 2 to 22, the maximum, then one step
        // back.
        QCOMPARE(reported, (QList<int>{1, 2, 22, 255, 254}));
    } else {
        // Taken while the slider stands at 0, so the handle is at the bottom and the drag goes
        // upward, toward smaller y.
        const QPoint handle = HandleCentre(slider);
        QTest::mousePress(&slider, Qt::LeftButton, {}, handle);
        for (int step = 1; step <= 10; ++step) {
            // A move with the button held (QTest::mouseMove sends none on widgets).
            const QPointF at = handle - QPoint(0, step * 3);
            // No button causes a move, so the first button argument is empty, and the held one is
            // given in the second.
            QMouseEvent move(QEvent::MouseMove, at, slider.mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&slider, &move);
        }
        // Released where the last move ended, 10 steps of 3 pixels up, so the release itself
        // brings no new value.
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, handle - QPoint(0, 30));
        // With fewer than two values the drag would prove nothing about the order of the frames.
        QVERIFY(reported.size() >= 2);
        QCOMPARE(reported.last(), slider.value());
    }

    QByteArray expected;
    // Padded with zeros to three digits: 2 becomes ">B002<" and 255 becomes ">B255<".
    for (int value : reported)
        expected += QStringLiteral(">B%1<").arg(value, 3, 10, QChar(u'0')).toLatin1();
    QCOMPARE(setUp.panel().receive(expected.size()), expected);
    // Only the panel's reply sets the number under the slider.
    QCOMPARE(setUp.control<QLabel>("lbBrightness").text(), QStringLiteral("0"));
}

void tst_Connection::commandWithoutAnOpenPortIsNotSentAndSaysSo() {
    testing::PanelWindow setUp;
    QTest::mouseClick(&setUp.control<QPushButton>("btOn"), Qt::LeftButton);
    QCOMPARE(setUp.boxes(), QStringList());
    // An empty pane reads as one empty line, so the refused frame was not logged.
    QCOMPARE(setUp.sentLines(), QStringList{QString()});
    QCOMPARE(setUp.status(), QStringLiteral(">LOOO< was not sent: no port is open. Choose the "
                                            "panel's port from the list."));
    // The panel is in the list but was not chosen, so its port was not opened.
    QCOMPARE(setUp.panel().takeReceived(), QByteArray());
}

void tst_Connection::clickOnTheGrooveMovesOnePageStepWithoutABox_data() {
    QTest::addColumn<bool>("afterALoss");
    // Both rows leave the window without an open port, but the status must give a different reason
    // for each.
    QTest::newRow("no port chosen") << false;
    QTest::newRow("the device went away") << true;
}

// The real message box is in place: a box opened by the press would take the release, and the
// slider would step on by itself toward the pointer.
void tst_Connection::clickOnTheGrooveMovesOnePageStepWithoutABox() {
    QFETCH(bool, afterALoss);
    const testing::Ticks ticks;
    testing::PtyPair panel;
    // Gives the panel a path that can be taken away and later lead to another pseudo-terminal, as
    // a device name does when a cable is pulled and put back.
    testing::ReturningDevice device;
    device.plugIn(panel);
    testing::WindowSetUp setUp({{QStringLiteral("pty0"), device.path()}}, window::ShowModalBox);
    wdwMain& window = setUp.window();
    const BoxDismisser boxes;
    auto& status = testing::Find<QLabel>(window, "lbStatus");
    if (afterALoss) {
        testing::ChooseRow(testing::Find<QComboBox>(window, "pmPorts"), 0);
        QCOMPARE(panel.receive(OpeningQueries.size()), OpeningQueries);
        // The line hangs up and the path disappears, as when a cable is pulled. The window learns
        // of it from the event loop, so the status is awaited.
        panel.closeFarEnd();
        device.unplug();
        QTRY_VERIFY(status.text().startsWith(QStringLiteral("pty0 went away")));
    }

    auto& slider = testing::Find<QSlider>(window, "clBrightness");
    // With the slider at 0 the handle is at the bottom, and 80 pixels above it is the groove, not
    // the handle: the press asks for a page step instead of starting a drag.
    const QPoint aboveTheHandle = HandleCentre(slider) - QPoint(0, 80);
    QTest::mousePress(&slider, Qt::LeftButton, {}, aboveTheHandle);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, aboveTheHandle);
    // One page step of 20 from 0. The slider keeps the new value although its frame was refused.
    QCOMPARE(slider.value(), 20);
    QCOMPARE(status.text(),
             afterALoss ? QStringLiteral(">B020< was not sent: pty0 went away. Choose it again, "
                                         "or wait for it to come back.")
                        : QStringLiteral(">B020< was not sent: no port is open. Choose the "
                                         "panel's port from the list."));
    QCOMPARE(boxes.count, 0);
    // After a loss the pane still holds the four opening queries and its empty last line; without
    // a port it is empty. The refused frame adds nothing in either case.
    QCOMPARE(testing::Lines(testing::Find<QPlainTextEdit>(window, "taSent")).size(),
             afterALoss ? 5 : 1);
}

void tst_Connection::portThatWillNotOpenShowsOneBoxAndTheStatusSaysWhy_data() {
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("status");
    QTest::newRow("not a serial port")
        << false
        << QStringLiteral("Couldn't open the device: 7\nnul (/dev/null): the device is not a "
                          "serial port.")
        << QStringLiteral("Couldn't open nul: code 7, the device is not a serial port.");
    // Another program's lock: it may be a server that the window can attach to.
    QTest::newRow("held by another program")
        << true
        << QStringLiteral("Couldn't open the device: 2\nnul (%1): permission denied, or another "
                          "program holds the port.\nIf a kelvane-alpaca holds it, the window can "
                          "attach to it: choose the server's row when it shows in the port list.")
        << QStringLiteral("Couldn't open nul: code 2, permission denied, or another program "
                          "holds the port.");
}

void tst_Connection::portThatWillNotOpenShowsOneBoxAndTheStatusSaysWhy() {
    QFETCH(bool, held);
    QFETCH(QString, box);
    QFETCH(QString, status);
    const testing::Ticks ticks;
    testing::PtyPair panel;
    // Built for both rows but opened only for the held one. An open QSerialPort locks its device,
    // which is what the window then runs into.
    QSerialPort holder(panel.portPath());
    if (held)
        QVERIFY(holder.open(QIODevice::ReadWrite));
    // /dev/null exists but is no terminal, so the failure comes from the kind of device, not from
    // a missing path.
    const QString device = held ? panel.portPath() : QStringLiteral("/dev/null");
    testing::WindowSetUp setUp({{QStringLiteral("nul"), device}});
    const wdwMain& window = setUp.window();

    testing::ChooseRow(testing::Find<QComboBox>(window, "pmPorts"), 0);
    // Only the held row's text has a %1 for the path, which is known when the pseudo-terminal
    // exists; the other text comes back from arg unchanged.
    QCOMPARE(setUp.boxes(), QStringList{box.arg(device)});
    QCOMPARE(testing::Find<QLabel>(window, "lbStatus").text(), status);
    // The failed row stays selected, so the list agrees with the port that the status names.
    QCOMPARE(testing::Find<QComboBox>(window, "pmPorts").currentIndex(), 0);
    QCOMPARE(testing::Lines(testing::Find<QPlainTextEdit>(window, "taSent")),
             QStringList{QString()});
    // In the held case the panel's line is there to be written to, and still no opening query
    // reaches it.
    QCOMPARE(panel.takeReceived(), QByteArray());
}

// Rows keep the device they were filled from: when a device goes, the rows after it do not
// slide onto it.
void tst_Connection::staleRowNeverReachesAnotherDevice() {
    const testing::Ticks ticks;
    testing::PtyPair first;
    testing::ReturningDevice second;
    testing::PtyPair secondPanel;
    second.plugIn(secondPanel);
    testing::PtyPair third;
    testing::WindowSetUp setUp({{QStringLiteral("first"), first.portPath()},
                                {QStringLiteral("second"), second.path()},
                                {QStringLiteral("third"), third.portPath()}});
    const wdwMain& window = setUp.window();

    second.unplug();
    // The source now has "third" at index 1, while row 1 of the list on screen is still "second".
    // A window that looked the row number up in the fresh list would open the wrong panel.
    setUp.ports.removeAt(1);
    testing::ChooseRow(testing::Find<QComboBox>(window, "pmPorts"), 1);

    QCOMPARE(
        setUp.boxes(),
        QStringList{QStringLiteral("Couldn't open the device: 1\nsecond (%1): the device does "
                                   "not exist (unplugged, or renamed since the list was read).")
                        .arg(second.path())});
    QVERIFY(testing::Find<QLabel>(window, "lbStatus")
                .text()
                .startsWith(QStringLiteral("Couldn't open second: code 1,")));
    QCOMPARE(third.takeReceived(), QByteArray());
    QCOMPARE(first.takeReceived(), QByteArray());
    QCOMPARE(testing::Lines(testing::Find<QPlainTextEdit>(window, "taSent")),
             QStringList{QString()});
}

// The status bar through a panel's whole story: chosen, settled, unplugged, back by itself,
// chosen again, and chosen while it is away.
void tst_Connection::statusFollowsUnplugAndReplugOfThePanel() {
    const testing::Ticks ticks;
    testing::ReturningDevice device;
    // Held by pointer because a different pseudo-terminal takes its place halfway through.
    auto panel = std::make_unique<testing::PtyPair>();
    device.plugIn(*panel);
    testing::WindowSetUp setUp({{QStringLiteral("ttyPANEL0"), device.path()}});
    const wdwMain& window = setUp.window();
    auto& status = testing::Find<QLabel>(window, "lbStatus");
    auto& popup = testing::Find<QComboBox>(window, "pmPorts");
    auto& id = testing::Find<QLabel>(window, "lbID");

    testing::ChooseRow(popup, 0);
    QCOMPARE(status.text(), QStringLiteral("Connected to ttyPANEL0 at 9600 baud, 8N1."));
    QCOMPARE(panel->receive(OpeningQueries.size()), OpeningQueries);
    // One version reply sets two labels: 01 is the ID and 123 the version.
    panel->send("*V01123~");
    QTRY_COMPARE(id.text(), QStringLiteral("ID: 01"));

    panel->closeFarEnd();
    device.unplug();
    QTRY_COMPARE(status.text(),
                 QStringLiteral("ttyPANEL0 went away and the port is closed: choose it again, "
                                "or wait for it to come back."));

    // Plugged back in: another panel is there now, and the labels show it. Nobody chose it, so
    // the window goes on while the panel settles: a click is handled at once and not sent.
    panel = std::make_unique<testing::PtyPair>();
    device.plugIn(*panel);
    QTRY_COMPARE(status.text(),
                 QStringLiteral("ttyPANEL0 is back: waiting two seconds for the panel to "
                                "settle..."));
    // Unlike the wait after a person's choice, this one leaves the cursor alone and keeps the
    // event loop running, which is why the click below is answered at once.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QTest::mouseClick(&testing::Find<QPushButton>(window, "btOn"), Qt::LeftButton);
    QCOMPARE(status.text(), QStringLiteral(">LOOO< was not sent: ttyPANEL0 is back and the "
                                           "panel is settling. Try again in a moment."));
    // The settling passes in the event loop, so the limit is set above the five seconds that
    // QTRY_COMPARE allows by default.
    QTRY_COMPARE_WITH_TIMEOUT(
        status.text(), QStringLiteral("Reconnected by itself to ttyPANEL0 at 9600 baud, 8N1."),
        10000);
    // The first bytes at the new panel are the opening queries, so the click refused during the
    // settling was not kept and sent later.
    QCOMPARE(panel->receive(OpeningQueries.size()), OpeningQueries);
    // Another ID than the first panel's, so a label left over from before can't pass for the new
    // answer.
    panel->send("*V02777~");
    QTRY_COMPARE(id.text(), QStringLiteral("ID: 02"));

    // Choosing the row of a port that is already open connects afresh: the queries go out again,
    // and the status no longer says that it happened by itself.
    testing::ChooseRow(popup, 0);
    QCOMPARE(status.text(), QStringLiteral("Connected to ttyPANEL0 at 9600 baud, 8N1."));
    QCOMPARE(panel->receive(OpeningQueries.size()), OpeningQueries);

    panel->closeFarEnd();
    device.unplug();
    QTRY_VERIFY(status.text().startsWith(QStringLiteral("ttyPANEL0 went away")));
    testing::ChooseRow(popup, 0);
    QCOMPARE(status.text(),
             QStringLiteral("Couldn't open ttyPANEL0: code 1, the device does not exist "
                            "(unplugged, or renamed since the list was read)."));
    // The two losses and the return by itself opened no box; the failed choice just made is the
    // only one that did.
    QCOMPARE(setUp.boxes().size(), 1);
    QVERIFY(setUp.boxes()[0].startsWith(QStringLiteral("Couldn't open the device: 1\n")));
}

// While no panel answers, what the last one said stays in view, greyed and with its texts as
// they were; each display is current again once a panel answers it.
void tst_Connection::reportsShowAsLastKnownUntilThePanelAnswersAgain() {
    const testing::Ticks ticks;
    testing::PanelWindow setUp(2);
    const QList<std::pair<const char*, QWidget*>> displays = {
        {"lbID", &setUp.control<QLabel>("lbID")},
        {"lbVersion", &setUp.control<QLabel>("lbVersion")},
        {"lbBrightness", &setUp.control<QLabel>("lbBrightness")},
        {"pmFreq", &setUp.control<QComboBox>("pmFreq")},
    };
    // The map compares the pointers, not the names they point to. Lookups succeed because they use
    // the same pointers, taken from displays.
    std::map<const char*, int> freshInk;
    // Measured before any panel has answered, as each control's ordinary ink. Later looks are
    // judged against it, so the test doesn't depend on the theme's exact colours.
    for (const auto& [name, display] : displays)
        freshInk[name] = Ink(*display);
    const auto texts = [&] {
        return QStringList{setUp.control<QLabel>("lbID").text(),
                           setUp.control<QLabel>("lbVersion").text(),
                           setUp.control<QLabel>("lbBrightness").text(),
                           setUp.control<QComboBox>("pmFreq").currentText()};
    };
    // The looks stand in the order of displays: ID, version, brightness, frequency. With an
    // ordinary ink of 10, current means 10 or darker and last known means 70 or lighter; anything
    // between fails either way. A failed QVERIFY2 leaves only this lambda: the failure is
    // recorded, but the test goes on.
    const auto verifyLooks = [&](const QList<Look>& looks) {
        for (qsizetype i = 0; i < displays.size(); ++i) {
            const auto& [name, display] = displays[i];
            const int ink = Ink(*display);
            if (looks[i] == Look::Current)
                QVERIFY2(ink <= freshInk[name], name);
            else
                QVERIFY2(ink >= freshInk[name] + 60, name);
        }
    };
    const QList<Look> allCurrent(4, Look::Current);
    const QList<Look> allLastKnown(4, Look::LastKnown);

    // A port that will not open before any panel answered: nothing is known, nothing greyed.
    setUp.unplug(1);
    setUp.choose(1);
    QCOMPARE(setUp.boxes().size(), 1);
    verifyLooks(allCurrent);

    QVERIFY(setUp.connect(0));
    // Three replies in one write, each setting its own display; the version reply sets the ID as
    // well.
    setUp.panel(0).send("*V01123~*J01200~*Q015~");
    const QStringList reported = {QStringLiteral("ID: 01"), QStringLiteral("Version: 123"),
                                  QStringLiteral("200"), QStringLiteral("488 Kz")};
    QTRY_COMPARE(texts(), reported);
    verifyLooks(allCurrent);

    setUp.unplug(0);
    QTRY_VERIFY(setUp.status().startsWith(QStringLiteral("pty0 went away")));
    QCOMPARE(texts(), reported);
    verifyLooks(allLastKnown);

    // Still last known while the port fails to open; a person can still choose a frequency.
    setUp.choose(1);
    // One box for each failed choice of the second port; losing the first port added none.
    QCOMPARE(setUp.boxes().size(), 2);
    QCOMPARE(texts(), reported);
    verifyLooks(allLastKnown);
    QVERIFY(setUp.control<QComboBox>("pmFreq").isEnabled());

    // Another panel on the first port: connected, but nothing answered yet.
    setUp.plugInAgain(0);
    QVERIFY(setUp.connect(0));
    // An open port and sent queries are not enough to make a display current: it takes an answer.
    verifyLooks(allLastKnown);
    setUp.panel(0).send("*V02777~");
    QTRY_COMPARE(setUp.control<QLabel>("lbVersion").text(), QStringLiteral("Version: 777"));
    // The version reply carries the ID too, so those two are current again, while brightness and
    // frequency still show the former panel's values.
    verifyLooks({Look::Current, Look::Current, Look::LastKnown, Look::LastKnown});
    // "050" is shown as 50, without its leading zero, and frequency 1 is the first row, "62.5kHz".
    setUp.panel(0).send("*J02050~*Q021~");
    QTRY_COMPARE(texts(), (QStringList{QStringLiteral("ID: 02"), QStringLiteral("Version: 777"),
                                       QStringLiteral("50"), QStringLiteral("62.5kHz")}));
    verifyLooks(allCurrent);
}

void tst_Connection::choosingTheSameRowAgainReconnects() {
    const testing::Ticks ticks;
    testing::PanelWindow setUp;
    QVERIFY(setUp.connect());
    QVERIFY(setUp.connect());
    // Four queries from each connection and the empty last line: reconnecting sends them again and
    // keeps the earlier lines in the pane.
    QCOMPARE(setUp.sentLines().size(), 9);
}

void tst_Connection::choosingASecondPortClosesTheFirst() {
    const testing::Ticks ticks;
    testing::PanelWindow setUp(2);
    QVERIFY(setUp.connect(0));

    // While the first is open, its lock keeps anyone else out.
    QSerialPort other(setUp.devicePath(0));
    QVERIFY(!other.open(QIODevice::ReadWrite));

    QVERIFY(setUp.connect(1));
    QVERIFY(other.open(QIODevice::ReadWrite)); // the first has been let go
    // Its opening queries were taken by connect(0), so anything here would have been sent while
    // the window was changing ports.
    QCOMPARE(setUp.panel(0).takeReceived(), QByteArray());
    QCOMPARE(setUp.status(), QStringLiteral("Connected to pty1 at 9600 baud, 8N1."));
}

QTEST_MAIN(tst_Connection)
#include "tst_connection.moc"
