/*
 * Counts sixtieths of a second from one replaceable source, which Wait reads too.
 */
#include "platform/ticks.h"

#include <QThread>
#include <chrono>
#include <utility>

namespace platform {
namespace {

qint64 SteadyTicks() {
    using namespace std::chrono;
    const auto sinceEpoch = steady_clock::now().time_since_epoch();
    // Multiplying first keeps the fraction: 50,000 microseconds give 3 ticks, where dividing first
    // would give 0.
    return duration_cast<microseconds>(sinceEpoch).count() * 60 / 1'000'000;
}

TickSource& CurrentSource() {
    static TickSource source = SteadyTicks;
    return source;
}

} // namespace

qint64 Ticks() {
    return CurrentSource()();
}

TickSource SetTickSource(TickSource source) {
    return std::exchange(CurrentSource(), std::move(source));
}

void LoopYield() {
    QThread::yieldCurrentThread();
}

void Wait(qint64 seconds) {
    // A replaced source must advance, or the loop never ends.
    const qint64 target = Ticks() + 60 * seconds;
    while (Ticks() < target)
        LoopYield();
}

} // namespace platform
