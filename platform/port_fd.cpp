/*
 * Asks the kernel about an open descriptor without blocking: poll with no timeout, then FIONREAD,
 * and a non-waiting flock.
 */
#include "platform/port_fd.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>

namespace platform {

qint64 BytesWaiting(int fd) {
    pollfd readable{fd, POLLIN, 0};
    ::poll(&readable, 1, 0);
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : 0;
}

bool LockForThisProgram(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

} // namespace platform
