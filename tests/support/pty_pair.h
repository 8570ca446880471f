// A pseudo-terminal pair: the program opens the port end by path, as it opens a serial port;
// the test or the benchmark plays the panel (or pulls the cable) at the far end.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

namespace testing {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // The device path of the port end.
    QString portPath() const { return m_portPath; }

    // Writes every byte at the far end, as the panel sends them. While the line is full it
    // waits; on the application's thread it handles events meanwhile, so that the program can
    // read.
    void send(const QByteArray& bytes) const;
    // The same, from a thread of the test's own that must be able to stop while the line stays
    // full (nothing reads at the port end any more): gives up once `stop` is set, and returns
    // false then.
    bool send(const QByteArray& bytes, const std::atomic<bool>& stop) const;
    // What has reached the far end so far: waits up to `waitMs` for the first byte.
    QByteArray takeReceived(int waitMs = 0) const;
    // Waits, handling events, until `count` bytes have reached the far end or the time is up.
    QByteArray receive(qsizetype count, int timeoutMs = 5000) const;
    // Reads at the port end with plain read() calls until `count` bytes have come: what taking
    // the bytes costs without the program.
    void readAtPortEnd(qsizetype count) const;
    // Closes the far end, as an unplugged adapter or a panel switched off.
    void closeFarEnd();

private:
    int m_farEnd = -1;
    int m_portEnd = -1;
    QString m_portPath;
};

} // namespace testing
