// The panel simulator run as a child process, the way a person runs it beside the program.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <csignal>

namespace testing {

class SimulatorProcess {
public:
    // Starts the simulator with the given options and waits for the port path it prints. With
    // --verbose its log is kept for Wire(); otherwise it shows in the test's output.
    explicit SimulatorProcess(const QStringList& arguments = {});
    // Stops it, if it still runs.
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // The path of its port; empty when it did not start.
    QString portPath() const { return m_portPath; }
    QProcess& process() { return m_process; }

    // Sends the signal and waits for the end; true when it ended by itself with exit code 0.
    bool Stop(int signal = SIGTERM);
    // Waits until it ends on its own; true when it did, with exit code 0.
    bool WaitForNormalExit();
    // Every byte that the panel received so far, as its --verbose log escapes it.
    QString Wire();

private:
    QProcess m_process;
    QString m_portPath;
    QByteArray m_log;
};

} // namespace testing
