// kelvane-alpaca run as a child process on ports of its own, the way a person runs it beside
// the window or kelvane-ctl; and the plain HTTP calls that another client makes of it.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing {

class AlpacaProcess {
public:
    // Serves the panel's port with --settle 0 and the further options, on a free HTTP port
    // and a free discovery port of this machine; starts nothing yet.
    explicit AlpacaProcess(const QString& panelPort, const QStringList& options = {});
    // Stops it, if it still runs.
    ~AlpacaProcess();
    AlpacaProcess(const AlpacaProcess&) = delete;
    AlpacaProcess& operator=(const AlpacaProcess&) = delete;

    // Starts it (again, on the same ports) and waits until it serves; false when it did not.
    bool Start();
    // Stops it with SIGTERM and waits for its end; true when it ended with status 0.
    bool Stop();

    quint16 httpPort() const { return m_httpPort; }
    quint16 discoveryPort() const { return m_discoveryPort; }
    // http://127.0.0.1:PORT
    QString url() const;
    // What it wrote on standard error so far.
    QString errors();

private:
    QString m_panelPort;
    QStringList m_options;
    quint16 m_httpPort = 0;
    quint16 m_discoveryPort = 0;
    QProcess m_process;
    QByteArray m_errors;
};

// A PUT of an Alpaca member of the server's CoverCalibrator, as a form; its JSON answer (empty
// when there was none).
QJsonObject AlpacaPut(const QString& server, const QString& member, const QByteArray& form);
// The server's state, as GET /kelvane/v1/state gives it (empty when there was none).
QJsonObject ServerState(const QString& server);
// A person frees the server's port for everyone; its answer names who lost it.
QJsonObject FreePort(const QString& server);

} // namespace testing
