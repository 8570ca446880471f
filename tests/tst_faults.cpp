// Faults of real serial hardware and of the bytes a panel sends: cables pulled at any moment,
// ports that will not open, failures escaping a handler, endless text without a delimiter and
// bytes outside ASCII. The program must go on in every case, lose no byte and never flood.
#include "platform/ticks.h"
#include "support/pty_pair.h"
#include "support/seams.h"
#include "window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSlider>
#include <QTest>
#include <QTextBlock>
#include <functional>
#include <stdexcept>

namespace {

const QByteArray OpeningQueries = ">SOOO<>JOOO<>VOOO<>QOOO<";
const QStringList OpeningQueryLines{">SOOO<", ">JOOO<", ">VOOO<", ">QOOO<"};

// Counts the socket-notifier activations that the event loop delivers: a port that keeps
// reporting a vanished device shows up as thousands of them.
class SocketActivityCounter : public QObject {
public:
    SocketActivityCounter() { qApp->installEventFilter(this); }
    ~SocketActivityCounter() override { qApp->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::SockAct)
            ++count;
        return false;
    }
};

// A tick counter that steps by one on every reading and calls `action` at one given reading:
// something happens in the middle of the two-second wait, always at the same point.
class TicksWithEvent {
public:
    TicksWithEvent(qint64 atReading, std::function<void()> action)
        : m_previous(platform::SetTickSource([this, atReading, action = std::move(action)] {
              if (++m_readings == atReading)
                  action();
              return m_readings;
          })) {}
    ~TicksWithEvent() { platform::SetTickSource(std::move(m_previous)); }
    TicksWithEvent(const TicksWithEvent&) = delete;
    TicksWithEvent& operator=(const TicksWithEvent&) = delete;

private:
    qint64 m_readings = 0;
    platform::TickSource m_previous;
};

// The window with one port in its list, a pseudo-terminal whose far end plays the panel.
// Ticks are the test's own: install SteppingTicks or TicksWithEvent before connecting.
struct PanelOnPty {
    testing::PtyPair pty;
    testing::PortList ports{{{QStringLiteral("pty"), pty.portPath()}}};
    testing::MessageBoxRecorder boxes;
    wdwMain window;

    // Chooses the port, as the user does; returns once the handler has returned.
    void choosePort() {
        window.pmPorts->setCurrentIndex(0);
        emit window.pmPorts->activated(0);
    }

    // Chooses the port; true when the four opening queries reached the panel and no box showed.
    bool connect() {
        const qsizetype boxesBefore = boxes.texts().size();
        choosePort();
        return pty.receive(OpeningQueries.size()) == OpeningQueries &&
               boxes.texts().size() == boxesBefore;
    }

    QStringList receivedLines() const { return LinesOf(*window.taReceived); }
    QStringList sentLines() const { return LinesOf(*window.taSent); }

    // The pane's lines as stored, the empty one after the last line end left out.
    static QStringList LinesOf(const QPlainTextEdit& pane) {
        QStringList lines;
        for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next())
            lines.append(block.text());
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }
};

// After a vanished device: the port ends up closed, the event loop was not flooded from the
// moment of the loss (`activity` counts since then), and the next command tells the user that
// the port is not open.
void CheckGoneQuietlyAndSaysNotOpen(PanelOnPty& panel, const SocketActivityCounter& activity) {
    QTRY_VERIFY(!panel.window.comPort1->IsOpen());
    QTest::qWait(100);
    QVERIFY2(activity.count < 10, qPrintable(QString::number(activity.count)));

    const qsizetype boxesBefore = panel.boxes.texts().size();
    const QStringList sentBefore = panel.sentLines();
    QTest::mouseClick(panel.window.btOn, Qt::LeftButton);
    QCOMPARE(panel.boxes.texts().size(), boxesBefore + 1);
    QVERIFY2(panel.boxes.texts().back().contains(QStringLiteral("not open")),
             qPrintable(panel.boxes.texts().back()));
    QCOMPARE(panel.sentLines(), sentBefore);
}

} // namespace

class tst_Faults : public QObject {
    Q_OBJECT

private slots:
    void farEndClosedWhileIdle();
    void farEndClosedDuringTheWait();
    void farEndClosedDuringSliderDrag();
    void portThatWillNotOpen_data();
    void portThatWillNotOpen();
    void failureEscapingHandler_data();
    void failureEscapingHandler();
    void megabyteWithoutDelimiterThenResponse_data();
    void megabyteWithoutDelimiterThenResponse();
    void everyByteValueReachesThePaneUnchanged();
};

