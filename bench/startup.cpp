// Start-up of the real program, measured from outside beside a floor: a bare Qt window showing
// a line of text.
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
constexpr int StartRounds = 7;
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

void ReportStartup(const QString& program, const QString& floor) {
    std::vector<double> shown, floorShown, resident, floorResident;
    // In turns, so that a change in the machine's load weighs on both alike.
    for (int round = 0; round < StartRounds; ++round) {
        const Start kelvane = StartOnce(program, "wdwMain");
        const Start bare = StartOnce(floor, "QLabel");
        if (kelvane.shownMs < 0 || bare.shownMs < 0 || kelvane.residentKiB < 0 ||
            bare.residentKiB < 0)
            throw std::runtime_error("a program did not show its window: " + program.toStdString() +
                                     ", " + floor.toStdString());
        shown.push_back(kelvane.shownMs);
        floorShown.push_back(bare.shownMs);
        resident.push_back(double(kelvane.residentKiB));
        floorResident.push_back(double(bare.residentKiB));
    }
    Report("startup_ms", Median(shown), "ms", 1);
    Report("floor_startup_ms", Median(floorShown), "ms", 1);
    Report("startup_ratio", Median(shown) / Median(floorShown), "x");
    Report("rss_kib_started", Median(resident), "KiB", 0);
    Report("floor_rss_kib", Median(floorResident), "KiB", 0);
    Report("rss_ratio", Median(resident) / Median(floorResident), "x");
}

} // namespace bench
