// kelvane-panel-sim: a simulated panel on a pseudo-terminal, so that Kelvane can be tried
// and tested without hardware. --help lists its options.
#include "platform/locale.h"
#include "platform/stop_requests.h"
#include "simulator/options.h"
#include "simulator/panel_simulator.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

int main(int argc, char* argv[]) {
    platform::UseUtf8CharacterSet();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvane-panel-sim"));
    const std::optional<sim::Options> options = sim::ParseOptions(QCoreApplication::arguments());
    if (!options)
        return 2;
    try {
        // A stop by signal withdraws the announcement and closes the port, as a normal exit.
        const platform::StopRequests stopRequests;
        if (!stopRequests.Failure().isEmpty()) {
            std::fprintf(stderr, "kelvane-panel-sim: %s\n", qPrintable(stopRequests.Failure()));
            return 1;
        }
        QObject::connect(&stopRequests, &platform::StopRequests::Requested, &application,
                         &QCoreApplication::quit);
        sim::PanelSimulator simulator(*options);
        QObject::connect(&simulator, &sim::PanelSimulator::Unplugged, &application,
                         &QCoreApplication::quit);
        if (const QString error = simulator.Announce(); !error.isEmpty())
            std::fprintf(stderr, "kelvane-panel-sim: not announced: %s\n", qPrintable(error));
        // The path is the one line on standard output: scripts and tests wait for it.
        std::printf("%s\n", qPrintable(simulator.portPath()));
        std::fflush(stdout);
        return QCoreApplication::exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "kelvane-panel-sim: %s\n", failure.what());
        return 1;
    }
}
