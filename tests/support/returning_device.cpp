/*
 * Makes a device come and go by creating and removing a symbolic link. plugIn() unplugs first,
 * because QFile::link() does not replace an existing name.
 */
#include "support/returning_device.h"

#include "support/pty_pair.h"

#include <QFile>
#include <stdexcept>

namespace testing {

ReturningDevice::ReturningDevice() {
    if (!m_directory.isValid())
        throw std::runtime_error("no temporary directory for the device");
}

void ReturningDevice::plugIn(const PtyPair& pty) {
    unplug();
    if (!QFile::link(pty.portPath(), path()))
        throw std::runtime_error("the device link could not be made");
}

void ReturningDevice::unplug() {
    QFile::remove(path());
}

} // namespace testing
