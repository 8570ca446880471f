// kelvane-bench-indi-floor: the floor of the benchmark's INDI group. The smallest libindi device
// that takes an intensity: a number vector of the light box's name that it shows Ok with the
// value sent, at once, with no panel behind it. What indiserver and libindi cost a set is what
// this device costs; what indi_kelvane adds over it is the driver's own work and its panel.
#include <libindi/defaultdevice.h>
#include <libindi/indipropertynumber.h>
#include <memory>

namespace {

class FloorDevice : public INDI::DefaultDevice {
public:
    bool initProperties() override {
        INDI::DefaultDevice::initProperties();
        m_intensity[0].fill("FLAT_LIGHT_INTENSITY_VALUE", "Value", "%.f", 0, 255, 1, 0);
        m_intensity.fill(getDeviceName(), "FLAT_LIGHT_INTENSITY", "Intensity", MAIN_CONTROL_TAB,
                         IP_RW, 0, IPS_IDLE);
        return true;
    }

    void ISGetProperties(const char* dev) override {
        INDI::DefaultDevice::ISGetProperties(dev);
        defineProperty(m_intensity);
    }

    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                     int n) override {
        if (dev && getDeviceName() == std::string(dev) && m_intensity.isNameMatch(name)) {
            m_intensity.update(values, names, n);
            m_intensity.setState(IPS_OK);
            m_intensity.apply();
            return true;
        }
        return INDI::DefaultDevice::ISNewNumber(dev, name, values, names, n);
    }

protected:
    const char* getDefaultName() override { return "Bench Floor"; }

private:
    INDI::PropertyNumber m_intensity{1};
};

FloorDevice& Device() {
    static const auto device = std::make_unique<FloorDevice>();
    return *device;
}

} // namespace

void ISGetProperties(const char* dev) {
    Device().ISGetProperties(dev);
}

void ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) {
    Device().ISNewSwitch(dev, name, states, names, n);
}

void ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    Device().ISNewText(dev, name, texts, names, n);
}

void ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) {
    Device().ISNewNumber(dev, name, values, names, n);
}

void ISNewBLOB(const char* dev, const char* name, int sizes[], int blobsizes[], char* blobs[],
               char* formats[], char* names[], int n) {
    Device().ISNewBLOB(dev, name, sizes, blobsizes, blobs, formats, names, n);
}

void ISSnoopDevice(XMLEle* root) {
    Device().ISSnoopDevice(root);
}
