// kelvane-panel-sim: a simulated panel on a pseudo-terminal, so that Kelvane can be tried
// and tested without hardware. --help lists its options.
#include "simulator/options.h"
#include "simulator/panel_simulator.h"
#include "simulator/signal_quit.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvane-panel-sim"));
    const std::optional<sim::Options> options = sim::ParseOptions(QCoreApplication::arguments());
    if (!options)
        return 2;
    try {
        const sim::QuitOnSignals quitOnSignals;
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
