// The benchmark plays the panel at the far end of a pseudo-terminal, from threads of its own
// where it must not wait for the window.
#pragma once

#include "support/pty_pair.h"

#include <thread>

namespace bench {

using testing::PtyPair;

// Empties the far end of a pseudo-terminal on a thread of its own for as long as it lives,
// so that the window's writes never fill the line.
class FarEndDrain {
public:
    explicit FarEndDrain(const PtyPair& line)
        : m_thread([&line](std::stop_token stop) {
              // The wait for each first byte is short, so that the thread notices soon that it
              // is to stop.
              while (!stop.stop_requested())
                  line.takeReceived(50);
          }) {}

private:
    std::jthread m_thread;
};

} // namespace bench
