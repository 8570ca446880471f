// kelvane-ctl run as a person or a script runs it, against a panel on a pseudo-terminal: the
// frames on the wire, what it prints, and the exit status of every way a run can end.
#include "simulator/simulated_panel.h"
#include "simulator_process.h"
#include "support/pty_pair.h"
#include "support/seams.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

constexpr int RunTimeoutMs = 20000;

// How the panel on the far end behaves.
enum class Panel { Answers, Silent, GoesAwayAfterTheFirstFrame };

struct Run {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
    // Every byte that reached the panel.
    QByteArray wire;
};

// Plays the panel for one run of kelvane-ctl: the simulated panel's answers to every frame,
// written in pieces of `piece` bytes with `noise` after each answer, until the run ends.
Run RunAgainstPanel(const QStringList& arguments, Panel behaviour = Panel::Answers, int piece = 64,
                    const QByteArray& noise = {}, const QByteArray& waitingOnTheLine = {}) {
    auto pty = std::make_unique<testing::PtyPair>();
    // Bytes the panel sent before the run began, still unread in the line.
    pty->send(waitingOnTheLine);
    sim::SimulatedPanel panel;
    QProcess ctl;
    QStringList withPort = arguments;
    for (QString& argument : withPort)
        argument.replace(QStringLiteral("PORT"), pty->portPath());
    ctl.start(QStringLiteral(KELVANE_CTL), withPort);
    Run run;
    QDeadlineTimer deadline(RunTimeoutMs);
    while (!ctl.waitForFinished(5) && !deadline.hasExpired()) {
        if (!pty)
            continue;
        const QByteArray received = pty->takeReceived();
        run.wire += received;
        const QList<QByteArray> answers = panel.Receive(received);
        if (!received.isEmpty() && behaviour == Panel::GoesAwayAfterTheFirstFrame) {
            pty.reset();
            continue;
        }
        if (behaviour == Panel::Silent)
            continue;
        for (const QByteArray& answer : answers)
            for (const QByteArray& bytes : {answer, noise})
                for (qsizetype at = 0; at < bytes.size(); at += piece)
                    pty->send(bytes.mid(at, piece));
    }
    if (pty)
        run.wire += pty->takeReceived();
    run.exitCode = ctl.state() == QProcess::NotRunning ? ctl.exitCode() : -1;
    run.output = ctl.readAllStandardOutput();
    run.errors = ctl.readAllStandardError();
    return run;
}

QStringList Quick(const QStringList& commands) {
    return QStringList{QStringLiteral("--port"), QStringLiteral("PORT"), QStringLiteral("--settle"),
                       QStringLiteral("0")} +
           commands;
}

} // namespace

class tst_Ctl : public QObject {
    Q_OBJECT

private slots:
    void commandsPutTheirFramesOnTheWire_data();
    void commandsPutTheirFramesOnTheWire();
    void answersInPiecesWithNoiseBetween_data();
    void answersInPiecesWithNoiseBetween();
    void unansweredCommandTimesOut();
    void deviceGoingAwayMidCommand();
    void portThatWillNotOpen();
    void lateAnswerToAnEarlierTryIsNotTaken();
    void reportThatCannotBeWrittenFails();
    void badArgumentsAreRefusedBeforeAnythingIsSent_data();
    void badArgumentsAreRefusedBeforeAnythingIsSent();
    void jsonReportOfTheSimulatedPanel();
};

void tst_Ctl::commandsPutTheirFramesOnTheWire_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("on") << QStringList{"on"} << QByteArray(">LOOO<")
                        << QByteArray("ID: 01\nLight: on\n");
    QTest::newRow("off") << QStringList{"off"} << QByteArray(">DOOO<")
                         << QByteArray("ID: 01\nLight: off\n");
    QTest::newRow("brightness 7") << QStringList{"brightness", "7"} << QByteArray(">B007<")
                                  << QByteArray("ID: 01\nBrightness: 7\n");
    QTest::newRow("frequency by code") << QStringList{"frequency", "1"} << QByteArray(">FOO1<")
                                       << QByteArray("ID: 01\nFrequency: 62.5kHz (1)\n");
    QTest::newRow("frequency by text") << QStringList{"frequency", "977hz"} << QByteArray(">FOO4<")
                                       << QByteArray("ID: 01\nFrequency: 977 Hz (4)\n");
    QTest::newRow("status") << QStringList{"status"} << QByteArray(">SOOO<>JOOO<>VOOO<>QOOO<")
                            << QByteArray("ID: 01\nVersion: 123\nBrightness: 128\n"
                                          "Frequency: 1.95 kHz (3)\n");
    QTest::newRow("in the order given")
        << QStringList{"on", "brightness", "120", "status", "off"}
        << QByteArray(">LOOO<>B120<>SOOO<>JOOO<>VOOO<>QOOO<>DOOO<")
        << QByteArray("ID: 01\nVersion: 123\nBrightness: 120\nFrequency: 1.95 kHz (3)\n"
                      "Light: off\n");
}

