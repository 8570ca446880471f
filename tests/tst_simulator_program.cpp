// The simulator program on its pseudo-terminal, reached through the program's own serial layer:
// what comes over the wire with each option, and how it ends.
#include "platform/announced_ports.h"
#include "platform/serial_control.h"
#include "simulator_process.h"
#include "support/seams.h"

#include <QDir>
#include <QTest>

namespace {

// An upper limit, not a pause: the waits return as soon as their condition holds, so a generous
// value costs time only when a test fails.
constexpr int WireTimeoutMs = 10000;

// Waits, handling events, until `count` bytes have come or the time is up.
QByteArray Receive(platform::SerialControl& port, qsizetype count) {
    // What came is returned even when the time runs out, so a caller's comparison shows the
    // partial bytes. More than count may be returned, as each pass takes whatever ReadAll has.
    QByteArray received;
    (void)QTest::qWaitFor(
        [&] {
            received += port.ReadAll();
            return received.size() >= count;
        },
        WireTimeoutMs);
    return received;
}

// The first string is just a label; the path is that of the simulator's pseudo-terminal.
bool OpenPort(platform::SerialControl& port, const QString& path) {
    port.SetSerialPort({QStringLiteral("simulator"), path});
    return port.Open();
}

} // namespace

// The tests that open a port declare the runtime directory first, then the simulator, then the
// port. Destruction runs the other way, so the directory outlives the process that was started in
// it.
class tst_SimulatorProgram : public QObject {
    Q_OBJECT

private slots:
    void answersOverTheWire_data();
    void answersOverTheWire();
    void silentPanelReadsAndNeverAnswers();
    void ignoresWhatComesRightAfterTheOpening();
    void sendsGarbageUnasked();
    void unplugsAfterTheGivenFrames();
    void refusesBadOptions_data();
    void refusesBadOptions();
    void helpListsTheOptions();
};

void tst_SimulatorProgram::answersOverTheWire_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray queries = ">SOOO<>JOOO<>VOOO<>QOOO<";
    // These are the answers of a simulator started without state options: light off, brightness
    // 128, version 123, frequency 3.
    const QByteArray answers = "*S01000~*J01128~*V01123~*Q013~";
    QTest::newRow("plain") << QStringList() << queries << answers;
    // The seed makes the random chunking repeatable. The expected bytes equal those of the plain
    // row, because chunking may change the timing but not the content.
    QTest::newRow("in random chunks")
        << QStringList{QStringLiteral("--chunks"), QStringLiteral("--seed"), QStringLiteral("5")}
        << queries << answers;
    QTest::newRow("late") << QStringList{QStringLiteral("--answer-delay"), QStringLiteral("30")}
                          << queries << answers;
    QTest::newRow("with line ends") << QStringList{QStringLiteral("--line-ends")} << queries
                                    << QByteArray("*S01000~\r\n*J01128~\r\n*V01123~\r\n*Q013~\r\n");
    // Brightness and version take three characters after the ID, and frequency takes one, so 7A
    // with 2 gives *Q7A2~.
    QTest::newRow("given state")
        << QStringList{QStringLiteral("--id"),         QStringLiteral("7A"),
                       QStringLiteral("--firmware"),   QStringLiteral("2.5"),
                       QStringLiteral("--brightness"), QStringLiteral("200"),
                       QStringLiteral("--frequency"),  QStringLiteral("2")}
        << queries << QByteArray("*S7A000~*J7A200~*V7A2.5~*Q7A2~");
    // The acknowledgement keeps the 5 that was set, while the query is answered with the forced 9.
    QTest::newRow("forced frequency answer")
        << QStringList{QStringLiteral("--frequency-answer"), QStringLiteral("9")}
        << QByteArray(">FOO5<>QOOO<") << QByteArray("*F015~*Q019~");
    // Even if the delays add up, four times 150 ms is 600 ms, far below WireTimeoutMs.
    QTest::newRow("slow, one answer after another")
        << QStringList{QStringLiteral("--answer-delay"), QStringLiteral("150")} << queries
        << answers;
    // The literal macro is needed for the expected bytes: built from a plain string, the array
    // would end at the leading NUL and be empty.
    QTest::newRow("stray byte, NUL by default")
        << QStringList{QStringLiteral("--stray-byte")} << queries
        << QByteArrayLiteral("\0*S01000~\0*J01128~\0*V01123~\0*Q013~");
    // The value is given in hexadecimal without a prefix: FF is the byte 0xff here, and 61 in the
    // next row is the letter a.
    QTest::newRow("stray 0xff in pieces")
        << QStringList{QStringLiteral("--stray-byte"), QStringLiteral("--stray-value"),
                       QStringLiteral("FF"),           QStringLiteral("--chunks"),
                       QStringLiteral("--seed"),       QStringLiteral("3")}
        << queries << QByteArray("\xff*S01000~\xff*J01128~\xff*V01123~\xff*Q013~");
    QTest::newRow("stray a with line ends")
        << QStringList{QStringLiteral("--stray-byte"), QStringLiteral("--stray-value"),
                       QStringLiteral("61"), QStringLiteral("--line-ends")}
        << QByteArray(">LOOO<>B050<") << QByteArray("a*L01~\r\na*B01050~\r\n");
    // The option may be repeated, in any order. Answers 2 and 4 are those to >JOOO< and >QOOO<;
    // with ~ they also lose their line end, so the next answer follows at once.
    QTest::newRow("second and fourth answers cut")
        << QStringList{QStringLiteral("--cut-answer"), QStringLiteral("4"),
                       QStringLiteral("--cut-answer"), QStringLiteral("2"),
                       QStringLiteral("--line-ends")}
        << queries + ">LOOO<" << QByteArray("*S01000~\r\n*J01128*V01123~\r\n*Q013*L01~\r\n");
    // The cut goes by the letter of the answer, not its position: both L answers lose their ~,
    // while the D answer between them stays whole.
    QTest::newRow("every light answer cut")
        << QStringList{QStringLiteral("--cut-code"), QStringLiteral("L")}
        << QByteArray(">LOOO<>DOOO<>LOOO<>SOOO<") << QByteArray("*L01*D01~*L01*S01001~");
}

