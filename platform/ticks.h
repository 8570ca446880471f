// The tick counter (sixtieths of a second) and the loop yield, behind seams for tests.
#pragma once

#include <QtGlobal>
#include <functional>

namespace platform {

using TickSource = std::function<qint64()>;

// Sixtieths of a second on a monotonic clock.
qint64 Ticks();

// Replaces the tick counter; returns the one that was in place.
TickSource SetTickSource(TickSource source);

// Lets other threads of the machine run for a moment; dispatches no events.
void LoopYield();

// Busy-waits until the tick counter has advanced by 60 a second, yielding between readings
// and handling no event meanwhile. Zero or fewer seconds return after one reading.
void Wait(qint64 seconds);

} // namespace platform
