// libindi's serial connection on the panel's line: 9600 baud only, 8N1, no flow control, DTR not
// asserted, read without blocking, and the port locked against other programs while it is open.
#pragma once

#include <libindi/connectionplugins/connectionserial.h>

namespace indi_kelvane {

class PanelSerial : public Connection::Serial {
public:
    explicit PanelSerial(INDI::DefaultDevice* device);

    // Refuses every baud rate but 9600 (the panel speaks no other), and searching for the port.
    bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                     int n) override;

protected:
    bool Connect(const char* port, uint32_t baud) override;

private:
    // Publishes the property with only the given switch on; Alert, and why, when refused.
    bool Keep(ISwitchVectorProperty& property, int only, bool refused, const char* why);
    bool SetLine(const char* port);
};

} // namespace indi_kelvane
