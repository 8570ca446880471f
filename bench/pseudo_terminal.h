// A pseudo-terminal for the benchmark: the window's serial control opens the port end by path,
// the benchmark plays the panel at the far end, from a thread of its own where it must not
// wait for the window.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>

namespace bench {

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The device path of the port end.
    QString portPath() const { return m_portPath; }

    // Writes every byte at the far end, waiting while the line is full.
    void WriteAtFarEnd(const QByteArray& bytes) const;
    // Reads at the port end with plain read() calls until `count` bytes have come.
    void ReadAtPortEnd(qsizetype count) const;
    // Takes whatever has reached the far end (what the window sent), without waiting.
    qsizetype DrainFarEnd() const;

private:
    int m_farEnd = -1;
    int m_portEnd = -1;
    QString m_portPath;
};

// Empties the far end of a pseudo-terminal on a thread of its own for as long as it lives,
// so that the window's writes never fill the line.
class FarEndDrain {
public:
    explicit FarEndDrain(const PseudoTerminal& terminal);

private:
    std::jthread m_thread;
};

} // namespace bench
