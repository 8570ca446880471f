// The Windows build's own line ends, and its receive path below the port: bytes in chunks as
// the serial port hands them to the window's link reach the received pane and the labels.
#include "platform/text.h"
#include "support/window_fixture.h"
#include "window/traffic_pane.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

class tst_WindowsReceive : public QObject {
    Q_OBJECT

private slots:
    void lineEndIsCarriageReturnLineFeed();
    void eachSentFrameStandsOnItsOwnLine();
    void chunksReachPaneAndLabels_data();
    void chunksReachPaneAndLabels();
};

void tst_WindowsReceive::lineEndIsCarriageReturnLineFeed() {
    QCOMPARE(platform::EndOfLine(), QStringLiteral("\r\n"));
}

// CR LF ends one line: the pane shows no empty line between two frames.
void tst_WindowsReceive::eachSentFrameStandsOnItsOwnLine() {
    QPlainTextEdit pane;
    window::LogSentFrame(pane, QStringLiteral(">SOOO<"));
    window::LogSentFrame(pane, QStringLiteral(">JOOO<"));
    QCOMPARE(testing::Lines(pane), (QStringList{">SOOO<", ">JOOO<", ""}));
}

void tst_WindowsReceive::chunksReachPaneAndLabels_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    const QByteArrayList answers{"*S01000~", "*J01128~", "*V01123~", "*Q013~"};
    QTest::newRow("one answer a chunk") << answers;
    QTest::newRow("all in one chunk") << QByteArrayList{answers.join()};
    QByteArrayList bytes;
    for (const char c : answers.join())
        bytes << QByteArray(1, c);
    QTest::newRow("one byte a chunk") << bytes;
}

void tst_WindowsReceive::chunksReachPaneAndLabels() {
    QFETCH(QByteArrayList, chunks);
    testing::WindowSetUp setUp;
    wdwMain& window = setUp.window();
    for (const QByteArray& chunk : chunks)
        window.Link().TakeReceived(chunk);
    QCOMPARE(testing::Lines(testing::Find<QPlainTextEdit>(window, "taReceived")),
             (QStringList{"*S01000", "*J01128", "*V01123", "*Q013", ""}));
    QCOMPARE(testing::Find<QLabel>(window, "lbID").text(), QStringLiteral("ID: 01"));
    QCOMPARE(testing::Find<QLabel>(window, "lbVersion").text(), QStringLiteral("Version: 123"));
    QCOMPARE(testing::Find<QLabel>(window, "lbBrightness").text(), QStringLiteral("128"));
    QCOMPARE(window.Link().UnfinishedTail(), QString());
    QCOMPARE(setUp.boxes(), QStringList());
}

QTEST_MAIN(tst_WindowsReceive)
#include "tst_windows_receive.moc"
