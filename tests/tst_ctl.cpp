// kelvane-ctl run as a person or a script runs it, against a panel on a pseudo-terminal, on its
// port or through kelvane-alpaca holding it: the frames on the wire, what it prints, and the
// exit status of every way a run can end.
#include "alpaca_process.h"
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

// Upper limit for one run, in milliseconds. It has to stay above the longest wait a test asks of
// kelvane-ctl, 10000 in deviceGoingAwayMidCommand, or the harness would give up first.
constexpr int RunTimeoutMs = 20000;

// How the panel on the far end behaves.
enum class Panel {
    Answers,
    // Frames are still read and recorded in Run::wire, but their answers are dropped.
    Silent,
    // Answers while no more than the 24 bytes of OpeningQueries have come in. The first byte
    // beyond them ends the answers for the rest of the run.
    SilentAfterTheOpeningQueries,
    // Goes by the first bytes read, without checking that they make up a whole frame.
    GoesAwayAfterTheFirstFrame,
    GoesAwayAfterTheOpeningQueries
};

// How kelvane-ctl reaches the panel: its port (PORT in the arguments), or a kelvane-alpaca
// started on it beforehand (SERVER).
enum class Route { Port, Server };

// Four frames of six bytes. The tests compare the text with the wire, and RunAgainstPanel uses its
// size, 24, as the mark after which a panel falls silent or goes away. The status command sends
// these same frames, so a status through the server puts them on the wire twice, 48 bytes in all.
const QByteArray OpeningQueries = ">SOOO<>JOOO<>VOOO<>QOOO<";

// What one run left behind. The exit code of -1 stands for a run that didn't end in time or whose
// server didn't start; no test expects it, so such a run fails at the exit code check.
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
                    const QByteArray& noise = {}, const QByteArray& waitingOnTheLine = {},
                    Route route = Route::Port) {
    // Held by pointer so that the loop below can destroy the pair in the middle of a run, which is
    // how the device goes away. From then on a null pty means the device is gone.
    auto pty = std::make_unique<testing::PtyPair>();
    // Bytes the panel sent before the run began, still unread in the line.
    pty->send(waitingOnTheLine);
    // One panel serves the whole run, so a value set by one command is there for a later query:
    // brightness 120 followed by status reports 120.
    sim::SimulatedPanel panel;
    std::optional<testing::AlpacaProcess> server;
    // The server has to be running before kelvane-ctl starts, and its address is needed to fill in
    // SERVER below.
    if (route == Route::Server) {
        server.emplace(pty->portPath());
        if (!server->Start())
            return {};
    }
    // Declared after the pty and the server, so it is destroyed before them: a kelvane-ctl still
    // running at the deadline is killed while its line and server still exist.
    QProcess ctl;
    QStringList withPort = arguments;
    // The match is case-sensitive, so the option "--port" and a path such as
    // /dev/kelvane-no-such-port stay as they are. Without a server, SERVER is left in place too,
    // so the route passed here must match the one given to Quick.
    for (QString& argument : withPort) {
        argument.replace(QStringLiteral("PORT"), pty->portPath());
        if (server)
            argument.replace(QStringLiteral("SERVER"), server->url());
    }
    ctl.start(QStringLiteral(KELVANE_CTL), withPort);
    Run run;
    QDeadlineTimer deadline(RunTimeoutMs);
    // The wait of 5 ms is also the pause between two looks at the line, so the panel answers
    // within a few milliseconds while kelvane-ctl runs.
    while (!ctl.waitForFinished(5) && !deadline.hasExpired()) {
        // With the device gone there is nothing left to play; the loop only waits for kelvane-ctl
        // to notice and end.
        if (!pty)
            continue;
        const QByteArray received = pty->takeReceived();
        // Added before the behaviour is decided, because the size checks below must count the
        // bytes just read. With 24 bytes recorded the panel still answers; when the next frame
        // arrives the size passes 24 and the change takes effect on that frame.
        run.wire += received;
        const QList<QByteArray> answers = panel.Receive(received);
        const bool goesAway = behaviour == Panel::GoesAwayAfterTheFirstFrame ||
                              (behaviour == Panel::GoesAwayAfterTheOpeningQueries &&
                               run.wire.size() > OpeningQueries.size());
        // An empty read is only an idle turn of the loop and must not count as a frame; without
        // this check GoesAwayAfterTheFirstFrame would close the line before anything was sent. The
        // frame that triggers the departure gets no answer.
        if (!received.isEmpty() && goesAway) {
            pty.reset();
            continue;
        }
        if (behaviour == Panel::Silent || (behaviour == Panel::SilentAfterTheOpeningQueries &&
                                           run.wire.size() > OpeningQueries.size()))
            continue;
        // Noise is cut up just like the answer before it, and empty noise sends nothing. With a
        // piece of 2, the eight bytes of "*B01120~" go out as "*B", "01", "12" and "0~"; with 64
        // they go out in one write.
        for (const QByteArray& answer : answers)
            for (const QByteArray& bytes : {answer, noise})
                for (qsizetype at = 0; at < bytes.size(); at += piece)
                    pty->send(bytes.mid(at, piece));
    }
    // Picks up frames written between the last look at the line and the end of the run, so that a
    // test for frames that must not be sent sees those as well.
    if (pty)
        run.wire += pty->takeReceived();
    // After the deadline the process may still be running and has no exit code yet, so -1 is
    // reported instead.
    run.exitCode = ctl.state() == QProcess::NotRunning ? ctl.exitCode() : -1;
    run.output = ctl.readAllStandardOutput();
    run.errors = ctl.readAllStandardError();
    return run;
}

