// The groups of figures that the benchmark prints, each measured on windows of its own.
#pragma once

#include <QString>

namespace bench {

// startup_ms, for the program at `program`.
void ReportStartup(const QString& program);
// response_us_at_10k, response_us_at_200k and their ratio; rss_kib_idle, rss_kib_after_200k
// and the bytes per logged response.
void ReportResponseCostAndMemory();
// tail_chunk_us_at_64KiB, tail_chunk_us_at_16MiB and their ratio.
void ReportTailCost();
// send_us_at_10k, send_us_at_200k and their ratio.
void ReportSendCost();
// responses_per_second, wire_multiple, and repaint_us.
void ReportThroughput();
// pty_flood_seconds, pty_raw_seconds, their ratio, and the flood in responses per second.
void ReportPtyFlood();

} // namespace bench
