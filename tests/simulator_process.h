// The panel simulator run as a child process, the way a person runs it beside the program.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <optional>

namespace testing {

// A runtime directory of the test's own for the announcements, set as XDG_RUNTIME_DIR for the
// test and its children while it lives, so that nothing reaches the user's real one.
class PrivateRuntimeDirectory {
public:
    PrivateRuntimeDirectory();
    ~PrivateRuntimeDirectory();
    PrivateRuntimeDirectory(const PrivateRuntimeDirectory&) = delete;
    PrivateRuntimeDirectory& operator=(const PrivateRuntimeDirectory&) = delete;

    QString path() const { return m_directory.path(); }

private:
    QTemporaryDir m_directory;
    std::optional<QByteArray> m_previous;
};

class SimulatorProcess {
public:
    // Starts the simulator with the given options and waits for the port path it prints.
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

private:
    QProcess m_process;
    QString m_portPath;
};

} // namespace testing