// One run of kelvane-ctl with nothing played on a line: against the simulator or a server.
Run RunCtl(const QStringList& arguments) {
    QProcess ctl;
    ctl.start(QStringLiteral(KELVANE_CTL), arguments);
    Run run;
    // A run that doesn't end in time is returned with the exit code -1 and no output; the process
    // is killed when ctl is destroyed.
    if (!ctl.waitForFinished(RunTimeoutMs))
        return run;
    run.exitCode = ctl.exitCode();
    run.output = ctl.readAllStandardOutput();
    run.errors = ctl.readAllStandardError();
    return run;
}

// The JSON report that a run printed; empty when it printed none.
QJsonObject JsonReport(const Run& run) {
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(run.output, &error).object();
    // Text before or after the JSON is a parse error too, so a report is accepted only if it is
    // all that was printed. Looking up a key in the empty object gives an undefined value, which
    // makes a test fail at its comparison instead of crashing.
    return error.error == QJsonParseError::NoError ? report : QJsonObject();
}

// Puts the options for the route ahead of the commands, with the placeholders that RunAgainstPanel
// fills in. A settle time of 0 spares each run on the port the default wait; it is left out for a
// server because kelvane-ctl refuses --settle there.
QStringList Quick(const QStringList& commands, Route route = Route::Port) {
    if (route == Route::Server)
        return QStringList{QStringLiteral("--server"), QStringLiteral("SERVER")} + commands;
    return QStringList{QStringLiteral("--port"), QStringLiteral("PORT"), QStringLiteral("--settle"),
                       QStringLiteral("0")} +
           commands;
}

} // namespace

// Lets a Route be stored in a test data column and read back with QFETCH. The macro has to stand
// at global scope, so it comes after the unnamed namespace, and before the first use of the type
// in addColumn.
Q_DECLARE_METATYPE(Route)

