// The floors of the benchmark's INDI group: the smallest libindi device that takes an intensity,
// a number vector of the light box's name. Each floor program says what it does with a level a
// client set, and gives the one device that libindi's entry points hand everything to.
#pragma once

#include <libindi/defaultdevice.h>
#include <libindi/indipropertynumber.h>

namespace bench_floor {

class FloorDevice : public INDI::DefaultDevice {
public:
    bool initProperties() override;
    void ISGetProperties(const char* dev) override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                     int n) override;

protected:
    // A client set the level, taken into the property already; the floor shows it with
    // ShowIntensity(), at once or once its panel has answered.
    virtual void TakeLevel(int level) = 0;
    void ShowIntensity(IPState state, const char* message = nullptr);

private:
    INDI::PropertyNumber m_intensity{1};
};

// The program's one device, made by the floor's own source file.
FloorDevice& Device();

} // namespace bench_floor