void tst_SimulatorProgram::answersOverTheWire() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    const testing::PrivateRuntimeDirectory runtime;
    testing::SimulatorProcess simulator(arguments);
    platform::SerialControl port;
    QVERIFY(OpenPort(port, simulator.portPath()));

    port.Write(QString::fromLatin1(sent));
    // The wait ends once the expected number of bytes has come. A missing byte uses up the full
    // timeout and then shows in the comparison.
    QCOMPARE(Receive(port, expected.size()), expected);
}

void tst_SimulatorProgram::silentPanelReadsAndNeverAnswers() {
    const testing::PrivateRuntimeDirectory runtime;
    // Wire() reads the frames from the log, so this test needs --verbose to tell a panel that
    // reads in silence from one that does not read at all.
    testing::SimulatorProcess simulator({QStringLiteral("--silent"), QStringLiteral("--verbose")});
    platform::SerialControl port;
    QVERIFY(OpenPort(port, simulator.portPath()));

    port.Write(QStringLiteral(">SOOO<>LOOO<>JOOO<"));
    // Its log shows every frame taken; an answer would be written in the next pass of its loop.
    QTRY_COMPARE_WITH_TIMEOUT(simulator.Wire(), QStringLiteral(">SOOO<>LOOO<>JOOO<"),
                              WireTimeoutMs);
    // Gives a wrongly sent answer time to arrive before the port is found empty.
    QTest::qWait(100);
    QCOMPARE(port.ReadAll(), QByteArray());
}

void tst_SimulatorProgram::ignoresWhatComesRightAfterTheOpening() {
    const testing::PrivateRuntimeDirectory runtime;
    testing::SimulatorProcess simulator(
        {QStringLiteral("--ignore-after-open"), QStringLiteral("300")});
    platform::SerialControl port;
    QVERIFY(OpenPort(port, simulator.portPath()));

    // Asks for the version, while the later questions ask for the brightness, so the answers tell
    // which question was heard.
    port.Write(QStringLiteral(">VOOO<"));
    QByteArray received;
    // Ask again and again until the panel listens; the first question must stay unanswered.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Repeated about every 20 ms, so several questions fall into the 300 ms of deafness
            // and some may be answered together. That is why the check below looks at the start of
            // the text and not at all of it.
            port.Write(QStringLiteral(">JOOO<"));
            QTest::qWait(20);
            received += port.ReadAll();
            return !received.isEmpty();
        },
        WireTimeoutMs));
    QVERIFY2(received.startsWith("*J01128~"), received.constData());
    QVERIFY(!received.contains("*V"));
}