class tst_Ctl : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test
    // itself: it fills the table of rows for the slot named without that ending, which then runs
    // once per row.
    void commandsPutTheirFramesOnTheWire_data();
    void commandsPutTheirFramesOnTheWire();
    void answersInPiecesWithNoiseBetween_data();
    void answersInPiecesWithNoiseBetween();
    void unansweredCommandTimesOut_data();
    void unansweredCommandTimesOut();
    void deviceGoingAwayMidCommand();
    void portThatWillNotOpen();
    void lateAnswerToAnEarlierTryIsNotTaken();
    void reportThatCannotBeWrittenFails();
    void badArgumentsAreRefusedBeforeAnythingIsSent_data();
    void badArgumentsAreRefusedBeforeAnythingIsSent();
    void jsonReportOfTheSimulatedPanel();
    void unansweredThroughTheServer_data();
    void unansweredThroughTheServer();
    void silentPanelThroughTheServer();
    void deviceGoingAwayThroughTheServer();
    void serverThatCannotBeReached();
    void serverThatCannotConnectThePanel();
    void serversAreListedAndReportedAsJson();
};

void tst_Ctl::commandsPutTheirFramesOnTheWire_data() {
    QTest::addColumn<Route>("route");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("output");
    // The same commands on the port and through the server, with the same output; the server
    // connects its panel first, with the opening queries.
    const auto both = [](const char* name, const QStringList& commands, const QByteArray& wire,
                         const QByteArray& output) {
        QTest::newRow(name) << Route::Port << commands << wire << output;
        QTest::addRow("%s, through the server", name)
            << Route::Server << commands << OpeningQueries + wire << output;
    };
    both("on", {"on"}, ">LOOO<", "ID: 01\nLight: on\n");
    both("off", {"off"}, ">DOOO<", "ID: 01\nLight: off\n");
    // The value is padded to three digits on the wire, 7 becoming 007, but printed without the
    // padding.
    both("brightness 7", {"brightness", "7"}, ">B007<", "ID: 01\nBrightness: 7\n");
    both("frequency by code", {"frequency", "1"}, ">FOO1<", "ID: 01\nFrequency: 62.5kHz (1)\n");
    // Text is matched without regard to case or to the space: "977hz" finds "977 Hz", is sent as
    // its code 4, and is printed in the listed spelling.
    both("frequency by text", {"frequency", "977hz"}, ">FOO4<", "ID: 01\nFrequency: 977 Hz (4)\n");
    // 128 and code 3 are what the simulated panel starts with. No Light line is printed, since
    // status alone doesn't tell whether the light is on.
    both("status", {"status"}, ">SOOO<>JOOO<>VOOO<>QOOO<",
         "ID: 01\nVersion: 123\nBrightness: 128\nFrequency: 1.95 kHz (3)\n");
    // The whole run gives one report with the last known value of each item: the light was turned
    // on and then off, so only "off" appears, while the frames keep the order of the commands.
    both("in the order given", {"on", "brightness", "120", "status", "off"},
         ">LOOO<>B120<>SOOO<>JOOO<>VOOO<>QOOO<>DOOO<",
         "ID: 01\nVersion: 123\nBrightness: 120\nFrequency: 1.95 kHz (3)\nLight: off\n");
}

void tst_Ctl::commandsPutTheirFramesOnTheWire() {
    QFETCH(Route, route);
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, output);
    const Run run = RunAgainstPanel(Quick(commands, route), Panel::Answers, 64, {}, {}, route);
    // Compared first, so that when a run fails the test log shows what kelvane-ctl said and not
    // just a wrong exit code.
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
    // The noise also lands between the answers to the four status queries. The expected output is
    // the one a run without noise would give, so neither the junk nor the stray answer may change
    // a value.
    const Run run = RunAgainstPanel(Quick({"status", "on"}), Panel::Answers, piece, noise);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QByteArray("ID: 01\nVersion: 123\nBrightness: 128\n"
                                    "Frequency: 1.95 kHz (3)\nLight: on\n"));
}

