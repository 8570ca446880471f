// A device path that disappears and comes back, as the node of a USB adapter does when it is
// unplugged and plugged in again: a symbolic link in a directory of the test's own, pointing at
// the port end of a pseudo-terminal.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testing {

class PtyPair;

class ReturningDevice {
public:
    ReturningDevice();

    QString path() const { return m_directory.filePath(QStringLiteral("ttyPANEL0")); }
    // The device (re)appears, now as the given pseudo-terminal.
    void plugIn(const PtyPair& pty);
    // The device node disappears.
    void unplug();

private:
    QTemporaryDir m_directory;
};

} // namespace testing
