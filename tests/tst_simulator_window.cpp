// The whole program against the simulated panel: the real main window, connected through the
// serial layer to the simulator running as a child process on its pseudo-terminal.
#include "app/program.h"
#include "simulator_process.h"
#include "support/seams.h"
#include "support/window_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

constexpr int WireTimeoutMs = 10000;

// What the window shows of the panel: ID, version, brightness and the frequency row.
QStringList Shown(const wdwMain& window) {
    return {testing::Find<QLabel>(window, "lbID").text(),
            testing::Find<QLabel>(window, "lbVersion").text(),
            testing::Find<QLabel>(window, "lbBrightness").text(),
            QString::number(testing::Find<QComboBox>(window, "pmFreq").currentIndex())};
}

QString Received(const wdwMain& window) {
    return testing::Find<QPlainTextEdit>(window, "taReceived").toPlainText();
}

// The last `count` lines of the received pane.
QStringList LastReceived(const wdwMain& window, qsizetype count) {
    const QStringList lines = Received(window).split(u'\n', Qt::SkipEmptyParts);
    return lines.mid(qMax<qsizetype>(0, lines.size() - count));
}

// Picks a row of the port list as the user does.
void Choose(wdwMain& window, int row) {
    testing::ChooseRow(testing::Find<QComboBox>(window, "pmPorts"), row);
}

// What the window shows of a simulator started without options.
QStringList DefaultPanel() {
    return {QStringLiteral("ID: 01"), QStringLiteral("Version: 123"), QStringLiteral("128"),
            QStringLiteral("2")};
}

// A simulator with the given options as the one port of the list, and the window on it, with
// message boxes recorded and the two-second wait taking no time. Not yet connected.
struct SimulatedSetUp {
    explicit SimulatedSetUp(const QStringList& arguments = {})
        : simulator(arguments),
          windowSetUp({{QStringLiteral("Simulated panel"), simulator.portPath()}}) {}

    testing::PrivateRuntimeDirectory runtime;
    testing::SimulatorProcess simulator;
    testing::Ticks ticks;
    testing::WindowSetUp windowSetUp;
    wdwMain& window = windowSetUp.window();
};

} // namespace

class tst_SimulatorWindow : public QObject {
    Q_OBJECT

private slots:
    void showsTheAnnouncedSimulatorsPanel();
    void followsOnOffBrightnessAndFrequency();
    void answersInRandomChunksEndRight_data();
    void answersInRandomChunksEndRight();
    void lineEndsMakeTheNextResponsesUnrecognised();
};

void tst_SimulatorWindow::showsTheAnnouncedSimulatorsPanel() {
    const testing::PrivateRuntimeDirectory runtime;
    testing::SimulatorProcess simulator({QStringLiteral("--id"), QStringLiteral("7A"),
                                         QStringLiteral("--firmware"), QStringLiteral("2.5"),
                                         QStringLiteral("--brightness"), QStringLiteral("200"),
                                         QStringLiteral("--frequency"), QStringLiteral("2")});
    QVERIFY(!simulator.portPath().isEmpty());
    testing::MessageBoxRecorder messageBoxes;
    const testing::Ticks ticks;
    // The program as it runs: the machine's real ports, then the announced simulator.
    const app::Program program(panel::MachinePorts, messageBoxes.Sink());
    wdwMain& window = program.Window();
    QVERIFY(testing::AwaitPortList(window));
    const auto& popup = testing::Find<QComboBox>(window, "pmPorts");
    const int last = popup.count() - 1;
    QVERIFY(last >= 0);
    QCOMPARE(popup.itemText(last),
             QStringLiteral("Simulated panel (%1)").arg(simulator.portPath().mid(5)));

    Choose(window, last);
    QTRY_COMPARE_WITH_TIMEOUT(Shown(window),
                              (QStringList{QStringLiteral("ID: 7A"), QStringLiteral("Version: 2.5"),
                                           QStringLiteral("200"), QStringLiteral("1")}),
                              WireTimeoutMs);
    QCOMPARE(LastReceived(window, 4),
             (QStringList{QStringLiteral("*S7A000"), QStringLiteral("*J7A200"),
                          QStringLiteral("*V7A2.5"), QStringLiteral("*Q7A2")}));
    QVERIFY(messageBoxes.texts().isEmpty());
}

