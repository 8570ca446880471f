// The Windows build's own line ends and its receive path below the port, run under Wine:
// chunks as the serial port hands them to the window reach the received pane and the labels.
#include "panel/traffic_log.h"
#include "platform/text.h"
#include "support/panes.h"
#include "support/seams.h"
#include "window/main_window.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

class WindowsReceiveTest : public QObject {
    Q_OBJECT

private slots:
    void lineEndIsCarriageReturnLineFeed();
    void eachSentFrameStandsOnItsOwnLine();
    void chunksReachPaneAndLabels_data();
    void chunksReachPaneAndLabels();
};

void WindowsReceiveTest::lineEndIsCarriageReturnLineFeed() {
    QCOMPARE(platform::EndOfLine(), QStringLiteral("\r\n"));
}

// CR LF ends one line: the pane shows no empty line between two frames.
void WindowsReceiveTest::eachSentFrameStandsOnItsOwnLine() {
    QPlainTextEdit pane;
    panel::LogSentFrame(pane, QStringLiteral(">SOOO<"));
    panel::LogSentFrame(pane, QStringLiteral(">JOOO<"));
    QCOMPARE(testing::Lines(pane), (QStringList{">SOOO<", ">JOOO<", ""}));
}

void WindowsReceiveTest::chunksReachPaneAndLabels_data() {
    QTest::addColumn<QStringList>("chunks");
    const QStringList answers{"*S01000~", "*J01128~", "*V01123~", "*Q013~"};
    QTest::newRow("one answer a chunk") << answers;
    QTest::newRow("all in one chunk") << QStringList{answers.join(QString())};
    QStringList bytes;
    for (const QChar c : answers.join(QString()))
        bytes << QString(c);
    QTest::newRow("one byte a chunk") << bytes;
}

void WindowsReceiveTest::chunksReachPaneAndLabels() {
    QFETCH(QStringList, chunks);
    const testing::MessageBoxRecorder boxes;
    wdwMain window;
    for (const QString& chunk : chunks)
        window.TakeReceivedChunk(chunk);
    QCOMPARE(testing::Lines(*window.taReceived),
             (QStringList{"*S01000", "*J01128", "*V01123", "*Q013", ""}));
    QCOMPARE(window.lbID->text(), QStringLiteral("ID: 01"));
    QCOMPARE(window.lbVersion->text(), QStringLiteral("Version: 123"));
    QCOMPARE(window.lbBrightness->text(), QStringLiteral("128"));
    QCOMPARE(window.ReadBuffer, QString());
    QCOMPARE(boxes.texts(), QStringList());
}

QTEST_MAIN(WindowsReceiveTest)
#include "tst_windows_receive.moc"