void tst_Ctl::unansweredCommandTimesOut_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("message");
    // The second command shows that a run stops at the first one unanswered: no >DOOO< follows on
    // the wire. In the status row all four queries are there, because they are sent without
    // waiting for the answer to the first.
    QTest::newRow("on") << QStringList{"on", "off"} << QByteArray(">LOOO<")
                        << QByteArray("no answer to >LOOO< within 300 ms");
    // The first of the opening queries that went unanswered is named.
    QTest::newRow("status") << QStringList{"status", "off"} << OpeningQueries
                            << QByteArray("no answer to >SOOO< within 300 ms");
}

void tst_Ctl::unansweredCommandTimesOut() {
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, message);
    const Run run =
        RunAgainstPanel(Quick(QStringList{"--timeout", "300"} + commands), Panel::Silent);
    QCOMPARE(run.exitCode, 4);
    QCOMPARE(run.wire, wire);
    QVERIFY2(run.errors.contains(message), run.errors);
    QVERIFY2(run.errors.contains("/dev/pts/"), run.errors);
    // A run that fails prints no partial report, so a script reading the output gets nothing to
    // mistake for a result.
    QCOMPARE(run.output, QByteArray());
}

// The time-out of 10 seconds is long on purpose: the run has to end with 5 because the line
// closed, not with 4 because an answer was late.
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
    // The waiting bytes are a well-formed answer to a brightness command, ID 01 and value 010. If
    // this run took them for its own, it would print 10 instead of 20.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.wire, QByteArray(">B020<"));
    QCOMPARE(run.output, QByteArray("ID: 01\nBrightness: 20\n"));
}

void tst_Ctl::reportThatCannotBeWrittenFails() {
    testing::PtyPair pty;
    QProcess ctl;
    // On Linux every write to /dev/full fails as if the disk were full. The help text needs no
    // panel, so nothing is played on the line for this run.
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
        // The panel is played by hand here because RunAgainstPanel reads standard output itself
        // and has no way to send it elsewhere.
        while (!withPanel.waitForFinished(5) && !deadline.hasExpired())
            for (const QByteArray& answer : panel.Receive(pty.takeReceived()))
                pty.send(answer);
        ran.exitCode = withPanel.exitCode();
        ran.errors = withPanel.readAllStandardError();
        return ran;
    }();
    // The exit status is 1 even though the panel answered the command: a script must not take a
    // lost report for success.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains("couldn't write the report"), run.errors);
}

void tst_Ctl::badArgumentsAreRefusedBeforeAnythingIsSent_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    // PORT becomes a working line with a panel that answers, so a bad argument let through by
    // mistake would show up as bytes on the wire.
    const QStringList port{"--port", "PORT"};
    // The valid "on" ahead of the bad value checks that all the commands are read before the first
    // frame goes out; otherwise >LOOO< would be on the wire. The rows for a missing value and an
    // unknown command do the same.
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
    const QStringList server{"--server", "http://127.0.0.1:11111"};
    QTest::newRow("port and server")
        << port + server + QStringList{"on"} << QByteArray("give --port or --server, not both");
    QTest::newRow("settle for a server")
        << server + QStringList{"--settle", "0", "on"} << QByteArray("--settle is for --port");
    QTest::newRow("server with a path")
        << QStringList{"--server", "http://127.0.0.1:11111/api", "on"}
        << QByteArray("--server takes an address such as http://127.0.0.1:11111");
    QTest::newRow("discovery port out of range")
        << QStringList{"--discovery-port", "0", "ports"}
        << QByteArray("--discovery-port takes a port from 1 to 65535");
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
    // Comes first so that it is in place when the simulator and kelvane-ctl start, and is removed
    // only after the simulator has ended.
    const testing::PrivateRuntimeDirectory runtime;
    testing::SimulatorProcess simulator;
    QVERIFY(!simulator.portPath().isEmpty());
    const Run run = RunCtl(
        {"--port", simulator.portPath(), "ports", "on", "brightness", "120", "status", "--json"});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject report = JsonReport(run);
    QCOMPARE(report["port"].toString(), simulator.portPath());
    const QJsonObject panel = report["panel"].toObject();
    QCOMPARE(panel["id"].toString(), QStringLiteral("01"));
    QCOMPARE(panel["version"].toString(), QStringLiteral("123"));
    QCOMPARE(panel["brightness"].toInt(), 120);
    QCOMPARE(panel["frequency"].toObject()["code"].toInt(), 3);
    QCOMPARE(panel["frequency"].toObject()["text"].toString(), QStringLiteral("1.95 kHz"));
    QCOMPARE(panel["light"].toString(), QStringLiteral("on"));
    const QJsonArray exchanges = report["exchanges"].toArray();
    // One exchange for each command that talks to the panel: on, brightness and status. "ports"
    // adds none, which makes brightness the exchange at index 1.
    QCOMPARE(exchanges.size(), 3);
    QCOMPARE(exchanges[1].toObject()["sent"].toArray(), QJsonArray{">B120<"});
    // The answer is reported without its closing "~", while the frame sent keeps both of its
    // brackets.
    QCOMPARE(exchanges[1].toObject()["answers"].toArray(), QJsonArray{"*B01120"});
    const QJsonArray ports = report["ports"].toArray();
    QVERIFY(!ports.isEmpty());
    // The machine may have ports of its own; the simulated one is expected after them, at the end
    // of the list.
    const QJsonObject simulated = ports.last().toObject();
    QCOMPARE(simulated["device"].toString(), simulator.portPath());
    QVERIFY(simulated["simulated"].toBool());
}

