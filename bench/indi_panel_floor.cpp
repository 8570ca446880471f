// kelvane-bench-indi-panel-floor: the floor of the benchmark's INDI group with a panel behind
// it, a bare libindi device that does the driver's job with no request engine. On each set it
// shows the level Busy, writes the brightness frame straight to the port that
// KELVANE_BENCH_PANEL_FLOOR_PORT names, reads the answer on libindi's own loop up to its "~",
// and shows the level Ok. What indi_kelvane adds over it is the driver's own work.
#include "indi_floor_device.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libindi/indidevapi.h>
#include <memory>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace bench_floor {
namespace {

constexpr const char* PortVariable = "KELVANE_BENCH_PANEL_FLOOR_PORT";

// The panel's line: raw, 9600 baud, 8N1, no flow control; read without blocking.
int OpenPanelLine(const char* path) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios line{};
    if (fd < 0 || ::tcgetattr(fd, &line) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    ::cfmakeraw(&line);
    ::cfsetispeed(&line, B9600);
    ::cfsetospeed(&line, B9600);
    line.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    if (::tcsetattr(fd, TCSANOW, &line) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class PanelFloor : public FloorDevice {
public:
    bool initProperties() override {
        FloorDevice::initProperties();
        const char* path = std::getenv(PortVariable);
        if (!path) {
            LOGF_ERROR("%s names no port.", PortVariable);
            return true;
        }
        m_fd = OpenPanelLine(path);
        if (m_fd < 0)
            LOGF_ERROR("Cannot open %s: %s.", path, std::strerror(errno));
        else
            m_callback = IEAddCallback(
                m_fd, [](int, void* floor) { static_cast<PanelFloor*>(floor)->ReadAnswer(); },
                this);
        return true;
    }

protected:
    const char* getDefaultName() override { return "Bench Panel Floor"; }

    void TakeLevel(int level) override {
        if (m_fd < 0) {
            ShowIntensity(IPS_ALERT, "No panel.");
            return;
        }
        // Busy first, as the driver shows a level that its panel has not answered yet.
        ShowIntensity(IPS_BUSY);
        char frame[8];
        std::snprintf(frame, sizeof frame, ">B%03d<", level);
        m_awaitedEnd = std::string(frame + 2, 3) + '~';
        m_answer.clear();
        if (::write(m_fd, frame, 6) != 6)
            ShowIntensity(IPS_ALERT, "The frame was not written.");
    }

private:
    // The answer names the panel's ID between its letter and the level: only both ends count.
    void ReadAnswer() {
        char buffer[64];
        ssize_t got = 0;
        while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0)
            m_answer.append(buffer, std::size_t(got));
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            LOG_ERROR("The panel's port went away.");
            IERmCallback(m_callback);
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        const std::size_t end = m_answer.find('~');
        if (end == std::string::npos || m_awaitedEnd.empty())
            return;
        const std::string answer = m_answer.substr(0, end + 1);
        m_answer.erase(0, end + 1);
        const bool answered = answer.size() >= 2 + m_awaitedEnd.size() &&
                              answer.compare(0, 2, "*B") == 0 &&
                              answer.compare(answer.size() - m_awaitedEnd.size(),
                                             m_awaitedEnd.size(), m_awaitedEnd) == 0;
        m_awaitedEnd.clear();
        ShowIntensity(answered ? IPS_OK : IPS_ALERT);
    }

    int m_fd = -1;
    int m_callback = -1;
    // The level's digits and "~", which end the answer to the frame on the wire.
    std::string m_awaitedEnd;
    std::string m_answer;
};

} // namespace

FloorDevice& Device() {
    static const auto device = std::make_unique<PanelFloor>();
    return *device;
}

} // namespace bench_floor
