// The groups of figures that the benchmark prints, each measured on windows of its own.
#pragma once

#include <QString>

namespace bench {

// startup_ms and rss_kib_started for the program at `program`, beside the same for a bare Qt
// window showing a line of text (`floor`) and for the real window without the server client
// (`withoutServers`), and the ratios.
void ReportStartup(const QString& program, const QString& floor, const QString& withoutServers);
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
// kelvane-alpaca (`server`) on the simulator beside a floor server: keep-alive GET latency and
// requests a second of both, and the time from CalibratorOn to Ready over the simulator's own
// answer time.
void ReportAlpaca(const QString& server, const QString& simulator);
// indi_kelvane (`driver`) under `indiserver` beside two floor devices, all on one server:
// `floor` with no panel behind it and `panelFloor` on a simulator of its own. The time of an
// intensity set through each, and the simulator's own answer to it; beside them the same set
// by a second driver in Network mode through `alpaca`'s line port.
void ReportIndi(const QString& indiserver, const QString& driver, const QString& floor,
                const QString& panelFloor, const QString& simulator, const QString& alpaca);
// The floor of that group, run by it in a process of its own: the same HTTP library answering
// `body` to every request on 127.0.0.1 at `port`, until standard input ends.
void ServeFloor(quint16 port, const QByteArray& body);

} // namespace bench
