// Kelvane: test and control tool for a flat-field light panel on a serial port.
#include "app/application.h"

#include <QStringList>

// Qt's Windows entry point calls main through qMain(int, char**), so this signature is the one
// it links against. Qt is handed only the program's name (App); the program reads its one
// option itself.
int main(int argc, char** argv) {
    QStringList arguments;
    for (int at = 0; at < argc; ++at)
        arguments.append(QString::fromLocal8Bit(argv[at]));
    App application;
    return app::Run(application, arguments);
}
