/*
 * Finds the simulators that announce themselves through small files, and writes and reads the text
 * of those files. AnnouncedPorts checks from the outside in: the directories, then the entry's
 * name as a running process, the file, its text, and last the device it names. An entry that fails
 * a step is skipped without a message, and the rest are still listed. Nothing is cached, so each
 * call reads the directory again.
 */
#include "platform/announced_ports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

constexpr qsizetype MaximumFileSize = 512;
constexpr qsizetype MaximumNameLength = 64;
// Nine digits reach 999999999 at most, which fits a 32-bit signed integer.
constexpr qsizetype MaximumNumberLength = 9;
constexpr QByteArrayView DeviceKey = "device=";
constexpr QByteArrayView NameKey = "name=";
constexpr QByteArrayView PseudoTerminalDirectory = "/dev/pts/";

// Decimal digits only, no sign, no space, short enough never to overflow.
bool IsPlainNumber(QByteArrayView text) {
    return !text.isEmpty() && text.size() <= MaximumNumberLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only /dev/pts/<number>: no "..", no links spelled out, nothing that could make the program
// open another kind of file.
bool IsPseudoTerminalPath(QByteArrayView path) {
    return path.startsWith(PseudoTerminalDirectory) &&
           IsPlainNumber(path.sliced(PseudoTerminalDirectory.size()));
}

// Printable ASCII only, from space to "~", which keeps control characters out of the port list.
bool IsDisplayName(QByteArrayView name) {
    return !name.isEmpty() && name.size() <= MaximumNameLength &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

bool IsCharacterDevice(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

// Signal 0 sends nothing and only asks whether the process could be signalled. The id must be
// above 0 because kill takes 0 and negative ids as process groups.
bool IsRunning(qint64 processId) {
    // A process of another user with a reused id is not the one that wrote the file.
    return processId > 0 && ::kill(static_cast<pid_t>(processId), 0) == 0;
}

// Owns one descriptor and closes it on every way out of the scope. It cannot be copied, as two
// owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        // A failed open leaves -1 here, and there is nothing to close then.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The content of a small regular file that this user owns and no one else may write. Links
// are not followed, and the file is never opened in a way that could block.
std::optional<QByteArray> ReadOwnSmallFile(const QString& path) {
    // Without O_NONBLOCK, opening a FIFO for reading would wait until someone opens it for
    // writing; the check for a regular file comes only after the open.
    const FileDescriptor file(::open(QFile::encodeName(path).constData(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    // Asks the open descriptor and not the path, so the answers hold for the very file that is
    // read below, even if the path is replaced meanwhile.
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
        info.st_size > MaximumFileSize)
        return std::nullopt;
    // One byte more than allowed, so that a file that grew after fstat shows itself: a count of
    // 513 is refused.
    QByteArray text(MaximumFileSize + 1, '\0');
    const ssize_t count = ::read(file.get(), text.data(), static_cast<size_t>(text.size()));
    if (count < 0 || count > MaximumFileSize)
        return std::nullopt;
    text.resize(count);
    return text;
}

// ParseAnnouncement hands this to each port it makes. It lists everything afresh and looks for an
// equal port.
bool StillAnnounced(const PortInfo& port) {
    return AnnouncedPorts().contains(port);
}

} // namespace

QString PortAnnouncementDirectory() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to the directory under /tmp.
    if (runtime.startsWith('/'))
        return QFile::decodeName(runtime) + QStringLiteral("/kelvane/ports");
    return QStringLiteral("/tmp/kelvane-%1/ports").arg(::geteuid());
}

// lstat sees a link as a link, where stat would report its target. Mode 0700 passes and 0750 does
// not.
bool IsPrivateDirectory(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString SimulatedPanelName(const QString& device) {
    // Drops the five characters of "/dev/", so "/dev/pts/5" is shown as "pts/5".
    const QString shortName = device.startsWith(QStringLiteral("/dev/")) ? device.mid(5) : device;
    return QStringLiteral("Simulated panel (%1)").arg(shortName);
}

// ParseAnnouncement demands this order of lines. Nothing is checked here: a name with a line end
// or a non-ASCII character is written, but refused on reading.
QByteArray AnnouncementText(const PortInfo& port) {
    return DeviceKey.toByteArray() + port.location.toUtf8() + '\n' + NameKey.toByteArray() +
           port.Name.toUtf8() + '\n';
}

std::optional<PortInfo> ParseAnnouncement(const QByteArray& text) {
    if (text.size() > MaximumFileSize)
        return std::nullopt;
    QList<QByteArray> lines = text.split('\n');
    // A final line end makes split return an empty third piece. Just one is dropped, so text with
    // or without it passes while an extra blank line is refused.
    if (lines.size() > 1 && lines.back().isEmpty())
        lines.removeLast();
    if (lines.size() != 2 || !lines[0].startsWith(DeviceKey) || !lines[1].startsWith(NameKey))
        return std::nullopt;
    // Both views point into lines, which has to stay unchanged while they are used.
    const QByteArrayView device = QByteArrayView(lines[0]).sliced(DeviceKey.size());
    const QByteArrayView name = QByteArrayView(lines[1]).sliced(NameKey.size());
    if (!IsPseudoTerminalPath(device) || !IsDisplayName(name))
        return std::nullopt;
    return PortInfo{QString::fromLatin1(name), QString::fromLatin1(device), true, StillAnnounced};
}

QList<PortInfo> AnnouncedPorts() {
    const QString directory = PortAnnouncementDirectory();
    // The parent counts too: whoever may write there could put another directory in this one's
    // place.
    if (!IsPrivateDirectory(QFileInfo(directory).path()) || !IsPrivateDirectory(directory))
        return {};
    QList<std::pair<qint64, PortInfo>> found;
    const QStringList entries = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden |
                                                          QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QByteArray processText = entry.toLatin1();
        // The digit check comes first, so the conversion cannot fail or overflow.
        if (!IsPlainNumber(processText) || !IsRunning(processText.toLongLong()))
            continue;
        const std::optional<QByteArray> text = ReadOwnSmallFile(directory + u'/' + entry);
        const std::optional<PortInfo> port = text ? ParseAnnouncement(*text) : std::nullopt;
        if (port && IsCharacterDevice(port->location))
            found.append({processText.toLongLong(), *port});
    }
    // The directory lists names as text, where "1000" comes before "999"; sorting by number mends
    // that.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<PortInfo> ports;
    for (const auto& [processId, port] : found)
        ports.append(port);
    return ports;
}

} // namespace platform
