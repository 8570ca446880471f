// The receive path against the machine itself: a real pseudo-terminal flooded with responses,
// read once by the program through its serial control and once by a plain read loop.
#include "bench_window.h"
#include "figures.h"
#include "measure.h"
#include "pseudo_terminal.h"
#include "traffic.h"

#include <QCoreApplication>
#include <QLabel>
#include <QWidget>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

constexpr qsizetype FloodBytes = 2 * 1024 * 1024;
constexpr int RawRuns = 3;

// The flood ends on a version report that nothing else in it gives, so the window shows
// when it has taken the last response.
const QByteArray FinalResponse = QByteArrayLiteral("*V99END~");
const QString FinalVersion = QStringLiteral("Version: END");

QByteArray Flood() {
    return MixedBytes(FloodBytes - FinalResponse.size()) + FinalResponse;
}

double ProgramSeconds(const QByteArray& flood) {
    constexpr double PatienceSeconds = 600;
    PtyPair line;
    auto window = OpenWindow();
    const auto& version = *window->window().findChild<QLabel*>(QStringLiteral("lbVersion"));
    if (!ConnectWindow(window->window(), line.portPath()))
        throw std::runtime_error("the pseudo-terminal would not open as a serial port");
    const auto start = Clock::now();
    const std::jthread panel([&] { line.send(flood); });
    while (version.text() != FinalVersion) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (MicrosecondsSince(start) > PatienceSeconds * 1e6)
            throw std::runtime_error("the window did not take in the whole flood");
    }
    return MicrosecondsSince(start) / 1e6;
}

double RawSeconds(const QByteArray& flood) {
    const PtyPair line;
    const auto start = Clock::now();
    const std::jthread panel([&] { line.send(flood); });
    line.readAtPortEnd(flood.size());
    return MicrosecondsSince(start) / 1e6;
}

} // namespace

void ReportPtyFlood() {
    const QByteArray flood = Flood();
    std::vector<double> raw;
    for (int run = 0; run < RawRuns; ++run)
        raw.push_back(RawSeconds(flood));
    const double program = ProgramSeconds(flood);
    for (int run = 0; run < RawRuns; ++run)
        raw.push_back(RawSeconds(flood));
    const double plain = Median(raw);
    Report("pty_flood_seconds", program, "s", 3);
    Report("pty_raw_seconds", plain, "s", 4);
    Report("pty_flood_ratio", program / plain, "x", 1);
    Report("pty_flood_responses_per_second", flood.count('~') / program, "1/s", 0);
}

} // namespace bench
