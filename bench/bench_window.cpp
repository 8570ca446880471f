#include "bench_window.h"

#include "measure.h"
#include "traffic.h"

#include <algorithm>

namespace bench {

std::unique_ptr<wdwMain> OpenWindow() {
    auto window = std::make_unique<wdwMain>();
    Settle();
    return window;
}

void LogResponses(wdwMain& window, int count) {
    constexpr int PerChunk = 64;
    for (int done = 0; done < count;) {
        const int inChunk = std::min(PerChunk, count - done);
        QString chunk;
        for (int i = 0; i < inChunk; ++i)
            chunk += MixedResponse(done + i) + u'~';
        window.TakeReceivedChunk(chunk);
        done += inChunk;
        Settle();
    }
}

bool ConnectWindow(wdwMain& window, const QString& devicePath) {
    window.comPort1->SetSerialPort({QStringLiteral("bench"), devicePath});
    return window.comPort1->Open();
}

} // namespace bench