void tst_Ctl::unansweredThroughTheServer_data() {
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<QByteArray>("message");
    // Its own time-out ends the wait first; or the server's, which is 2000 ms.
    QTest::newRow("ctl's time-out") << "300" << QByteArray("no answer to >LOOO< within 300 ms");
    QTest::newRow("the server's time-out")
        << "5000" << QByteArray("no answer to >LOOO< within 2000 ms");
}

// A panel that falls silent once connected: the command gets no answer in time.
void tst_Ctl::unansweredThroughTheServer() {
    QFETCH(QString, timeout);
    QFETCH(QByteArray, message);
    const Run run = RunAgainstPanel(Quick({"--timeout", timeout, "on", "off"}, Route::Server),
                                    Panel::SilentAfterTheOpeningQueries, 64, {}, {}, Route::Server);
    QCOMPARE(run.exitCode, 4);
    // The opening queries were answered, so the server connected; >LOOO< is the first frame past
    // that mark and gets no answer. "off" must not follow it, whichever time-out ended the wait.
    QCOMPARE(run.wire, OpeningQueries + ">LOOO<");
    QVERIFY2(run.errors.contains(message), run.errors);
    QVERIFY2(run.errors.startsWith("kelvane-ctl: http://127.0.0.1:"), run.errors);
    QCOMPARE(run.output, QByteArray());
}

// A panel that answers nothing is not connected: the server says which query went unanswered,
// and nothing more is sent.
void tst_Ctl::silentPanelThroughTheServer() {
    const Run run =
        RunAgainstPanel(Quick({"on"}, Route::Server), Panel::Silent, 64, {}, {}, Route::Server);
    // The exit status is 3, as for a port that won't open, and not 4: the panel was never
    // connected, so the command itself was not tried. The message names >JOOO<, the second opening
    // query, whereas a silent panel on the port is reported with the first, >SOOO<.
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.wire, OpeningQueries);
    QVERIFY2(run.errors.contains("the server couldn't connect the panel: the panel does not "
                                 "answer: no answer to >JOOO< within 2000 ms"),
             run.errors);
}

void tst_Ctl::deviceGoingAwayThroughTheServer() {
    // The 24 bytes of the opening queries are answered, so the server connects its panel. The
    // first frame of status then takes the wire past 24 bytes and the line closes, which must give
    // the same exit status as on the port.
    const Run run =
        RunAgainstPanel(Quick({"status"}, Route::Server), Panel::GoesAwayAfterTheOpeningQueries, 64,
                        {}, {}, Route::Server);
    QCOMPARE(run.exitCode, 5);
    QVERIFY2(run.errors.startsWith("kelvane-ctl: http://127.0.0.1:"), run.errors);
}

