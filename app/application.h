// The application object: the root of the running program, with its version data.
#pragma once

#include <QApplication>

class App : public QApplication {
    Q_OBJECT

public:
    // Hands Qt none of the program's arguments: Qt's own options would change how it runs.
    App();

    // Stores the version data as the application's properties and its Qt name and version.
    void StoreVersionData();
};

namespace app {

// The notice line with the year and the maker.
QString Notice();

// The one option the window takes: --discovery-port N (or --discovery-port=N), the UDP port on
// which kelvane-alpaca servers on this machine are asked for; Alpaca's own when it is absent.
// Anything else on the command line is passed over, as before; a port that is no port is
// passed over with a warning.
quint16 DiscoveryPortOf(const QStringList& arguments, QString* warning);

// Stores the version data and assembles the program (Program); then runs the event loop and
// returns its exit code. The program goes before the toolkit does.
int Run(App& application, const QStringList& arguments);

} // namespace app
