// Ports that a running panel simulator announces, so that the port list can offer them beside
// the machine's serial ports. One file per simulator, named after its process id, in a
// directory private to the user:
//     $XDG_RUNTIME_DIR/kelvane/ports/<pid>    or, without XDG_RUNTIME_DIR,
//     /tmp/kelvane-<uid>/ports/<pid>
// holding two lines:
//     device=/dev/pts/5
//     name=Simulated panel (pts/5)
// The files are outside input: anything that does not have exactly this form, lies in a
// directory that is not the user's own, names a device other than a pseudo-terminal, or was
// left behind by a process that has ended is ignored.
#pragma once

#include "platform/port_info.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace platform {

// The directory where announcements live; it may not exist yet.
QString PortAnnouncementDirectory();

// True when the path is a directory (not a link to one) owned by this user that no one else
// may enter or write to.
bool IsPrivateDirectory(const QString& path);

// The display name under which a simulator on the given device is listed.
QString SimulatedPanelName(const QString& device);

// The content of an announcement file for a port.
QByteArray AnnouncementText(const PortInfo& port);

// Reads an announcement's content; nothing when it is malformed or names anything but a
// pseudo-terminal slave (/dev/pts/<number>). The port checks the announcements again before it
// is opened (platform::StillListedAs).
std::optional<PortInfo> ParseAnnouncement(const QByteArray& text);

// The announced ports whose device is there and whose announcing process still runs, in the
// order of the process ids. Empty when the directory is missing or not private.
QList<PortInfo> AnnouncedPorts();

} // namespace platform
