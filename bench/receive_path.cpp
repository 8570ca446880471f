// Figures of the receive path: the cost of one response as the received pane grows, the cost
// of a chunk without "~" as the unfinished tail grows, memory per logged response, and
// sustained throughput.
#include "bench_window.h"
#include "figures.h"
#include "measure.h"
#include "panel/response_framer.h"
#include "traffic.h"

#include <QByteArrayList>
#include <QStringList>

namespace bench {
namespace {

constexpr double WireResponsesPerSecond = 120; // 9600 baud, eight-byte responses

// Mean cost of one response handed to the receive path in a chunk of its own.
double ResponseBatch(wdwMain& window) {
    QByteArrayList chunks;
    for (int i = 0; i < EventsPerRound; ++i)
        chunks.append((MixedResponse(i) + u'~').toLatin1());
    return MeanMicrosecondsPerEvent(EventsPerRound,
                                    [&](int i) { window.Link().TakeReceived(chunks[i]); });
}

// 64 characters of a panel that has lost its delimiter.
QString TailChunk() {
    return QStringLiteral("*B01128 ").repeated(8);
}

QString GrownTail(qsizetype characters) {
    QString tail;
    const QString chunk = TailChunk();
    while (tail.size() < characters)
        (void)panel::CutResponses(tail, chunk);
    return tail;
}

// The cutting of one chunk, which is all that a chunk without "~" costs. Each batch starts
// from the tail's nominal size again, so that every batch measures a chunk at that size, and
// after the first round on memory that the tail has used before: touching fresh pages is the
// kernel's cost, the same per byte at any size of the tail.
double TailBatch(QString& tail, qsizetype characters) {
    constexpr int Chunks = 4000;
    const QString chunk = TailChunk();
    const double us =
        MeanMicroseconds(Chunks, [&](int) { (void)panel::CutResponses(tail, chunk); });
    tail.truncate(characters);
    return us;
}

} // namespace

void ReportResponseCostAndMemory() {
    constexpr int Few = 10'000;
    constexpr int Many = 200'000;
    auto crowded = OpenWindow();
    const long idleKiB = ResidentKiB();
    LogResponses(crowded->window(), Many);
    const long afterKiB = ResidentKiB();

    auto light = OpenWindow();
    LogResponses(light->window(), Few - HalfTheGrowth);
    const std::vector<double> us =
        InterleavedMedians(Rounds, {[&] { return ResponseBatch(light->window()); },
                                    [&] { return ResponseBatch(crowded->window()); }});
    Report("response_us_at_10k", us[0], "us");
    Report("response_us_at_200k", us[1], "us");
    Report("response_cost_ratio", us[1] / us[0], "x");
    Report("rss_kib_idle", static_cast<double>(idleKiB), "KiB", 0);
    Report("rss_kib_after_200k", static_cast<double>(afterKiB), "KiB", 0);
    Report("bytes_per_logged_response", (afterKiB - idleKiB) * 1024.0 / Many, "B", 0);
}

void ReportTailCost() {
    constexpr qsizetype Small = 64 * 1024;
    constexpr qsizetype Large = 16 * 1024 * 1024;
    // Grown as a faulty panel would grow them, chunk by chunk.
    QString shortTail = GrownTail(Small);
    QString longTail = GrownTail(Large);
    const std::vector<double> us =
        InterleavedMedians(Rounds, {[&] { return TailBatch(shortTail, Small); },
                                    [&] { return TailBatch(longTail, Large); }});
    Report("tail_chunk_us_at_64KiB", us[0], "us", 3);
    Report("tail_chunk_us_at_16MiB", us[1], "us", 3);
    Report("tail_cost_ratio", us[1] / us[0], "x");
}

void ReportThroughput() {
    constexpr int Responses = 100'000;
    constexpr int Segments = 10;
    // Chunks of 1 to 64 bytes: what a USB serial adapter hands over per read.
    QByteArrayList chunks;
    for (const QString& chunk : CutIntoChunks(MixedStream(Responses), 64))
        chunks.append(chunk.toLatin1());
    auto window = OpenWindow();
    // Sustained: the pane grows from empty to the whole run. The window paints between
    // segments, untimed, so that it stays in the state of a running program.
    double seconds = 0;
    for (int segment = 0; segment < Segments; ++segment) {
        const qsizetype from = chunks.size() * segment / Segments;
        const qsizetype to = chunks.size() * (segment + 1) / Segments;
        const double start = ThreadMicroseconds();
        for (qsizetype i = from; i < to; ++i)
            window->link().TakeReceived(chunks[i]);
        seconds += (ThreadMicroseconds() - start) / 1e6;
        Settle();
    }
    const double rate = Responses / seconds;
    Report("responses_per_second", rate, "1/s", 0);
    Report("wire_multiple", rate / WireResponsesPerSecond, "x", 1);

    // What painting adds once per pass of the event loop, however many responses came in it
    // (wall-clock time: the toolkit may paint on threads of its own).
    std::vector<double> repaints;
    for (int i = 0; i < 200; ++i) {
        window->link().TakeReceived((MixedResponse(i) + u'~').toLatin1());
        const auto start = Clock::now();
        Settle();
        repaints.push_back(MicrosecondsSince(start));
    }
    Report("repaint_us", Median(repaints), "us");
}

} // namespace bench
