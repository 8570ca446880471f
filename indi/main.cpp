// The entry points that libindi's driver main() calls, handed to the one device this driver
// runs.
#include "indi/kelvane_driver.h"

#include <memory>

namespace {

// The device is built when the first entry point asks for it, not during static initialisation, so
// its constructor does not depend on the order in which other globals are set up. Later calls get
// the same object.
indi_kelvane::KelvaneDriver& Driver() {
    static const auto driver = std::make_unique<indi_kelvane::KelvaneDriver>();
    return *driver;
}

} // namespace

void ISGetProperties(const char* dev) {
    Driver().ISGetProperties(dev);
}

// libindi's entry point returns nothing, so the bool with which the device answers is dropped
// here.
void ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) {
    Driver().ISNewSwitch(dev, name, states, names, n);
}

void ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    Driver().ISNewText(dev, name, texts, names, n);
}

void ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) {
    Driver().ISNewNumber(dev, name, values, names, n);
}

void ISNewBLOB(const char* dev, const char* name, int sizes[], int blobsizes[], char* blobs[],
               char* formats[], char* names[], int n) {
    Driver().ISNewBLOB(dev, name, sizes, blobsizes, blobs, formats, names, n);
}

void ISSnoopDevice(XMLEle* root) {
    Driver().ISSnoopDevice(root);
}
