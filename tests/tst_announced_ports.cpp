// Announcements of a simulator's port: written and withdrawn by the simulator's side, listed by
// the program's port source after the real ports, and refused when they are not to be trusted.
#include "panel/ports.h"
#include "platform/announced_ports.h"
#include "simulator/port_announcement.h"
#include "simulator_process.h"
#include "support/pty_pair.h"
#include "support/seams.h"

#include <QDir>
#include <QFile>
#include <QSerialPortInfo>
#include <QTest>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::PortInfo;

namespace {

// Asks again on each call instead of keeping the answer, because the tests change XDG_RUNTIME_DIR.
QString Directory() {
    return platform::PortAnnouncementDirectory();
}

// The entry that a test announces for the terminal and then expects back from AnnouncedPorts().
PortInfo PortOf(const testing::PtyPair& pty) {
    return {platform::SimulatedPanelName(pty.portPath()), pty.portPath(), true};
}

// The id of a process that has ended and been reaped.
qint64 EndedProcessId() {
    // Until waitpid() reaps it, an ended child keeps its id as a zombie and would still pass for
    // an existing process. The child leaves by _exit(), so that it runs none of the exit handlers
    // inherited from the test.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

mode_t ModeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    // Drops the file type and keeps the permission bits: 0100600 becomes 0600.
    return info.st_mode & 07777;
}

// mkdir() is subject to the umask: under 022 a mode of 0777 would come out as 0755. The chmod()
// sets the mode in full.
bool MakeDirectory(const QString& path, mode_t mode) {
    return ::mkdir(QFile::encodeName(path).constData(), mode) == 0 &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// write() may leave the content in QFile's buffer; it is in the file once `file` is destroyed on
// return, before the test reads it.
bool WriteFile(const QString& path, const QByteArray& content, mode_t mode) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QStringList Names(const QList<PortInfo>& ports) {
    QStringList names;
    for (const PortInfo& port : ports)
        names.append(port.Name);
    return names;
}

} // namespace

// The tests set up a PrivateRuntimeDirectory before they touch announcements, so they start from
// an empty directory and do not see a simulator that the user is running.
class tst_AnnouncedPorts : public QObject {
    Q_OBJECT

private slots:
    void announcementIsListedAfterTheRealPortsUntilWithdrawn();
    void directoriesAreMadePrivate();
    void foreignOrOpenDirectoryIsRefused();
    void untrustworthyFilesAreIgnored_data();
    void untrustworthyFilesAreIgnored();
    void withoutRuntimeDirectoryTheUsersTmpDirectoryIsUsed_data();
    void withoutRuntimeDirectoryTheUsersTmpDirectoryIsUsed();
    void simulatorAnnouncesUntilItIsStopped_data();
    void simulatorAnnouncesUntilItIsStopped();
};

void tst_AnnouncedPorts::announcementIsListedAfterTheRealPortsUntilWithdrawn() {
    const testing::PrivateRuntimeDirectory runtime;
    const testing::PtyPair pty;
    // Read from Qt before anything is announced, so that the test holds on machines with and
    // without serial ports.
    QStringList realNames;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        realNames.append(info.portName());
    {
        // Lives only to the end of this block; its destruction is the withdrawal that the checks
        // below look for.
        const sim::PortAnnouncement announcement(PortOf(pty), ::getpid());
        QVERIFY2(announcement.isAnnounced(), qPrintable(announcement.error()));
        // The file is named after the announcing process: id 4321 gives "4321" in the announcement
        // directory.
        QCOMPARE(announcement.path(), Directory() + u'/' + QString::number(::getpid()));

        QCOMPARE(platform::AnnouncedPorts(), QList<PortInfo>{PortOf(pty)});
        // mid(5) cuts off "/dev/", so /dev/pts/3 is listed as "Simulated panel (pts/3)".
        QCOMPARE(
            Names(panel::MachinePorts()),
            realNames +
                QStringList{QStringLiteral("Simulated panel (%1)").arg(pty.portPath().mid(5))});
    }
    QVERIFY(platform::AnnouncedPorts().isEmpty());
    QCOMPARE(Names(panel::MachinePorts()), realNames);
    // Counts hidden entries too, so a leftover dot file would also fail the test.
    QVERIFY(QDir(Directory()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void tst_AnnouncedPorts::directoriesAreMadePrivate() {
    const testing::PrivateRuntimeDirectory runtime;
    const testing::PtyPair pty;
    // Nothing exists below the runtime directory yet: the announcement has to make both
    // directories and the file itself.
    const sim::PortAnnouncement announcement(PortOf(pty), ::getpid());
    QVERIFY(announcement.isAnnounced());
    QCOMPARE(ModeOf(runtime.path() + QStringLiteral("/kelvane")), mode_t(0700));
    QCOMPARE(ModeOf(Directory()), mode_t(0700));
    QCOMPARE(ModeOf(announcement.path()), mode_t(0600));
}

void tst_AnnouncedPorts::foreignOrOpenDirectoryIsRefused() {
    const testing::PrivateRuntimeDirectory runtime;
    const testing::PtyPair pty;
    QVERIFY(MakeDirectory(runtime.path() + QStringLiteral("/kelvane"), 0700));
    // The one thing wrong here: the parent is 0700, and the file below is well formed, private and
    // named after a live process. A refusal can therefore only come from this mode.
    QVERIFY(MakeDirectory(Directory(), 0777));
    QVERIFY(WriteFile(Directory() + u'/' + QString::number(::getpid()),
                      platform::AnnouncementText(PortOf(pty)), 0600));

    QVERIFY(platform::AnnouncedPorts().isEmpty());
    // The announcing side must refuse the directory as well, and name it in its error.
    const sim::PortAnnouncement announcement(PortOf(pty), ::getpid());
    QVERIFY(!announcement.isAnnounced());
    QVERIFY(announcement.error().contains(Directory()));
}

void tst_AnnouncedPorts::untrustworthyFilesAreIgnored_data() {
    QTest::addColumn<QString>("fileName");   // "self": this process's id, "ended": an ended one
    QTest::addColumn<QByteArray>("content"); // %1: the path of a live pseudo-terminal
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("listed");

    const QByteArray valid = "device=%1\nname=Simulated panel (x)\n";
    // The defaults describe a refused file with private permissions, so a row that leaves them out
    // tests its file name or content alone.
    const auto row = [](const char* name, const QString& fileName, const QByteArray& content,
                        int mode = 0600, bool listed = false) {
        QTest::newRow(name) << fileName << content << mode << listed;
    };
    const QString self = QStringLiteral("self");
    row("well formed", self, valid, 0600, true);
    row("well formed without the last line end", self, "device=%1\nname=Simulated panel (x)", 0600,
        true);
    row("a file outside /dev/pts", self, "device=/etc/passwd\nname=x\n");
    // Begins with /dev/pts/ but resolves to /etc/passwd, so comparing the prefix is not enough.
    row("climbing out of /dev/pts", self, "device=/dev/pts/../../etc/passwd\nname=x\n");
    // Lies in /dev/pts, yet it is not a terminal's own numbered node.
    row("the multiplexer", self, "device=/dev/pts/ptmx\nname=x\n");
    // A character device like a terminal, but outside /dev/pts: the file type alone must not
    // decide.
    row("another character device", self, "device=/dev/null\nname=x\n");
    row("a relative path", self, "device=dev/pts/0\nname=x\n");
    row("a terminal that is not there", self, "device=/dev/pts/987654\nname=x\n");
    row("a space after the path", self, "device=%1 \nname=x\n");
    row("carriage returns", self, "device=%1\r\nname=x\r\n");
    row("no name", self, "device=%1\n");
    row("an empty name", self, "device=%1\nname=\n");
    row("a name too long", self, "device=%1\nname=" + QByteArray(65, 'x') + '\n');
    row("a control character in the name", self, "device=%1\nname=a\tb\n");
    // Two good lines do not make up for a third.
    row("a line more", self, valid + "more=1\n");
    row("lines swapped", self, "name=x\ndevice=%1\n");
    row("empty", self, "");
    // The valid text comes first, so a reader that stopped after two lines would accept it.
    row("large", self, valid + QByteArray(4096, '\n'));
    row("file name not a process id", QStringLiteral("panel"), valid);
    // A lenient number parser would read "+1" as process 1, which exists.
    row("file name with a sign", QStringLiteral("+1"), valid);
    row("a process that has ended", QStringLiteral("ended"), valid);
    row("writable by the group", self, valid, 0620);
    // The group has no rights here, so a check of the group's write bit alone would miss it.
    row("writable by everyone", self, valid, 0606);
}

void tst_AnnouncedPorts::untrustworthyFilesAreIgnored() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(bool, listed);
    const testing::PrivateRuntimeDirectory runtime;
    const testing::PtyPair pty;
    QVERIFY(MakeDirectory(runtime.path() + QStringLiteral("/kelvane"), 0700));
    QVERIFY(MakeDirectory(Directory(), 0700));
    // Process ids are known only at run time, so the rows carry words that are replaced here;
    // other names are used as they stand.
    if (fileName == QStringLiteral("self"))
        fileName = QString::number(::getpid());
    else if (fileName == QStringLiteral("ended"))
        fileName = QString::number(EndedProcessId());
    // Each run has a new terminal, so its path is filled in here; rows without %1 keep their own.
    content.replace("%1", pty.portPath().toLatin1());
    QVERIFY(WriteFile(Directory() + u'/' + fileName, content, mode_t(mode)));

    const QList<PortInfo> ports = platform::AnnouncedPorts();
    // On a mismatch QCOMPARE leaves the function, so front() below is not reached with an empty
    // list.
    QCOMPARE(ports.size(), listed ? 1 : 0);
    if (listed)
        QCOMPARE(ports.front(),
                 (PortInfo{QStringLiteral("Simulated panel (x)"), pty.portPath(), true}));
}

void tst_AnnouncedPorts::withoutRuntimeDirectoryTheUsersTmpDirectoryIsUsed_data() {
    QTest::addColumn<QByteArray>("runtime");
    // The empty value makes the test remove the variable instead of setting it.
    QTest::newRow("unset") << QByteArray();
    QTest::newRow("relative") << QByteArray("run/user");
}

void tst_AnnouncedPorts::withoutRuntimeDirectoryTheUsersTmpDirectoryIsUsed() {
    QFETCH(QByteArray, runtime);
    // Its directory is not used here; its destructor puts the user's XDG_RUNTIME_DIR back after
    // the changes below.
    const testing::PrivateRuntimeDirectory restored;
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
    // The effective user id keeps users apart in the shared /tmp: user 1000 gets
    // /tmp/kelvane-1000/ports.
    QCOMPARE(Directory(), QStringLiteral("/tmp/kelvane-%1/ports").arg(::geteuid()));
}

void tst_AnnouncedPorts::simulatorAnnouncesUntilItIsStopped_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void tst_AnnouncedPorts::simulatorAnnouncesUntilItIsStopped() {
    QFETCH(int, signal);
    const testing::PrivateRuntimeDirectory runtime;
    // Declared after `runtime`, so the simulator finds the private directory in its environment
    // and is destroyed before that directory goes.
    testing::SimulatorProcess simulator;
    const QString path = simulator.portPath();
    QVERIFY(path.startsWith(QStringLiteral("/dev/pts/")));

    const PortInfo announced{platform::SimulatedPanelName(path), path, true};
    // Compared without waiting: once the simulator's path is known, its announcement must already
    // be there.
    QCOMPARE(platform::AnnouncedPorts(), QList<PortInfo>{announced});
    QVERIFY(simulator.Stop(signal));
    QVERIFY(platform::AnnouncedPorts().isEmpty());
    // An empty list alone would not prove the withdrawal, since the file of an ended process is
    // ignored anyway. The directory must be empty too.
    QVERIFY(QDir(Directory()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

QTEST_GUILESS_MAIN(tst_AnnouncedPorts)
#include "tst_announced_ports.moc"
