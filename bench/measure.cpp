/*
 * Turns raw clock readings into the benchmark's figures. Costs are differences of this thread's
 * processor clock, taken around a whole loop or around each call, and the interleaved runner
 * reduces repeated samples to medians. The per-call timing also subtracts a calibrated clock cost
 * and lets the event loop run between samples. Memory is parsed from the proc file system, and
 * results go to standard output.
 */
#include "measure.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace bench {

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double ThreadMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

namespace {

// What two readings of the processor clock with nothing between them show; the clock is a
// system call, so it is not negligible beside one call of the receive path.
double ClockReadingCost() {
    // Measured once, on the first call, and reused after that. The median keeps a few disturbed
    // pairs out of 1000 from shifting it.
    static const double cost = [] {
        std::vector<double> pairs;
        for (int i = 0; i < 1000; ++i) {
            const double start = ThreadMicroseconds();
            pairs.push_back(ThreadMicroseconds() - start);
        }
        return Median(pairs);
    }();
    return cost;
}

} // namespace

// Two readings span the whole loop, so their cost is spread over `count`, which must be above
// zero.
double MeanMicroseconds(int count, const std::function<void(int)>& step) {
    const double start = ThreadMicroseconds();
    for (int i = 0; i < count; ++i)
        step(i);
    return (ThreadMicroseconds() - start) / count;
}

std::vector<double> InterleavedMedians(int rounds,
                                       const std::vector<std::function<double()>>& batches) {
    std::vector<std::vector<double>> results(batches.size());
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < batches.size(); ++i)
            results[i].push_back(batches[i]());
    std::vector<double> medians;
    for (const std::vector<double>& result : results)
        medians.push_back(Median(result));
    return medians;
}

double MeanMicrosecondsPerEvent(int count, const std::function<void(int)>& step) {
    // Taken before the loop, so that the first call's calibration falls outside every timed step.
    const double clockCost = ClockReadingCost();
    double total = 0;
    for (int i = 0; i < count; ++i) {
        const double start = ThreadMicroseconds();
        step(i);
        total += ThreadMicroseconds() - start - clockCost;
        Settle();
    }
    return total / count;
}

// Takes a copy, so sorting leaves the caller's samples in order.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // With four values `middle` is 2, so indices 1 and 2 are averaged; with three it is 1, the
    // centre itself.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

long ResidentKiB(qint64 processId) {
    QFile status(processId ? QStringLiteral("/proc/%1/status").arg(processId)
                           : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void Report(const char* name, double value, const char* unit, int decimals) {
    std::printf("%s %.*f %s\n", name, decimals, value, unit);
    std::fflush(stdout);
}

void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace bench
