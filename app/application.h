// The application object: the root of the running program, with its version data.
#pragma once

#include <QApplication>

class App : public QApplication {
    Q_OBJECT

public:
    // Takes no arguments: the program reads nothing from its command line.
    App();

    // Stores the version data as the application's properties and its Qt name and version.
    void StoreVersionData();
};

namespace app {

// The notice line with the year and the maker.
QString Notice();

// Stores the version data and assembles the program (Program); then runs the event loop and
// returns its exit code. The program goes before the toolkit does.
int Run(App& application);

} // namespace app
