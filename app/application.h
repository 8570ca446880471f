// The application object: the root of the running program, with its version data.
#pragma once

#include <QApplication>

class App : public QApplication {
    Q_OBJECT

public:
    // Takes no arguments: the program reads nothing from its command line.
    App();
    // The main window goes before the toolkit does.
    ~App() override;

    // Stores the version data as the application's properties and its Qt name and version.
    void StoreVersionData();
};

namespace app {

// The notice line with the year and the maker.
QString Notice();

// Builds the shell, the menu bar and the main window; then runs the event loop and returns
// its exit code.
int Run(App& application);

} // namespace app