void tst_Ctl::commandsPutTheirFramesOnTheWire() {
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, output);
    const Run run = RunAgainstPanel(Quick(commands));
    QCOMPARE(run.errors, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.wire, wire);
    QCOMPARE(run.output, output);
}

void tst_Ctl::answersInPiecesWithNoiseBetween_data() {
    QTest::addColumn<int>("piece");
    QTest::addColumn<QByteArray>("noise");
    QTest::newRow("a byte at a time") << 1 << QByteArray();
    // Junk that ends like an answer, and an answer to no command of the run.
    QTest::newRow("junk between answers") << 2 << QByteArray("#\x01\xff garbage~*S01001~");
    // A panel that ends every answer with a line end: the next answer starts after it.
    QTest::newRow("line end after each answer") << 64 << QByteArray("\r\n");
}

void tst_Ctl::answersInPiecesWithNoiseBetween() {
    QFETCH(int, piece);
    QFETCH(QByteArray, noise);
    const Run run = RunAgainstPanel(Quick({"status", "on"}), Panel::Answers, piece, noise);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QByteArray("ID: 01\nVersion: 123\nBrightness: 128\n"
                                    "Frequency: 1.95 kHz (3)\nLight: on\n"));
}

void tst_Ctl::unansweredCommandTimesOut() {
    const Run run = RunAgainstPanel(Quick({"--timeout", "300", "on", "off"}), Panel::Silent);
    QCOMPARE(run.exitCode, 4);
    QCOMPARE(run.wire, QByteArray(">LOOO<"));
    QVERIFY2(run.errors.contains("no answer to >LOOO< within 300 ms"), run.errors);
    QVERIFY2(run.errors.contains("/dev/pts/"), run.errors);
    QCOMPARE(run.output, QByteArray());
}

void tst_Ctl::deviceGoingAwayMidCommand() {
    const Run run =
        RunAgainstPanel(Quick({"--timeout", "10000", "status"}), Panel::GoesAwayAfterTheFirstFrame);
    QCOMPARE(run.exitCode, 5);
    QVERIFY2(run.errors.contains("the device went away"), run.errors);
    QVERIFY2(run.errors.contains("/dev/pts/"), run.errors);
}

void tst_Ctl::portThatWillNotOpen() {
    const Run run = RunAgainstPanel({"--port", "/dev/kelvane-no-such-port", "on"});
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.errors,
             QByteArray("kelvane-ctl: /dev/kelvane-no-such-port: couldn't open it: code 1, the "
                        "device does not exist (unplugged, or renamed since the list was "
                        "read)\n"));
}

void tst_Ctl::lateAnswerToAnEarlierTryIsNotTaken() {
    // An earlier run asked for 10 and gave up; the panel's answer came after it had gone.
    const Run run = RunAgainstPanel(Quick({"brightness", "20"}), Panel::Answers, 64, {},
                                    QByteArray("*B01010~"));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.wire, QByteArray(">B020<"));
    QCOMPARE(run.output, QByteArray("ID: 01\nBrightness: 20\n"));
}

void tst_Ctl::reportThatCannotBeWrittenFails() {
    testing::PtyPair pty;
    QProcess ctl;
    ctl.setStandardOutputFile(QStringLiteral("/dev/full"));
    ctl.start(QStringLiteral(KELVANE_CTL), {"--port", pty.portPath(), "--settle", "0", "--help"});
    QVERIFY(ctl.waitForFinished(RunTimeoutMs));
    QCOMPARE(ctl.exitCode(), 1);

    const Run run = [&] {
        // The same for a panel's report: the panel answered, the reader got nothing.
        QProcess withPanel;
        withPanel.setStandardOutputFile(QStringLiteral("/dev/full"));
        sim::SimulatedPanel panel;
        withPanel.start(QStringLiteral(KELVANE_CTL),
                        {"--port", pty.portPath(), "--settle", "0", "on"});
        Run ran;
        QDeadlineTimer deadline(RunTimeoutMs);
        while (!withPanel.waitForFinished(5) && !deadline.hasExpired())
            for (const QByteArray& answer : panel.Receive(pty.takeReceived()))
                pty.send(answer);
        ran.exitCode = withPanel.exitCode();
        ran.errors = withPanel.readAllStandardError();
        return ran;
    }();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains("couldn't write the report"), run.errors);
}

