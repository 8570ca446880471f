#include "indi/panel_serial.h"

#include "platform/port_fd.h"

#include <cerrno>
#include <cstring>
#include <libindi/indicom.h>
#include <libindi/indilogger.h>
#include <sys/ioctl.h>

namespace indi_kelvane {
namespace {

constexpr uint32_t PanelBaudRate = 9600;

} // namespace

PanelSerial::PanelSerial(INDI::DefaultDevice* device) : Connection::Serial(device) {
    setDefaultBaudRate(B_9600);
    // A search would take the first port that opens: the handshake does not wait for an answer,
    // so it cannot tell the panel from any other device.
    AutoSearchS[INDI::BaseDevice::INDI_ENABLED].s = ISS_OFF;
    AutoSearchS[INDI::BaseDevice::INDI_DISABLED].s = ISS_ON;
}

bool PanelSerial::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                              int n) {
    if (dev && std::strcmp(dev, getDeviceName()) == 0) {
        INDI::PropertySwitch baudRate{INDI::Property(&BaudRateSP)};
        if (baudRate.isNameMatch(name))
            return Keep(baudRate, B_9600, states, names, n, "The panel speaks at 9600 baud only.");
        INDI::PropertySwitch autoSearch{INDI::Property(&AutoSearchSP)};
        if (autoSearch.isNameMatch(name))
            return Keep(autoSearch, INDI::BaseDevice::INDI_DISABLED, states, names, n,
                        "Choose the panel's port: the driver cannot tell it from other devices "
                        "while searching.");
    }
    return Connection::Serial::ISNewSwitch(dev, name, states, names, n);
}

bool PanelSerial::Keep(INDI::PropertySwitch property, int only, ISState* states, char* names[],
                       int n, const char* why) {
    // update() refuses a switch that the property lacks, and two on, as libindi does.
    const bool refused = !property.update(states, names, n) || property.findOnSwitchIndex() != only;
    if (refused)
        LOG_ERROR(why);
    property.reset();
    property[only].setState(ISS_ON);
    property.setState(refused ? IPS_ALERT : IPS_OK);
    property.apply();
    return true;
}

bool PanelSerial::Connect(const char* port, uint32_t) {
    // A rate from an old configuration file or a scan never reaches the panel's line.
    if (!Connection::Serial::Connect(port, PanelBaudRate))
        return false;
    if (SetLine(port))
        return true;
    tty_disconnect(PortFD);
    PortFD = -1;
    return false;
}

bool PanelSerial::SetLine(const char* port) {
    // One program at a time talks to the panel; the window takes the same lock.
    if (!platform::LockForThisProgram(PortFD)) {
        LOGF_ERROR("%s is in use by another program: %s.", port, std::strerror(errno));
        return false;
    }
    // libindi's tty_connect() sets 8N1 without flow control, but opening the port raised DTR,
    // which the panel's line leaves low. A pseudo-terminal has no
    // modem lines and refuses this, harmlessly.
    const int dtr = TIOCM_DTR;
    if (::ioctl(PortFD, TIOCMBIC, &dtr) != 0)
        LOGF_DEBUG("%s: DTR not cleared (%s); fine on a port without modem lines.", port,
                   std::strerror(errno));
    return true;
}

} // namespace indi_kelvane
