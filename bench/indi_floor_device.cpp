/*
 * Implements a libindi device with one writable number, the intensity, and forwards libindi's
 * global entry points to the single Device(). A client's new value passes through ISNewNumber into
 * the property and on to TakeLevel, whose implementation reports back through ShowIntensity.
 */
#include "indi_floor_device.h"

#include <string>

namespace bench_floor {

bool FloorDevice::initProperties() {
    INDI::DefaultDevice::initProperties();
    m_intensity[0].fill("FLAT_LIGHT_INTENSITY_VALUE", "Value", "%.f", 0, 255, 1, 0);
    m_intensity.fill(getDeviceName(), "FLAT_LIGHT_INTENSITY", "Intensity", MAIN_CONTROL_TAB, IP_RW,
                     0, IPS_IDLE);
    return true;
}

void FloorDevice::ISGetProperties(const char* dev) {
    INDI::DefaultDevice::ISGetProperties(dev);
    // Defined without waiting for a connection, and again on each request, so a client that missed
    // the definition can ask for it anew.
    defineProperty(m_intensity);
}

bool FloorDevice::ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                              int n) {
    // The name is compared as text, after the null check that std::string needs.
    if (dev && getDeviceName() == std::string(dev) && m_intensity.isNameMatch(name)) {
        // libindi shows a level it refuses itself.
        if (m_intensity.update(values, names, n))
            TakeLevel(int(m_intensity[0].getValue()));
        // True even for a refused level: the vector was this device's, so the base class must not
        // see it.
        return true;
    }
    return INDI::DefaultDevice::ISNewNumber(dev, name, values, names, n);
}

void FloorDevice::ShowIntensity(IPState state, const char* message) {
    // The state goes in before apply(), which sends the property as it then stands, value
    // included.
    m_intensity.setState(state);
    if (message)
        m_intensity.apply("%s", message);
    else
        m_intensity.apply();
}

} // namespace bench_floor

// libindi's entry points, all to the one device.

void ISGetProperties(const char* dev) {
    bench_floor::Device().ISGetProperties(dev);
}

void ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) {
    bench_floor::Device().ISNewSwitch(dev, name, states, names, n);
}

void ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    bench_floor::Device().ISNewText(dev, name, texts, names, n);
}

void ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) {
    bench_floor::Device().ISNewNumber(dev, name, values, names, n);
}

void ISNewBLOB(const char* dev, const char* name, int sizes[], int blobsizes[], char* blobs[],
               char* formats[], char* names[], int n) {
    bench_floor::Device().ISNewBLOB(dev, name, sizes, blobsizes, blobs, formats, names, n);
}

void ISSnoopDevice(XMLEle* root) {
    bench_floor::Device().ISSnoopDevice(root);
}
