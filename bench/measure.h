// Timing, memory and reporting helpers of the benchmark.
#pragma once

#include <QtGlobal>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Microseconds of wall-clock time since `start`.
double MicrosecondsSince(Clock::time_point start);

// Microseconds of processor time that this thread has used so far. Costs are measured in it:
// it counts the program's own work, not the time that other programs on a shared machine
// held the processor while the program waited.
double ThreadMicroseconds();

// Mean cost in microseconds (processor time) of one call of `step`, over `count` calls made
// back to back.
double MeanMicroseconds(int count, const std::function<void(int)>& step);

// The same, but each call is timed on its own and followed, untimed, by a pass of the event
// loop in which the window paints: each call meets the window as one event handler of the
// running program meets it, after the previous event's repaint. The cost of reading the
// clock is taken off.
double MeanMicrosecondsPerEvent(int count, const std::function<void(int)>& step);

// Costs that are compared between a light and a crowded window are sampled in rounds: in each
// round every window takes this many events in turn, so that the windows grow by
// Rounds * EventsPerRound lines over the whole measurement.
inline constexpr int Rounds = 31;
inline constexpr int EventsPerRound = 200;
// The light window is filled to its nominal size less half of that growth, so that its rounds
// are centred on that size; the crowded one starts at its size (the difference is lost in it).
inline constexpr int HalfTheGrowth = Rounds * EventsPerRound / 2;

// Runs the batches in turn, `rounds` times over, and returns the median of each batch's results.
// Taking turns spreads a change in the machine's load (other work on a shared machine) over
// every case alike, so the ratios between cases hold even when the figures themselves drift.
std::vector<double> InterleavedMedians(int rounds,
                                       const std::vector<std::function<double()>>& batches);

// The middle value (the mean of the two middle ones for an even count).
double Median(std::vector<double> values);

// Resident memory of this process in KiB, from /proc/self/status; of another process, by its
// id, from /proc/ID/status. -1 when it cannot be read.
long ResidentKiB(qint64 processId = 0);

// Prints one figure as "NAME VALUE UNIT" on its own line, at once.
void Report(const char* name, double value, const char* unit, int decimals = 2);

// Lets the window catch up: handles every pending event, painting included.
void Settle();

} // namespace bench
