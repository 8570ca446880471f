/*
 * Opens a main window for measuring and drives it through its link, either with generated
 * responses or with a device opened as a port.
 */
#include "bench_window.h"

#include "measure.h"
#include "platform/ticks.h"
#include "traffic.h"

#include <algorithm>
#include <cstdio>

namespace bench {

std::unique_ptr<testing::WindowSetUp> OpenWindow() {
    auto setUp =
        std::make_unique<testing::WindowSetUp>(QList<panel::PortInfo>(), [](const QString& text) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
        });
    Settle();
    return setUp;
}

void LogResponses(wdwMain& window, int count) {
    constexpr int PerChunk = 64;
    // A count of 150 goes out as chunks of 64, 64 and 22; done + i keeps the response index
    // running across them.
    for (int done = 0; done < count;) {
        const int inChunk = std::min(PerChunk, count - done);
        QString chunk;
        for (int i = 0; i < inChunk; ++i)
            chunk += MixedResponse(done + i) + u'~';
        window.Link().TakeReceived(chunk.toLatin1());
        done += inChunk;
        Settle();
    }
}

bool ConnectWindow(wdwMain& window, const QString& devicePath) {
    // The panel's two seconds to settle pass at once: ticks that step on every reading.
    qint64 now = 0;
    // The replacement source refers to a local variable, so the real one must be back before this
    // function returns.
    const platform::TickSource realTicks = platform::SetTickSource([&now] { return now++; });
    window.Link().Open({QStringLiteral("bench"), devicePath});
    platform::SetTickSource(realTicks);
    return window.Link().State().kind == panel::LinkState::Kind::Connected;
}

} // namespace bench
