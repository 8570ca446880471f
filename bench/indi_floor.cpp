// kelvane-bench-indi-floor: the floor of the benchmark's INDI group with no panel behind it. It
// shows the level a client sets Ok with the value sent, at once. What indiserver and libindi
// cost a set is what this device costs.
#include "indi_floor_device.h"

#include <memory>

namespace bench_floor {
namespace {

class BareFloor : public FloorDevice {
protected:
    const char* getDefaultName() override { return "Bench Floor"; }
    void TakeLevel(int) override { ShowIntensity(IPS_OK); }
};

} // namespace

FloorDevice& Device() {
    static const auto device = std::make_unique<BareFloor>();
    return *device;
}

} // namespace bench_floor
