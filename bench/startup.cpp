// Start-up of the real program, measured from outside beside two floors: a bare Qt window
// showing a line of text, and the real window without the server client.
#include "figures.h"
#include "measure.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

constexpr int PatienceMs = 10000;
constexpr int StartRounds = 11;
// How long after its first picture a program's memory is read: past the window in which the
// program takes the answers of servers on this machine (3 s), so that what it keeps for
// looking counts.
constexpr int IdleAfterShownMs = 3500;

struct Start {
    double shownMs = -1;
    long residentKiB = -1;
};

// Neither program prints anything of its own. Qt's widget painting log, switched on through
// Qt's own logging rules, writes this line when a window's first picture is flushed to the
// screen: the moment the user sees it.
bool ReportsWindowShown(const QByteArray& line, const QByteArray& windowClass) {
    return line.startsWith("qt.widgets.painting: Flushing") &&
           line.contains(" of " + windowClass + '(');
}

// Starts the program on the offscreen platform: the milliseconds until the first picture of
// its window of that class, and its resident memory once it has been idle a while after.
Start StartOnce(const QString& program, const QByteArray& windowClass) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("qt.widgets.painting=true"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setReadChannel(QProcess::StandardError);

    Start start;
    const auto began = Clock::now();
    process.start(program, {});
    while (start.shownMs < 0 && process.waitForReadyRead(PatienceMs)) {
        while (start.shownMs < 0 && process.canReadLine())
            if (ReportsWindowShown(process.readLine(), windowClass))
                start.shownMs = MicrosecondsSince(began) / 1000;
    }
    if (start.shownMs >= 0) {
        // Its painting log is read meanwhile, so that the pipe never fills.
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < IdleAfterShownMs) {
            process.waitForReadyRead(50);
            process.readAll();
        }
        start.residentKiB = ResidentKiB(process.processId());
    }
    process.kill();
    process.waitForFinished();
    return start;
}

} // namespace

void ReportStartup(const QString& program, const QString& floor, const QString& withoutServers) {
    std::vector<double> shown, floorShown, withoutShown, resident, floorResident, withoutResident;
    const auto take = [](const QString& started, const QByteArray& windowClass,
                         std::vector<double>& times, std::vector<double>& memory) {
        const Start start = StartOnce(started, windowClass);
        if (start.shownMs < 0 || start.residentKiB < 0)
            throw std::runtime_error("a program did not show its window: " + started.toStdString());
        times.push_back(start.shownMs);
        memory.push_back(double(start.residentKiB));
    };
    // In turns, so that a change in the machine's load weighs on all alike.
    for (int round = 0; round < StartRounds; ++round) {
        take(program, "wdwMain", shown, resident);
        take(floor, "QLabel", floorShown, floorResident);
        take(withoutServers, "wdwMain", withoutShown, withoutResident);
    }
    Report("startup_ms", Median(shown), "ms", 1);
    Report("floor_startup_ms", Median(floorShown), "ms", 1);
    Report("startup_ratio", Median(shown) / Median(floorShown), "x");
    Report("rss_kib_started", Median(resident), "KiB", 0);
    Report("floor_rss_kib", Median(floorResident), "KiB", 0);
    Report("rss_ratio", Median(resident) / Median(floorResident), "x");
    // What looking for servers costs: kelvane over the same window without the server client.
    Report("without_servers_startup_ms", Median(withoutShown), "ms", 1);
    Report("without_servers_rss_kib", Median(withoutResident), "KiB", 0);
    Report("servers_startup_ratio", Median(shown) / Median(withoutShown), "x");
    Report("servers_rss_ratio", Median(resident) / Median(withoutResident), "x");
}

} // namespace bench
