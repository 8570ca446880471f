// A port as a list offers it: what every source of ports hands on, and what opens it.
#pragma once

#include <QString>

namespace platform {

// One port: the name shown to the user and the device path that opens it.
struct PortInfo {
    // Asks the source that listed a port whether it still lists it as the same port.
    using ListingCheck = bool (*)(const PortInfo& port);

    QString Name;
    QString location;
    // Listed because a running panel simulator announced it, not because it has a serial driver.
    bool announced = false;
    // For an announced port, the check of its announcements; not part of what the port is.
    ListingCheck stillListed = nullptr;
    // For a port that reaches a server holding a panel's port: that port's device on the
    // server's machine, as the server names it; empty for any other port.
    QString heldDevice = QString();

    bool isNull() const { return location.isEmpty(); }
    friend bool operator==(const PortInfo& a, const PortInfo& b) {
        return a.Name == b.Name && a.location == b.location && a.announced == b.announced;
    }
};

} // namespace platform
