// A pseudo-terminal pair: the program opens the port end by path, the test plays the panel
// (or the cable) at the far end.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {
class SerialControl;
}

namespace testing {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // The device path of the port end, as a serial port opens it.
    QString portPath() const { return m_portPath; }

    // Writes bytes at the far end, as the panel would send them.
    void send(const QByteArray& bytes);
    // What has arrived at the far end so far, without waiting.
    QByteArray takeReceived();
    // Waits, handling events, until `count` bytes have arrived at the far end or the time is up.
    QByteArray receive(qsizetype count, int timeoutMs = 5000);
    // Closes the far end, as an unplugged adapter or a panel switched off.
    void closeFarEnd();

private:
    int m_farEnd = -1;
    int m_portEnd = -1;
    QString m_portPath;
};

// Binds the control to the pair's port end and opens it with the panel's line settings.
bool OpenOn(platform::SerialControl& control, const PtyPair& pty);

} // namespace testing