void tst_Ctl::serverThatCannotBeReached() {
    // A port that nothing listens on: the server's, before it starts.
    const testing::AlpacaProcess server(QStringLiteral("/dev/null"));
    // The address goes in directly instead of through SERVER, since the route is left at Port and
    // RunAgainstPanel starts no server of its own.
    const Run run = RunAgainstPanel({"--server", server.url(), "on"});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.errors.startsWith(QStringLiteral("kelvane-ctl: %1: couldn't reach the server: ")
                                       .arg(server.url())
                                       .toUtf8()),
             run.errors);
    QCOMPARE(run.output, QByteArray());
}

void tst_Ctl::serverThatCannotConnectThePanel() {
    testing::AlpacaProcess server(QStringLiteral("/dev/kelvane-no-such-port"));
    // The server comes up even though its port can't be opened; the failure shows only when
    // kelvane-ctl asks it to connect the panel.
    QVERIFY(server.Start());
    const Run run = RunAgainstPanel({"--server", server.url(), "on"});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.errors.contains("the server couldn't connect the panel: "), run.errors);
    // The same code as in portThatWillNotOpen, so the cause found by the server reaches the person
    // running kelvane-ctl.
    QVERIFY2(run.errors.contains("code 1"), run.errors);
}

// The server as a person runs it beside the simulator: "ports" lists it after the ports, and a
// run through it reports where its panel is.
void tst_Ctl::serversAreListedAndReportedAsJson() {
    const testing::PrivateRuntimeDirectory runtime;
    testing::SimulatorProcess simulator;
    // Needs the simulator's port path, so the simulator has to come first.
    testing::AlpacaProcess server(simulator.portPath());
    QVERIFY(server.Start());
    const QString discovery = QString::number(server.discoveryPort());

    const Run ports = RunCtl({"ports", "--discovery-port", discovery});
    QCOMPARE(ports.exitCode, 0);
    const QString listed = QString::fromUtf8(ports.output);
    // Only the end of the list is compared, because the ports of the machine running the test may
    // come before it.
    QVERIFY2(listed.endsWith(QStringLiteral("%1\tkelvane-alpaca at 127.0.0.1:%2 (panel on %3)"
                                            "\tserver\n")
                                 .arg(server.url())
                                 .arg(server.httpPort())
                                 .arg(simulator.portPath())),
             qPrintable(listed));
    // The tab matters: the server's line names the same path but follows it with a closing
    // bracket, so only the port's own line can match.
    QVERIFY2(listed.contains(simulator.portPath() + u'\t'), qPrintable(listed));

    const Run run = RunCtl({"--server", server.url(), "--discovery-port", discovery, "ports", "on",
                            "brightness", "120", "--json"});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject report = JsonReport(run);
    QCOMPARE(report["server"].toString(), server.url());
    // kelvane-ctl was given just the server's address, so the path of the panel's port has to come
    // from the server.
    QCOMPARE(report["port"].toString(), simulator.portPath());
    QCOMPARE(report["panel"].toObject()["brightness"].toInt(), 120);
    QCOMPARE(report["panel"].toObject()["light"].toString(), QStringLiteral("on"));
    QCOMPARE(report["exchanges"].toArray()[1].toObject()["answers"].toArray(),
             QJsonArray{"*B01120"});
    const QJsonArray servers = report["servers"].toArray();
    QCOMPARE(servers.size(), 1);
    QCOMPARE(servers[0].toObject()["url"].toString(), server.url());
    QCOMPARE(servers[0].toObject()["port"].toString(), simulator.portPath());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Ctl)
#include "tst_ctl.moc"
