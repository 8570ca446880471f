// What the serial layer and the INDI driver both do on an open port's file descriptor: count
// the bytes that wait unread, and take the port for this program alone. POSIX only.
#pragma once

#include <QtGlobal>

namespace platform {

// How many bytes the port holds that no read has taken. Bytes the tty driver has received may
// still be on their way to the terminal's queue, where FIONREAD counts them; a poll lets them
// arrive first. 0 when the descriptor cannot tell.
qint64 BytesWaiting(int fd);

// Locks the open device against every other program, whatever name it was opened by: a lock
// on a path (Qt's lock file) misses a second name for the same device (a symlink), and root
// passes the terminal's exclusive mode, so two programs would take each other's answers.
// False when another program holds it.
bool LockForThisProgram(int fd);

} // namespace platform
