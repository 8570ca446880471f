// Start-up of the real program, measured from outside.
#include "figures.h"
#include "measure.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

// The program prints nothing of its own. Qt's widget painting log, switched on through Qt's
// own logging rules, writes this line when the window's first picture is flushed to the
// screen: the moment the user sees the window.
bool ReportsWindowShown(const QByteArray& line) {
    return line.startsWith("qt.widgets.painting: Flushing") && line.contains("of wdwMain(");
}

constexpr int PatienceMs = 10000;
constexpr int Runs = 5;

// Milliseconds from starting the program (on the offscreen platform) to the first time its
// main window is put on the screen; negative when that does not happen within a few seconds.
double StartupMilliseconds(const QString& program) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("qt.widgets.painting=true"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setReadChannel(QProcess::StandardError);

    const auto start = Clock::now();
    process.start(program, {});
    double shownMs = -1;
    while (shownMs < 0 && process.waitForReadyRead(PatienceMs)) {
        while (shownMs < 0 && process.canReadLine())
            if (ReportsWindowShown(process.readLine()))
                shownMs = MicrosecondsSince(start) / 1000;
    }
    process.kill();
    process.waitForFinished();
    return shownMs;
}

} // namespace

void ReportStartup(const QString& program) {
    std::vector<double> runs;
    for (int run = 0; run < Runs; ++run) {
        const double ms = StartupMilliseconds(program);
        if (ms < 0)
            throw std::runtime_error("the program did not show its window: " +
                                     program.toStdString());
        runs.push_back(ms);
    }
    Report("startup_ms", Median(runs), "ms", 1);
}

} // namespace bench
