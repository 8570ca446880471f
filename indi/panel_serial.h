// libindi's serial connection on the panel's line: 9600 baud only, 8N1, no flow control, DTR not
// asserted, and the port locked against other programs while it is open.
#pragma once

#include <libindi/connectionplugins/connectionserial.h>
#include <libindi/indipropertyswitch.h>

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
    // Takes a client's choice for a property that keeps one switch on: Ok when it is that one,
    // otherwise refused with Alert and why; the property shows only that switch on.
    bool Keep(INDI::PropertySwitch property, int only, ISState* states, char* names[], int n,
              const char* why);
    bool SetLine(const char* port);
};

} // namespace indi_kelvane