void tst_Faults::farEndClosedWhileIdle() {
    testing::SteppingTicks ticks;
    PanelOnPty panel;
    QVERIFY(panel.connect());
    panel.pty.send("*V01123~");
    QTRY_COMPARE(panel.window.lbVersion->text(), QStringLiteral("Version: 123"));

    const SocketActivityCounter activity;
    panel.pty.closeFarEnd();
    CheckGoneQuietlyAndSaysNotOpen(panel, activity);
    QCOMPARE(panel.receivedLines(), QStringList{QStringLiteral("*V01123")});
}

void tst_Faults::farEndClosedDuringTheWait() {
    PanelOnPty panel;
    // Wait(2) reads the counter 121 times; the cable goes half-way through.
    const TicksWithEvent ticks(60, [&] { panel.pty.closeFarEnd(); });
    const SocketActivityCounter activity;
    panel.choosePort();

    // The queries were handed to the port before anything could notice the loss.
    QCOMPARE(panel.sentLines(), OpeningQueryLines);
    CheckGoneQuietlyAndSaysNotOpen(panel, activity);
}

void tst_Faults::farEndClosedDuringSliderDrag() {
    testing::SteppingTicks ticks;
    PanelOnPty panel;
    QVERIFY(panel.connect());
    QSlider& slider = *panel.window.clBrightness;
    slider.setFocus();

    for (int step = 1; step <= 5; ++step) {
        QTest::keyClick(&slider, Qt::Key_Up);
        QCoreApplication::processEvents();
    }
    QCOMPARE(panel.pty.receive(5 * 6), QByteArray(">B001<>B002<>B003<>B004<>B005<"));

    const SocketActivityCounter activity;
    panel.pty.closeFarEnd();
    for (int step = 6; step <= 30; ++step) {
        QTest::keyClick(&slider, Qt::Key_Up);
        QCoreApplication::processEvents();
    }
    QCOMPARE(slider.value(), 30);
    // Every step after the loss either went to the port (before the loss was noticed) or told
    // the user once that the port is not open; the loss is noticed during the drag.
    const qsizetype sentAfterLoss = panel.sentLines().size() - OpeningQueryLines.size() - 5;
    QCOMPARE(sentAfterLoss + panel.boxes.texts().size(), 25);
    QVERIFY(!panel.boxes.texts().isEmpty());
    for (const QString& text : panel.boxes.texts())
        QVERIFY2(text.contains(QStringLiteral("not open")), qPrintable(text));
    CheckGoneQuietlyAndSaysNotOpen(panel, activity);
}

void tst_Faults::portThatWillNotOpen_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<int>("code");
    // Qt keeps a lock file per device path; a second opener gets PermissionError.
    QTest::newRow("held by another opener")
        << QStringLiteral("held") << int(QSerialPort::PermissionError);
    QTest::newRow("not a serial port")
        << QStringLiteral("/dev/null") << int(QSerialPort::UnsupportedOperationError);
    QTest::newRow("no such device")
        << QStringLiteral("/dev/kelvane-no-such-port") << int(QSerialPort::DeviceNotFoundError);
}

void tst_Faults::portThatWillNotOpen() {
    QFETCH(QString, obstacle);
    QFETCH(int, code);
    testing::SteppingTicks ticks;
    PanelOnPty panel;
    QSerialPort holder(panel.pty.portPath());
    if (obstacle == u"held")
        QVERIFY(holder.open(QIODevice::ReadWrite));
    else
        panel.ports.ports[0].location = obstacle;

    panel.choosePort();
    QCOMPARE(panel.boxes.texts(),
             QStringList{QStringLiteral("Couldn't open the device: ") + QString::number(code)});
    QVERIFY(!panel.window.comPort1->IsOpen());
    QVERIFY(panel.sentLines().isEmpty());
    QTest::qWait(50);
    QVERIFY(panel.pty.takeReceived().isEmpty());

    // Still usable: once the obstacle is gone, choosing again connects.
    holder.close();
    panel.ports.ports[0].location = panel.pty.portPath();
    QVERIFY(panel.connect());
    QCOMPARE(panel.boxes.texts().size(), 1);
}

