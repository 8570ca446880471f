// The device's UniqueID, which imaging programs keep to know the same panel again.
#pragma once

#include <QString>

namespace alpaca {

// A name-based ID from this machine's ID and the device path: the same panel on the same
// machine keeps its ID across restarts, and two panels or two machines differ.
QString UniqueIdFor(const QString& device);

} // namespace alpaca