void tst_Ctl::badArgumentsAreRefusedBeforeAnythingIsSent_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    const QStringList port{"--port", "PORT"};
    QTest::newRow("brightness 256") << port + QStringList{"on", "brightness", "256"}
                                    << QByteArray("brightness takes 0 to 255, not \"256\"");
    QTest::newRow("brightness 1.5")
        << port + QStringList{"brightness", "1.5"} << QByteArray("brightness takes 0 to 255");
    QTest::newRow("brightness without a value")
        << port + QStringList{"on", "brightness"} << QByteArray("brightness needs a value");
    QTest::newRow("frequency 8") << port + QStringList{"frequency", "8"}
                                 << QByteArray("frequency takes a code 1 to 7");
    QTest::newRow("frequency not listed")
        << port + QStringList{"frequency", "1 kHz"} << QByteArray("not \"1 kHz\"");
    QTest::newRow("unknown command")
        << port + QStringList{"on", "dim"} << QByteArray("unknown command \"dim\"");
    QTest::newRow("no command") << port << QByteArray("no command given");
    QTest::newRow("no port") << QStringList{"on"} << QByteArray("Give it with --port");
    QTest::newRow("port without a device")
        << QStringList{"on", "--port"} << QByteArray("Missing value after '--port'");
    QTest::newRow("negative settle")
        << port + QStringList{"--settle", "-1", "on"} << QByteArray("--settle takes whole seconds");
    QTest::newRow("no time-out") << port + QStringList{"--timeout", "0", "on"}
                                 << QByteArray("--timeout takes milliseconds");
    QTest::newRow("unknown option")
        << port + QStringList{"--fast", "on"} << QByteArray("Unknown option 'fast'");
}

void tst_Ctl::badArgumentsAreRefusedBeforeAnythingIsSent() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    const Run run = RunAgainstPanel(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains(message), run.errors);
    QCOMPARE(run.wire, QByteArray());
    QCOMPARE(run.output, QByteArray());
}

// The simulator as a person runs it beside the program: its port is announced, kelvane-ctl
// lists it and drives it with the default wait for the panel to settle.
void tst_Ctl::jsonReportOfTheSimulatedPanel() {
    const testing::PrivateRuntimeDirectory runtime;
    testing::SimulatorProcess simulator;
    QVERIFY(!simulator.portPath().isEmpty());
    QProcess ctl;
    ctl.start(QStringLiteral(KELVANE_CTL), {"--port", simulator.portPath(), "ports", "on",
                                            "brightness", "120", "status", "--json"});
    QVERIFY(ctl.waitForFinished(RunTimeoutMs));
    QCOMPARE(ctl.exitCode(), 0);

    QJsonParseError error;
    const QJsonObject report =
        QJsonDocument::fromJson(ctl.readAllStandardOutput(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(report["port"].toString(), simulator.portPath());
    const QJsonObject panel = report["panel"].toObject();
    QCOMPARE(panel["id"].toString(), QStringLiteral("01"));
    QCOMPARE(panel["version"].toString(), QStringLiteral("123"));
    QCOMPARE(panel["brightness"].toInt(), 120);
    QCOMPARE(panel["frequency"].toObject()["code"].toInt(), 3);
    QCOMPARE(panel["frequency"].toObject()["text"].toString(), QStringLiteral("1.95 kHz"));
    QCOMPARE(panel["light"].toString(), QStringLiteral("on"));
    const QJsonArray exchanges = report["exchanges"].toArray();
    QCOMPARE(exchanges.size(), 3);
    QCOMPARE(exchanges[1].toObject()["sent"].toArray(), QJsonArray{">B120<"});
    QCOMPARE(exchanges[1].toObject()["answers"].toArray(), QJsonArray{"*B01120"});
    const QJsonArray ports = report["ports"].toArray();
    QVERIFY(!ports.isEmpty());
    const QJsonObject simulated = ports.last().toObject();
    QCOMPARE(simulated["device"].toString(), simulator.portPath());
    QVERIFY(simulated["simulated"].toBool());
}

QTEST_GUILESS_MAIN(tst_Ctl)
#include "tst_ctl.moc"