void tst_Faults::failureEscapingHandler_data() {
    QTest::addColumn<bool>("fromThePlatform");
    // The program's own failure: a command written to a port that was never opened.
    QTest::newRow("write to a closed port") << false;
    // Any failure of a platform operation, here the tick counter inside the wait.
    QTest::newRow("platform operation throws") << true;
}

void tst_Faults::failureEscapingHandler() {
    QFETCH(bool, fromThePlatform);
    PanelOnPty panel;
    QString expected;
    if (fromThePlatform) {
        const TicksWithEvent ticks(10, [] { throw std::runtime_error("tick counter failed"); });
        panel.choosePort();
        expected = QStringLiteral("tick counter failed");
    } else {
        QTest::mouseClick(panel.window.btOn, Qt::LeftButton);
        expected = QStringLiteral("not open");
    }
    QCOMPARE(panel.boxes.texts().size(), 1);
    QVERIFY2(panel.boxes.texts().front().contains(expected),
             qPrintable(panel.boxes.texts().front()));
    QVERIFY(panel.sentLines().isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor()); // the wait cursor went with the failure

    // The program goes on: the next choice of the port connects and queries the panel.
    testing::SteppingTicks ticks;
    QVERIFY(panel.connect());
    panel.pty.send("*J01042~");
    QTRY_COMPARE(panel.window.lbBrightness->text(), QStringLiteral("42"));
}

void tst_Faults::megabyteWithoutDelimiterThenResponse_data() {
    QTest::addColumn<QByteArray>("noise");
    // Line noise: every byte value but the delimiter, line ends included.
    QByteArray lineNoise(1 << 20, '\0');
    for (qsizetype i = 0; i < lineNoise.size(); ++i) {
        const char byte = static_cast<char>((i * 7919 + i / 251) % 256);
        lineNoise[i] = byte == '~' ? ' ' : byte;
    }
    QTest::newRow("line noise") << lineNoise;
    // No line end and no space: one line that the pane can only wrap anywhere.
    QTest::newRow("one unbroken line") << QByteArray(1 << 20, 'A');
}

void tst_Faults::megabyteWithoutDelimiterThenResponse() {
    QFETCH(QByteArray, noise);
    testing::SteppingTicks ticks;
    PanelOnPty panel;
    QVERIFY(panel.connect());

    panel.pty.send(noise);
    QTRY_COMPARE_WITH_TIMEOUT(panel.window.ReadBuffer.size(), noise.size(), 60000);
    QVERIFY(panel.receivedLines().isEmpty());

    panel.pty.send("~*V01123~*J01200~");
    QTRY_COMPARE_WITH_TIMEOUT(panel.window.lbBrightness->text(), QStringLiteral("200"), 60000);
    QCOMPARE(panel.window.lbVersion->text(), QStringLiteral("Version: 123"));
    QCOMPARE(panel.window.lbID->text(), QStringLiteral("ID: 01"));
    QVERIFY(panel.window.ReadBuffer.isEmpty());

    // The program still answers input.
    QTest::mouseClick(panel.window.btOn, Qt::LeftButton);
    QCOMPARE(panel.pty.receive(6), QByteArray(">LOOO<"));
}

void tst_Faults::everyByteValueReachesThePaneUnchanged() {
    testing::SteppingTicks ticks;
    PanelOnPty panel;
    QVERIFY(panel.connect());

    // The value field carries NUL and two bytes above 127; the rest of the response every
    // byte value but the delimiter and the two line ends, which the pane turns into lines.
    QByteArray response = QByteArray("*V01") + QByteArray("\x00\x80\xff", 3);
    for (int value = 0; value < 256; ++value)
        if (value != '~' && value != '\r' && value != '\n')
            response.append(static_cast<char>(value));
    panel.pty.send(response + '~');

    QTRY_COMPARE(panel.receivedLines().size(), 1);
    const QString line = panel.receivedLines().front();
    QCOMPARE(line.size(), response.size());
    for (qsizetype i = 0; i < response.size(); ++i)
        QCOMPARE(line[i].unicode(), static_cast<uchar>(response[i]));
    QCOMPARE(panel.window.lbVersion->text(),
             QStringLiteral("Version: ") + QChar(0) + QChar(0x80) + QChar(0xff));
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
