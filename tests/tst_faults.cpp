// Faults of real serial hardware and of the bytes a panel sends: cables pulled at any moment,
// endless text without a delimiter and bytes outside ASCII. The program must go on in every
// case, lose no byte, never flood and never stack up message boxes.
#include "support/panel_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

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

// The sent pane's lines, the empty one after the last line end left out.
QStringList SentLines(testing::PanelWindow& setUp) {
    QStringList lines = setUp.sentLines();
    lines.removeLast();
    return lines;
}

// After a vanished device: the status bar says so, the event loop was not flooded from the
// moment of the loss (`activity` counts since then), and the next command is not sent and
// says why, without a box.
void CheckGoneQuietlyAndNotSent(testing::PanelWindow& setUp,
                                const SocketActivityCounter& activity) {
    QTRY_VERIFY(setUp.status().contains(QStringLiteral("pty0 went away")));
    QTest::qWait(100);
    QVERIFY2(activity.count < 10, qPrintable(QString::number(activity.count)));

    const QStringList sentBefore = SentLines(setUp);
    QTest::mouseClick(&setUp.control<QPushButton>("btOn"), Qt::LeftButton);
    QVERIFY(setUp.status().startsWith(QStringLiteral(">LOOO< was not sent: pty0 went away.")));
    QCOMPARE(SentLines(setUp), sentBefore);
    QCOMPARE(setUp.boxes(), QStringList());
}

} // namespace

class tst_Faults : public QObject {
    Q_OBJECT

private slots:
    void farEndClosedWhileIdle();
    void farEndClosedDuringTheWait();
    void farEndClosedDuringSliderDrag();
    void megabyteWithoutDelimiterThenResponse_data();
    void megabyteWithoutDelimiterThenResponse();
    void everyByteValueReachesThePaneUnchanged();
};

void tst_Faults::farEndClosedWhileIdle() {
    const testing::Ticks ticks;
    testing::PanelWindow setUp;
    QVERIFY(setUp.connect());
    setUp.panel().send("*V01123~");
    QTRY_COMPARE(setUp.control<QLabel>("lbVersion").text(), QStringLiteral("Version: 123"));

    const SocketActivityCounter activity;
    setUp.unplug();
    CheckGoneQuietlyAndNotSent(setUp, activity);
    QCOMPARE(setUp.receivedLines(), (QStringList{"*V01123", ""}));
}

void tst_Faults::farEndClosedDuringTheWait() {
    testing::PanelWindow setUp;
    // The wait reads the counter 121 times; the cable goes half-way through.
    const testing::Ticks ticks([&](qint64 now) {
        if (now == 60)
            setUp.unplug();
    });
    const SocketActivityCounter activity;
    setUp.choose(0);

    // The queries were handed to the port before anything could notice the loss.
    QCOMPARE(SentLines(setUp), OpeningQueryLines);
    CheckGoneQuietlyAndNotSent(setUp, activity);
}

void tst_Faults::farEndClosedDuringSliderDrag() {
    const testing::Ticks ticks;
    testing::PanelWindow setUp;
    QVERIFY(setUp.connect());
    auto& slider = setUp.control<QSlider>("clBrightness");
    slider.setFocus();

    for (int step = 1; step <= 5; ++step) {
        QTest::keyClick(&slider, Qt::Key_Up);
        QCoreApplication::processEvents();
    }
    QCOMPARE(setUp.panel().receive(5 * 6), QByteArray(">B001<>B002<>B003<>B004<>B005<"));

    const SocketActivityCounter activity;
    setUp.unplug();
    QStringList notSent;
    connect(&setUp.window().Link(), &panel::PanelLink::CommandNotSent, this,
            [&](const QString& frame) { notSent.append(frame); });
    for (int step = 6; step <= 30; ++step) {
        QTest::keyClick(&slider, Qt::Key_Up);
        QCoreApplication::processEvents();
    }
    QCOMPARE(slider.value(), 30);
    // Every step after the loss either went to the port (before the loss was noticed) or was
    // kept back; the loss is noticed during the drag, and no box stops the user.
    const qsizetype sentAfterLoss = SentLines(setUp).size() - OpeningQueryLines.size() - 5;
    QCOMPARE(sentAfterLoss + notSent.size(), 25);
    QVERIFY(!notSent.isEmpty());
    QCOMPARE(notSent.back(), QStringLiteral(">B030<"));
    CheckGoneQuietlyAndNotSent(setUp, activity);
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
    const testing::Ticks ticks;
    testing::PanelWindow setUp;
    QVERIFY(setUp.connect());
    const panel::PanelLink& link = setUp.window().Link();

    setUp.panel().send(noise);
    QTRY_COMPARE_WITH_TIMEOUT(link.UnfinishedTail().size(), noise.size(), 60000);
    QCOMPARE(setUp.receivedLines(), QStringList{QString()});

    setUp.panel().send("~*V01123~*J01200~");
    QTRY_COMPARE_WITH_TIMEOUT(setUp.control<QLabel>("lbBrightness").text(), QStringLiteral("200"),
                              60000);
    QCOMPARE(setUp.control<QLabel>("lbVersion").text(), QStringLiteral("Version: 123"));
    QCOMPARE(setUp.control<QLabel>("lbID").text(), QStringLiteral("ID: 01"));
    QVERIFY(link.UnfinishedTail().isEmpty());

    // The program still answers input.
    QTest::mouseClick(&setUp.control<QPushButton>("btOn"), Qt::LeftButton);
    QCOMPARE(setUp.panel().receive(6), QByteArray(">LOOO<"));
}

void tst_Faults::everyByteValueReachesThePaneUnchanged() {
    const testing::Ticks ticks;
    testing::PanelWindow setUp;
    QVERIFY(setUp.connect());

    // The value field carries NUL and two bytes above 127; the rest of the response every
    // byte value but the delimiter and the two line ends, which the pane turns into lines.
    QByteArray response = QByteArray("*V01") + QByteArray("\x00\x80\xff", 3);
    for (int value = 0; value < 256; ++value)
        if (value != '~' && value != '\r' && value != '\n')
            response.append(static_cast<char>(value));
    setUp.panel().send(response + '~');

    QTRY_COMPARE(setUp.receivedLines().size(), 2);
    const QString line = setUp.receivedLines().front();
    QCOMPARE(line.size(), response.size());
    for (qsizetype i = 0; i < response.size(); ++i)
        QCOMPARE(line[i].unicode(), static_cast<uchar>(response[i]));
    QCOMPARE(setUp.control<QLabel>("lbVersion").text(),
             QStringLiteral("Version: ") + QChar(0) + QChar(0x80) + QChar(0xff));
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
