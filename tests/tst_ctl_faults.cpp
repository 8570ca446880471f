// kelvane-ctl as a script runs it, on the port and through kelvane-alpaca, against the simulator
// playing a faulty panel: slow answers one after another, a stray byte before every answer, an
// answer cut off before its "~", and a port where nothing answers.
#include "alpaca_process.h"
#include "simulator_process.h"
#include "support/seams.h"

#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <optional>

namespace {

// Long enough for a slow panel's every answer, one after another, on a busy machine.
constexpr int RunTimeoutMs = 60000;
const QByteArray OpeningQueries = ">SOOO<>JOOO<>VOOO<>QOOO<";
const QString Slow = QStringLiteral("1200");

enum class Route { Port, Server };

struct Run {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// The simulator with the given faults, and the way to it that a run takes.
class Panel {
public:
    Panel(const QStringList& faults, Route route)
        : m_simulator(QStringList{QStringLiteral("--verbose")} + faults) {
        if (route == Route::Server) {
            m_server.emplace(m_simulator.portPath());
            m_started = m_server->Start();
        }
    }

    bool started() const { return !m_simulator.portPath().isEmpty() && m_started; }

    // An Alpaca client connects the server's panel and holds it, so that the port stays open
    // between runs; true once the panel is connected.
    bool HeldByAnImagingProgram() {
        const QJsonObject reply =
            testing::AlpacaPut(m_server->url(), QStringLiteral("connected"),
                               "Connected=true&ClientID=7&ClientTransactionID=1");
        return reply.value(QStringLiteral("ErrorNumber")) == 0;
    }
    QByteArray wire() { return m_simulator.Wire().toLatin1(); }

    Run Ctl(const QStringList& commands) {
        const QStringList way = m_server
                                    ? QStringList{QStringLiteral("--server"), m_server->url()}
                                    : QStringList{QStringLiteral("--port"), m_simulator.portPath(),
                                                  QStringLiteral("--settle"), QStringLiteral("0")};
        QProcess ctl;
        ctl.start(QStringLiteral(KELVANE_CTL), way + commands);
        Run run;
        if (!ctl.waitForFinished(RunTimeoutMs)) {
            ctl.kill();
            ctl.waitForFinished();
            return run;
        }
        run.exitCode = ctl.exitCode();
        run.output = ctl.readAllStandardOutput();
        run.errors = ctl.readAllStandardError();
        return run;
    }

private:
    testing::SimulatorProcess m_simulator;
    std::optional<testing::AlpacaProcess> m_server;
    bool m_started = true;
};

} // namespace

Q_DECLARE_METATYPE(Route)

class tst_CtlFaults : public QObject {
    Q_OBJECT

private slots:
    void slowPanel_data();
    void slowPanel();
    void strayByteBeforeEveryAnswer_data();
    void strayByteBeforeEveryAnswer();
    void commandAfterACutAnswerEndsRight();
    void silentPort_data();
    void silentPort();

private:
    const testing::PrivateRuntimeDirectory m_runtime;
};

void tst_CtlFaults::slowPanel_data() {
    QTest::addColumn<Route>("route");
    // The server connects its panel first, with the opening queries.
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("on the port") << Route::Port << QByteArray();
    QTest::newRow("through the server") << Route::Server << OpeningQueries;
}

void tst_CtlFaults::slowPanel() {
    QFETCH(Route, route);
    QFETCH(QByteArray, before);
    Panel panel({QStringLiteral("--answer-delay"), Slow}, route);
    QVERIFY(panel.started());

    const Run run = panel.Ctl({"status", "on", "brightness", "50"});
    QCOMPARE(run.errors, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QByteArray("ID: 01\nVersion: 123\nBrightness: 50\n"
                                    "Frequency: 1.95 kHz (3)\nLight: on\n"));
    // The simulator's log of what it read may come a moment after the run.
    QTRY_COMPARE(panel.wire(), before + OpeningQueries + ">LOOO<>B050<");
}

void tst_CtlFaults::strayByteBeforeEveryAnswer_data() {
    QTest::addColumn<QString>("stray");
    QTest::addColumn<Route>("route");
    for (const char* stray : {"00", "ff", "61", "23"})
        QTest::addRow("%s on the port", stray) << QString::fromLatin1(stray) << Route::Port;
    QTest::newRow("00 through the server") << QStringLiteral("00") << Route::Server;
}

void tst_CtlFaults::strayByteBeforeEveryAnswer() {
    QFETCH(QString, stray);
    QFETCH(Route, route);
    Panel panel({QStringLiteral("--stray-byte"), QStringLiteral("--stray-value"), stray}, route);
    QVERIFY(panel.started());

    const Run run =
        panel.Ctl({"status", "on", "brightness", "10", "brightness", "200", "brightness", "77"});
    QCOMPARE(run.errors, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QByteArray("ID: 01\nVersion: 123\nBrightness: 77\n"
                                    "Frequency: 1.95 kHz (3)\nLight: on\n"));
    QTRY_VERIFY2(panel.wire().endsWith(OpeningQueries + ">LOOO<>B010<>B200<>B077<"), panel.wire());
}

// Only a server whose panel an imaging program holds keeps the port between runs, and so a
// fragment that could spoil the next run's answer.
void tst_CtlFaults::commandAfterACutAnswerEndsRight() {
    // The fifth answer, the light's after the server's opening queries, comes as "*L01".
    Panel panel({QStringLiteral("--cut-answer"), QStringLiteral("5")}, Route::Server);
    QVERIFY(panel.started());
    QVERIFY(panel.HeldByAnImagingProgram());

    const Run cut = panel.Ctl({"on"});
    QCOMPARE(cut.exitCode, 4);
    QVERIFY2(cut.errors.contains("no answer to >LOOO<"), cut.errors);

    const Run next = panel.Ctl({"brightness", "60", "off"});
    QCOMPARE(next.errors, QByteArray());
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(next.output, QByteArray("ID: 01\nBrightness: 60\nLight: off\n"));
    QTRY_COMPARE(panel.wire(), OpeningQueries + ">LOOO<>B060<>DOOO<");
}

void tst_CtlFaults::silentPort_data() {
    QTest::addColumn<Route>("route");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("on the port") << Route::Port << 4 << QByteArray("no answer to >SOOO<");
    QTest::newRow("through the server")
        << Route::Server << 3 << QByteArray("the server couldn't connect the panel: ");
}

void tst_CtlFaults::silentPort() {
    QFETCH(Route, route);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, reason);
    Panel panel({QStringLiteral("--silent")}, route);
    QVERIFY(panel.started());

    const Run run = panel.Ctl({"status", "on"});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.errors.contains(reason), run.errors);
    QCOMPARE(run.output, QByteArray());
    // Nothing goes after the opening queries that got no answer.
    QTRY_VERIFY(!panel.wire().isEmpty());
    QVERIFY2(OpeningQueries.startsWith(panel.wire()) && !panel.wire().isEmpty(), panel.wire());
}

QTEST_GUILESS_MAIN(tst_CtlFaults)
#include "tst_ctl_faults.moc"
