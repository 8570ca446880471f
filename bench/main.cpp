// Kelvane benchmark: drives the real main window offscreen through its receive and send paths,
// starts the real program, and prints one figure a line as "NAME VALUE UNIT".
// Without arguments every group runs, each in a process of its own, so that what one group
// leaves in memory does not weigh on the next; with arguments, the named groups run here:
// startup response tail send throughput flood alpaca indi (where the INDI driver is built).
#include "figures.h"
#include "platform/locale.h"

#include <QApplication>
#include <QProcess>
#include <cstdio>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Runs the benchmark again for one group and passes its figures on; false if it failed.
bool RunInProcessOfItsOwn(const QString& group) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {group});
    return child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit &&
           child.exitCode() == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::UseUtf8CharacterSet();
    QApplication application(argc, argv);

    const std::vector<std::pair<QString, std::function<void()>>> groups = {
        {QStringLiteral("startup"),
         [] {
             bench::ReportStartup(QStringLiteral(KELVANE_PROGRAM),
                                  QStringLiteral(KELVANE_FLOOR_WINDOW),
                                  QStringLiteral(KELVANE_WINDOW_WITHOUT_SERVERS));
         }},
        {QStringLiteral("response"), bench::ReportResponseCostAndMemory},
        {QStringLiteral("tail"), bench::ReportTailCost},
        {QStringLiteral("send"), bench::ReportSendCost},
        {QStringLiteral("throughput"), bench::ReportThroughput},
        {QStringLiteral("flood"), bench::ReportPtyFlood},
        {QStringLiteral("alpaca"),
         [] {
             bench::ReportAlpaca(QStringLiteral(KELVANE_ALPACA), QStringLiteral(KELVANE_PANEL_SIM));
         }},
#ifdef KELVANE_INDI_DRIVER
        {QStringLiteral("indi"),
         [] {
             bench::ReportIndi(
                 QStringLiteral(KELVANE_INDISERVER), QStringLiteral(KELVANE_INDI_DRIVER),
                 QStringLiteral(KELVANE_INDI_FLOOR), QStringLiteral(KELVANE_INDI_PANEL_FLOOR),
                 QStringLiteral(KELVANE_PANEL_SIM), QStringLiteral(KELVANE_ALPACA));
         }},
#endif
    };
    const QStringList chosen = QCoreApplication::arguments().mid(1);
    // The alpaca group's floor server, started by that group.
    if (chosen.size() == 3 && chosen.front() == QStringLiteral("alpaca-floor")) {
        bench::ServeFloor(quint16(chosen[1].toUInt()), chosen[2].toUtf8());
        return 0;
    }
    if (chosen.isEmpty()) {
        for (const auto& group : groups)
            if (!RunInProcessOfItsOwn(group.first))
                return 1;
        return 0;
    }
    try {
        for (const auto& [name, report] : groups)
            if (chosen.contains(name))
                report();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "kelvane-bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
