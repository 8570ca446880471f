/*
 * Publishes a port as a file named after the process id, in a directory private to the user, and
 * removes it again. Failures come back as text that the constructor keeps in m_error. m_path is
 * set only once the file is in place, so an empty path means there is nothing to remove.
 */
#include "simulator/port_announcement.h"

#include "platform/announced_ports.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

QByteArray Encoded(const QString& path) {
    return QFile::encodeName(path);
}

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Makes the directory, private to this user, unless it is there; then checks that what is
// there is such a directory, since another user could have made it first.
QString MakePrivateDirectory(const QString& path) {
    if (::mkdir(Encoded(path).constData(), S_IRWXU) != 0 && errno != EEXIST)
        return QStringLiteral("cannot make %1: %2").arg(path, SystemError());
    if (!platform::IsPrivateDirectory(path))
        return QStringLiteral("%1 is not a directory of this user closed to others").arg(path);
    return {};
}

// Clears away a leftover of the same name first, because O_EXCL refuses a name that exists. The
// text therefore goes only into a file created here, which this user alone can read and write.
QString WriteNewFile(const QString& path, const QByteArray& text) {
    ::unlink(Encoded(path).constData());
    const int fd = ::open(Encoded(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return QStringLiteral("cannot write %1: %2").arg(path, SystemError());
    const bool complete = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    // Built before close(), which could change errno.
    const QString error =
        complete ? QString() : QStringLiteral("cannot write %1: %2").arg(path, SystemError());
    ::close(fd);
    return error;
}

} // namespace

PortAnnouncement::PortAnnouncement(const platform::PortInfo& port, qint64 processId) {
    m_error = Announce(port, processId);
}

PortAnnouncement::~PortAnnouncement() {
    Withdraw();
}

QString PortAnnouncement::Announce(const platform::PortInfo& port, qint64 processId) {
    const QString directory = platform::PortAnnouncementDirectory();
    // mkdir() makes one level at a time, so the parent comes first.
    for (const QString& level : {QFileInfo(directory).path(), directory}) {
        if (QString error = MakePrivateDirectory(level); !error.isEmpty())
            return error;
    }
    const QString path = directory + u'/' + QString::number(processId);
    // Written aside and renamed into place, so that a reader never sees half a file.
    const QString draft = directory + QStringLiteral("/.") + QString::number(processId);
    // For process 4321 the draft is ".4321" and the final name "4321". Both lie in one directory,
    // so rename() swaps the file in as one step, replacing one that an earlier process with this
    // id left.
    if (QString error = WriteNewFile(draft, platform::AnnouncementText(port)); !error.isEmpty())
        return error;
    if (::rename(Encoded(draft).constData(), Encoded(path).constData()) != 0) {
        // The message is made before unlink() can overwrite the errno of rename().
        const QString error = QStringLiteral("cannot write %1: %2").arg(path, SystemError());
        ::unlink(Encoded(draft).constData());
        return error;
    }
    m_path = path;
    return {};
}

void PortAnnouncement::Withdraw() {
    if (!m_path.isEmpty())
        ::unlink(Encoded(m_path).constData());
    // Once cleared, a second call, such as the destructor's, does nothing, and isAnnounced() turns
    // false.
    m_path.clear();
}

} // namespace sim
