// The running program, assembled in this one place: the message boxes, the link to the panel,
// the menu bar with its Edit actions, the source of the port list, the kelvane-alpaca servers
// on this machine that the window attaches to, and the main window that is handed them all.
#pragma once

#include "panel/ports.h"
#include "remote/server_finder.h"
#include "window/failure_box.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

class wdwMain;

namespace remote {
class ServerPorts;
}

namespace app {

class Program {
public:
    // The program as it runs lists the machine's ports, the servers that answer Alpaca's
    // discovery and those at the addresses the user gave (kept in the user's settings, or in
    // `settingsFile`), and shows real message boxes; a test hands its own.
    explicit Program(panel::PortSource ports = panel::MachinePorts,
                     window::MessageBoxSink showBox = window::ShowModalBox,
                     quint16 discoveryPort = remote::AlpacaDiscoveryPort,
                     const QString& settingsFile = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The main window, shown, with the program's menu bar.
    wdwMain& Window() const { return *m_window; }

private:
    // File > Attach to a Server at an Address: asks for it, keeps it, and lists the server.
    void AskForAddress();
    QList<QUrl> RememberedAddresses() const;
    void Remember(const QUrl& server);

    window::MessageBoxes m_boxes;
    QString m_settingsFile;
    remote::ServerPorts* m_servers = nullptr;
    std::unique_ptr<wdwMain> m_window;
};

} // namespace app
