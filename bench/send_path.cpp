// Figures of the send path: the cost of one command as the sent pane grows.
#include "bench_window.h"
#include "figures.h"
#include "measure.h"
#include "panel/frames.h"
#include "pseudo_terminal.h"

#include <QStringList>
#include <stdexcept>

namespace bench {
namespace {

// The frames a user sends most: brightness while dragging the slider, light on and off.
QString Frame(int i) {
    switch (i % 4) {
    case 0:
        return panel::LightOnFrame();
    case 1:
        return panel::LightOffFrame();
    default:
        return panel::BrightnessFrame(i % 256);
    }
}

void SendCommands(wdwMain& window, int count) {
    for (int i = 0; i < count; ++i) {
        window.Link().Send(Frame(i));
        if (i % 64 == 63)
            Settle(); // the port writes, the pane paints
    }
    Settle();
}

double SendBatch(wdwMain& window) {
    QStringList frames;
    for (int i = 0; i < EventsPerRound; ++i)
        frames.append(Frame(i));
    return MeanMicrosecondsPerEvent(EventsPerRound, [&](int i) { window.Link().Send(frames[i]); });
}

} // namespace

void ReportSendCost() {
    PtyPair lightLine;
    PtyPair crowdedLine;
    const FarEndDrain lightPanel(lightLine);
    const FarEndDrain crowdedPanel(crowdedLine);
    auto light = OpenWindow();
    auto crowded = OpenWindow();
    if (!ConnectWindow(light->window(), lightLine.portPath()) ||
        !ConnectWindow(crowded->window(), crowdedLine.portPath()))
        throw std::runtime_error("the pseudo-terminals would not open as serial ports");
    SendCommands(light->window(), 10'000 - HalfTheGrowth);
    SendCommands(crowded->window(), 200'000);
    const std::vector<double> us =
        InterleavedMedians(Rounds, {[&] { return SendBatch(light->window()); },
                                    [&] { return SendBatch(crowded->window()); }});
    Report("send_us_at_10k", us[0], "us");
    Report("send_us_at_200k", us[1], "us");
    Report("send_cost_ratio", us[1] / us[0], "x");
}

} // namespace bench