void tst_SimulatorWindow::followsOnOffBrightnessAndFrequency() {
    SimulatedSetUp setUp;
    wdwMain& window = setUp.window;
    Choose(window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(Shown(window), DefaultPanel(), WireTimeoutMs);

    testing::Find<QPushButton>(window, "btOn").click();
    QTRY_COMPARE_WITH_TIMEOUT(LastReceived(window, 1), QStringList{QStringLiteral("*L01")},
                              WireTimeoutMs);
    testing::Find<QSlider>(window, "clBrightness").setValue(42);
    QTRY_COMPARE_WITH_TIMEOUT(testing::Find<QLabel>(window, "lbBrightness").text(),
                              QStringLiteral("42"), WireTimeoutMs);
    testing::Find<QComboBox>(window, "pmFreq").setCurrentIndex(5);
    QTRY_COMPARE_WITH_TIMEOUT(LastReceived(window, 1), QStringList{QStringLiteral("*F016")},
                              WireTimeoutMs);
    QCOMPARE(testing::Find<QComboBox>(window, "pmFreq").currentIndex(), 5);

    // Choosing the port again asks the panel afresh: it kept every change.
    Choose(window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(LastReceived(window, 4),
                              (QStringList{QStringLiteral("*S01001"), QStringLiteral("*J01042"),
                                           QStringLiteral("*V01123"), QStringLiteral("*Q016")}),
                              WireTimeoutMs);

    testing::Find<QPushButton>(window, "btOff").click();
    QTRY_COMPARE_WITH_TIMEOUT(LastReceived(window, 1), QStringList{QStringLiteral("*D01")},
                              WireTimeoutMs);
    Choose(window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(LastReceived(window, 4),
                              (QStringList{QStringLiteral("*S01000"), QStringLiteral("*J01042"),
                                           QStringLiteral("*V01123"), QStringLiteral("*Q016")}),
                              WireTimeoutMs);
    QCOMPARE(Shown(window), (QStringList{QStringLiteral("ID: 01"), QStringLiteral("Version: 123"),
                                         QStringLiteral("42"), QStringLiteral("5")}));
    QVERIFY(setUp.windowSetUp.boxes().isEmpty());
}

void tst_SimulatorWindow::answersInRandomChunksEndRight_data() {
    QTest::addColumn<QString>("seed");
    for (const char* seed : {"1", "2", "3", "4"})
        QTest::newRow(seed) << QString::fromLatin1(seed);
}

void tst_SimulatorWindow::answersInRandomChunksEndRight() {
    QFETCH(QString, seed);
    SimulatedSetUp setUp({QStringLiteral("--chunks"), QStringLiteral("--seed"), seed,
                          QStringLiteral("--chunk-delay"), QStringLiteral("5")});
    wdwMain& window = setUp.window;
    Choose(window, 0);
    testing::Find<QSlider>(window, "clBrightness").setValue(9);

    QTRY_COMPARE_WITH_TIMEOUT(Received(window),
                              QStringLiteral("*S01000\n*J01128\n*V01123\n*Q013\n*B01009\n"),
                              WireTimeoutMs);
    QCOMPARE(Shown(window), (QStringList{QStringLiteral("ID: 01"), QStringLiteral("Version: 123"),
                                         QStringLiteral("9"), QStringLiteral("2")}));
    QCOMPARE(window.Link().UnfinishedTail(), QString());
}

void tst_SimulatorWindow::lineEndsMakeTheNextResponsesUnrecognised() {
    SimulatedSetUp setUp({QStringLiteral("--chunks"), QStringLiteral("--line-ends"),
                          QStringLiteral("--seed"), QStringLiteral("11")});
    wdwMain& window = setUp.window;
    const QStringList before = Shown(window);
    Choose(window, 0);

    // Every response after the first starts with the line end that followed the "~" before it;
    // each is logged with it, on a line after an empty one.
    QTRY_COMPARE_WITH_TIMEOUT(Received(window),
                              QStringLiteral("*S01000\n\n*J01128\n\n*V01123\n\n*Q013\n"),
                              WireTimeoutMs);
    QCOMPARE(window.Link().UnfinishedTail(), QStringLiteral("\r\n"));
    // The status is never shown and the others do not start with their code: nothing changed.
    QCOMPARE(Shown(window), before);
    QCOMPARE(before, (QStringList{QStringLiteral("ID: "), QStringLiteral("Version: "),
                                  QStringLiteral("0"), QStringLiteral("3")}));
}

QTEST_MAIN(tst_SimulatorWindow)
#include "tst_simulator_window.moc"
