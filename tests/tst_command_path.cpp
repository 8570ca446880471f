// The command path: frames go out through the real serial layer byte-exact and stand on a line
// of their own in the sent pane; a failed write logs nothing; Wait counts ticks.
#include "platform/serial_control.h"
#include "support/panes.h"
#include "support/pty_pair.h"
#include "support/seams.h"
#include "window/main_window.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

class CommandPathTest : public QObject {
    Q_OBJECT

private slots:
    void frameArrivesByteExactAndStandsOnItsOwnLine();
    void writeOnClosedPortReportsAndLogsNothing();
    void waitReturnsAfterSixtyTicksPerSecond_data();
    void waitReturnsAfterSixtyTicksPerSecond();
    void sentPaneKeepsTheNewestFrameInView();
};

void CommandPathTest::frameArrivesByteExactAndStandsOnItsOwnLine() {
    testing::MessageBoxRecorder boxes;
    testing::PtyPair pty;
    wdwMain window;
    QVERIFY(testing::OpenOn(*window.comPort1, pty));

    QTest::mouseClick(window.btOn, Qt::LeftButton);
    QCOMPARE(pty.receive(6), QByteArray(">LOOO<"));
    QTest::qWait(50);
    QCOMPARE(pty.takeReceived(), QByteArray()); // nothing appended after the frame
    QCOMPARE(testing::Lines(*window.taSent), (QStringList{">LOOO<", ""}));

    window.SendCommand(QStringLiteral(">DOOO<"));
    QCOMPARE(pty.receive(6), QByteArray(">DOOO<"));
    QCOMPARE(testing::Lines(*window.taSent), (QStringList{">LOOO<", ">DOOO<", ""}));
    QCOMPARE(boxes.texts(), QStringList());
}

void CommandPathTest::writeOnClosedPortReportsAndLogsNothing() {
    testing::MessageBoxRecorder boxes;
    wdwMain window;

    QTest::mouseClick(window.btOn, Qt::LeftButton);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("The serial port is not open.")});
    QCOMPARE(window.taSent->document()->toRawText(), QString());

    // The program goes on: the next press reaches the same handling again.
    QTest::mouseClick(window.btOff, Qt::LeftButton);
    QCOMPARE(boxes.texts().size(), 2);
    QCOMPARE(window.taSent->document()->toRawText(), QString());
}

void CommandPathTest::waitReturnsAfterSixtyTicksPerSecond_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("readings");
    // One reading sets the target; the wait then reads until a reading reaches it, and no
    // further: the counter starts at 0 and steps by one a reading.
    QTest::newRow("two seconds") << qint64(2) << qint64(1 + 120);
    QTest::newRow("one second") << qint64(1) << qint64(1 + 60);
    QTest::newRow("zero returns at once") << qint64(0) << qint64(2);
    QTest::newRow("negative returns at once") << qint64(-3) << qint64(2);
}

void CommandPathTest::waitReturnsAfterSixtyTicksPerSecond() {
    QFETCH(qint64, seconds);
    QFETCH(qint64, readings);
    wdwMain window;
    testing::SteppingTicks ticks;
    window.Wait(seconds);
    QCOMPARE(ticks.readings(), readings);
}

void CommandPathTest::sentPaneKeepsTheNewestFrameInView() {
    testing::PtyPair pty;
    wdwMain window;
    QVERIFY(testing::OpenOn(*window.comPort1, pty));
    for (int i = 0; i < 200; ++i)
        window.SendCommand(QStringLiteral(">LOOO<"));
    QScrollBar& bar = *window.taSent->verticalScrollBar();
    // The last position is on line 200; the rule asks for line 199 at the top, as far as the
    // pane scrolls: the bottom of the pane.
    QCOMPARE(bar.value(), bar.maximum());
    QVERIFY(bar.maximum() > 0);
}

QTEST_MAIN(CommandPathTest)
#include "tst_command_path.moc"
