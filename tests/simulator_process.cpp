/*
 * Runs the panel simulator as a child process and learns its port from the first line it prints.
 * The constructor does the launch and the wait, so an empty port path is the sign of failure. Stop
 * and the destructor end the child through the same wait, and Wire rebuilds the received bytes
 * from the log on standard error.
 */
#include "simulator_process.h"

#include <QDeadlineTimer>

namespace testing {
namespace {

constexpr int StartTimeoutMs = 10000;
constexpr int StopTimeoutMs = 10000;

} // namespace

SimulatorProcess::SimulatorProcess(const QStringList& arguments) {
    // Complaints of the simulator show in the test's output, unless its log is kept.
    if (!arguments.contains(QStringLiteral("--verbose")))
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(KELVANE_PANEL_SIM), arguments);
    if (!m_process.waitForStarted(StartTimeoutMs))
        return;
    const QDeadlineTimer deadline(StartTimeoutMs);
    // Waits for a whole line, since a path read in part would name another port; the wait also
    // ends if the child dies.
    while (!m_process.canReadLine() && !deadline.hasExpired() &&
           m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    if (m_process.canReadLine())
        m_portPath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

SimulatorProcess::~SimulatorProcess() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    if (!Stop()) {
        m_process.kill();
        m_process.waitForFinished(StopTimeoutMs);
    }
}

bool SimulatorProcess::Stop(int signal) {
    if (m_process.state() == QProcess::NotRunning)
        return false;
    ::kill(pid_t(m_process.processId()), signal);
    return WaitForNormalExit();
}

bool SimulatorProcess::WaitForNormalExit() {
    m_process.waitForFinished(StopTimeoutMs);
    // A child killed by the signal itself does not count; it must handle it and return 0.
    return m_process.state() == QProcess::NotRunning &&
           m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString SimulatorProcess::Wire() {
    // The log is gathered across calls and split anew each time, so a line cut short in one call
    // is whole in the next. "received >SOOO<" followed by "received >JOOO<" gives ">SOOO<>JOOO<".
    m_log += m_process.readAllStandardError();
    QString wire;
    for (const QByteArray& line : m_log.split('\n'))
        if (line.startsWith("received "))
            wire += QString::fromLatin1(line.mid(qsizetype(sizeof("received ")) - 1));
    return wire;
}

} // namespace testing