void tst_SimulatorProgram::sendsGarbageUnasked() {
    const testing::PrivateRuntimeDirectory runtime;
    testing::SimulatorProcess simulator({QStringLiteral("--garbage"), QStringLiteral("10")});
    platform::SerialControl port;
    QVERIFY(OpenPort(port, simulator.portPath()));

    // Nothing is written to the port beforehand, so these bytes can only be unasked ones.
    const QByteArray received = Receive(port, 20);
    QVERIFY(received.size() >= 20);
    // The range is printable ASCII, space to ~. A byte above 0x7f fails whether char is signed or
    // not: it is either negative or greater than ~.
    for (const char byte : received)
        QVERIFY(byte >= ' ' && byte <= '~');
}

void tst_SimulatorProgram::unplugsAfterTheGivenFrames() {
    const testing::PrivateRuntimeDirectory runtime;
    testing::SimulatorProcess simulator({QStringLiteral("--unplug-after"), QStringLiteral("2")});
    platform::SerialControl port;
    QVERIFY(OpenPort(port, simulator.portPath()));

    // One frame more than the two allowed. The expected 16 bytes are two answers of eight, so
    // >VOOO< must go unanswered.
    port.Write(QStringLiteral(">SOOO<>JOOO<>VOOO<"));
    QCOMPARE(Receive(port, 16), QByteArray("*S01000~*J01128~"));
    // The process has to be gone before the announced ports are read, or the check would race with
    // its ending.
    QVERIFY(simulator.WaitForNormalExit());
    QVERIFY(platform::AnnouncedPorts().isEmpty());
    // The program's side sees the cable pulled and closes its port.
    QTRY_VERIFY_WITH_TIMEOUT(!port.IsOpen(), WireTimeoutMs);
}

void tst_SimulatorProgram::refusesBadOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    // The option and its value also form the row's name, so a failure shows which pair was
    // accepted.
    const auto row = [](const char* option, const char* value) {
        QTest::addRow("%s %s", option, value)
            << QStringList{QString::fromLatin1(option), QString::fromLatin1(value)};
    };
    row("--id", "1");
    row("--id", "~1");
    row("--firmware", "1234");
    // 256 is the first value above the range; 0 and 8 below do the same for a frequency of 1 to 7.
    row("--brightness", "256");
    row("--brightness", "x");
    row("--frequency", "0");
    row("--frequency", "8");
    row("--frequency-answer", "x");
    row("--frequency-answer", "10");
    row("--garbage", "-1");
    row("--unplug-after", "many");
    row("--seed", "-");
    // A stray value is two hexadecimal digits, as in 61 or FF. These rows have too few digits,
    // letters that are not hexadecimal, and too many digits.
    row("--stray-value", "0");
    row("--stray-value", "zz");
    row("--stray-value", "100");
    // Answers are counted from 1, so there is no answer 0 to cut.
    row("--cut-answer", "0");
    row("--cut-answer", "x");
    // A code is a single capital letter. Several codes written together, as in the next row, are
    // refused.
    row("--cut-code", "l");
    row("--cut-code", "LD");
}

void tst_SimulatorProgram::refusesBadOptions() {
    QFETCH(QStringList, arguments);
    const testing::PrivateRuntimeDirectory runtime;
    QProcess process;
    process.start(QStringLiteral(KELVANE_PANEL_SIM), arguments);
    // A program that accepted the option would keep running, so the timeout also catches a value
    // that was let through.
    QVERIFY(process.waitForFinished(WireTimeoutMs));
    // Comes before the exit code, which means something only after a normal exit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    // The complaint belongs on standard error. Standard output stays empty, and no port may have
    // been announced for a simulator that never ran.
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(!process.readAllStandardError().isEmpty());
    QVERIFY(platform::AnnouncedPorts().isEmpty());
}

void tst_SimulatorProgram::helpListsTheOptions() {
    QProcess process;
    process.start(QStringLiteral(KELVANE_PANEL_SIM), {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(WireTimeoutMs));
    const QByteArray help = process.readAllStandardOutput();
    // The list is kept by hand, so a new option has to be added here to be checked. The option is
    // passed as the message too, naming the one that is absent.
    for (const char* option :
         {"--chunks", "--chunk-delay", "--line-ends", "--answer-delay", "--ignore-after-open",
          "--frequency-answer", "--garbage", "--unplug-after", "--id", "--firmware", "--brightness",
          "--frequency", "--seed", "--stray-byte", "--stray-value", "--cut-answer", "--cut-code",
          "--silent"})
        QVERIFY2(help.contains(option), option);
}

// No display is needed, but the application object is: the serial port and the waits depend on its
// events.
QTEST_GUILESS_MAIN(tst_SimulatorProgram)
#include "tst_simulator_program.moc"
