// The link to the panel on pseudo-terminals, without a window: where the connection stands,
// frames out, responses in, a device that goes away, and one that comes back under its name.
#include "panel/frames.h"
#include "panel/panel_link.h"
#include "support/pty_pair.h"
#include "support/returning_device.h"
#include "support/seams.h"

#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <unistd.h>

using panel::LinkState;
using Kind = LinkState::Kind;

Q_DECLARE_METATYPE(panel::LinkProfile)

namespace {

const QByteArray OpeningQueries = ">SOOO<>JOOO<>VOOO<>QOOO<";

platform::PortInfo PortAt(const QString& path) {
    return {QStringLiteral("panel"), path};
}

using panel::LinkProfile;

// Everything the link reports, in order.
class Reports : public QObject {
public:
    explicit Reports(panel::PanelLink& link) {
        using panel::PanelLink;
        connect(&link, &PanelLink::StateChanged, this,
                [this](const LinkState& state) { states.append(state); });
        connect(&link, &PanelLink::FrameSent, this,
                [this](const QString& frame) { sent.append(frame); });
        connect(&link, &PanelLink::CommandNotSent, this,
                [this](const QString& frame) { notSent.append(frame); });
        connect(&link, &PanelLink::ResponseReceived, this,
                [this](const QString& response) { responses.append(response); });
        connect(&link, &PanelLink::Reported, this, [this](const panel::PanelReport& report) {
            reportedIds.append(report.id.value_or(QStringLiteral("-")));
        });
    }

    QList<Kind> kinds() const {
        QList<Kind> kinds;
        for (const LinkState& state : states)
            kinds.append(state.kind);
        return kinds;
    }

    QList<LinkState> states;
    QStringList sent;
    QStringList notSent;
    QStringList responses;
    QStringList reportedIds;
};

// A link connected to a panel on a device path that disappears and comes back, as the node of
// a USB adapter does; the wait for the panel to settle takes no time.
struct LinkOnDevice {
    LinkOnDevice() {
        device.plugIn(*pty);
        link.Open(PortAt(device.path()));
    }

    // The panel goes away, and its device node with it.
    void unplug() {
        pty->closeFarEnd();
        device.unplug();
    }

    // Back under the same name, as another pseudo-terminal.
    void plugInAgain() {
        pty = std::make_unique<testing::PtyPair>();
        device.plugIn(*pty);
    }

    testing::ReturningDevice device;
    std::unique_ptr<testing::PtyPair> pty = std::make_unique<testing::PtyPair>();
    const testing::Ticks ticks;
    panel::PanelLink link{LinkProfile::Monitor()};
};

// How many descriptors of this process are open on the device, whose node may be gone.
int DescriptorsOn(const QString& device) {
    const QByteArray wanted = QFile::encodeName(device);
    int count = 0;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[PATH_MAX] = {};
        const QByteArray link = QFile::encodeName(descriptors.filePath(entry));
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        const QByteArray path(target, length > 0 ? length : 0);
        count += path == wanted || path == wanted + " (deleted)" ? 1 : 0;
    }
    return count;
}

} // namespace

class tst_Link : public QObject {
    Q_OBJECT

private slots:
    void opensSettlesThenSendsTheQueries();
    void commandsWithoutAnOpenPortAreNotSent();
    void responsesComeWholeInAnyChunking_data();
    void responsesComeWholeInAnyChunking();
    void unfinishedResponseSurvivesAChangeOfPort();
    void portThatWillNotOpenIsNotRetried();
    void vanishedDeviceIsReleasedAndChoosingItAgainReconnects();
    void deviceThatComesBackIsReconnectedByItself();
    void choosingAnotherPortStopsLookingForTheLostOne();
    void settlingOnATimerHandlesEventsAndHoldsCommands();
    void lineEndsBeforeAResponse_data();
    void lineEndsBeforeAResponse();
    void unfinishedTailIsBoundedWhereAsked();
    void secondNameForAnOpenDeviceIsRefused();
};

void tst_Link::opensSettlesThenSendsTheQueries() {
    testing::PtyPair pty;
    panel::PanelLink link(LinkProfile::Monitor());
    Reports reports(link);
    qint64 lastTick = -1;
    qint64 tickAtFirstFrame = -1;
    QByteArray onTheWireDuringTheWait;
    QStringList handledDuringTheWait;
    const testing::Ticks ticks([&](qint64 now) {
        lastTick = now;
        onTheWireDuringTheWait += pty.takeReceived();
        handledDuringTheWait += reports.responses;
        if (now == 60)
            pty.send("*V01123~"); // the panel speaks while it settles
    });
    connect(&link, &panel::PanelLink::FrameSent, this, [&] {
        if (tickAtFirstFrame < 0)
            tickAtFirstFrame = lastTick;
    });

    link.Open(PortAt(pty.portPath()));

    QCOMPARE(reports.kinds(), (QList<Kind>{Kind::Settling, Kind::Connected}));
    QCOMPARE(reports.states.back().port, PortAt(pty.portPath()));
    QVERIFY(!reports.states.back().reconnected);
    // Two seconds are 120 ticks: the queries go out at the reading that reaches them, no sooner.
    QCOMPARE(tickAtFirstFrame, qint64(120));
    QCOMPARE(reports.sent, panel::OpeningQueries());
    QCOMPARE(pty.receive(OpeningQueries.size()), OpeningQueries);
    // Nothing was read or handled during the wait; what came then is handled after it.
    QCOMPARE(onTheWireDuringTheWait, QByteArray());
    QCOMPARE(handledDuringTheWait, QStringList());
    QTRY_COMPARE(reports.responses, QStringList{QStringLiteral("*V01123")});
    QCOMPARE(reports.reportedIds, QStringList{QStringLiteral("01")});
}

void tst_Link::commandsWithoutAnOpenPortAreNotSent() {
    panel::PanelLink link(LinkProfile::Monitor());
    Reports reports(link);
    link.Send(panel::LightOnFrame());
    QCOMPARE(reports.notSent, QStringList{QStringLiteral(">LOOO<")});
    QCOMPARE(reports.sent, QStringList());
    QCOMPARE(link.State().kind, Kind::NoPort);
}

void tst_Link::responsesComeWholeInAnyChunking_data() {
    QTest::addColumn<int>("chunkSize");
    for (int size : {1, 2, 3, 5, 7, 64})
        QTest::addRow("%d bytes at a time", size) << size;
}

void tst_Link::responsesComeWholeInAnyChunking() {
    QFETCH(int, chunkSize);
    testing::PtyPair pty;
    const testing::Ticks ticks;
    panel::PanelLink link(LinkProfile::Monitor());
    link.Open(PortAt(pty.portPath()));
    Reports reports(link);

    const QByteArray wire = "*P05~*V05321~~*J05128~*S05000~*J05x~*F052~*L0";
    for (qsizetype at = 0; at < wire.size(); at += chunkSize) {
        pty.send(wire.mid(at, chunkSize));
        QCoreApplication::processEvents();
    }
    const QStringList expected{"*P05", "*V05321", "*J05128", "*S05000", "*J05x", "*F052"};
    QTRY_COMPARE(reports.responses, expected);
    // Every response but the status changes what the window shows.
    QCOMPARE(reports.reportedIds, QStringList(5, QStringLiteral("05")));
    QTRY_COMPARE(link.UnfinishedTail(), QStringLiteral("*L0"));
}

void tst_Link::unfinishedResponseSurvivesAChangeOfPort() {
    testing::PtyPair first;
    testing::PtyPair second;
    const testing::Ticks ticks;
    panel::PanelLink link(LinkProfile::Monitor());
    Reports reports(link);
    link.Open(PortAt(first.portPath()));
    first.send("*V0");
    QTRY_COMPARE(link.UnfinishedTail(), QStringLiteral("*V0"));

    link.Open(PortAt(second.portPath()));
    second.send("9777~");
    QTRY_COMPARE(reports.responses, QStringList{QStringLiteral("*V09777")});
    QCOMPARE(link.UnfinishedTail(), QString());
}

void tst_Link::portThatWillNotOpenIsNotRetried() {
    testing::ReturningDevice device;
    panel::PanelLink link(LinkProfile::Monitor());
    Reports reports(link);
    link.Open(PortAt(device.path()));
    QCOMPARE(reports.kinds(), QList<Kind>{Kind::OpenFailed});
    QCOMPARE(reports.states.back().port, PortAt(device.path()));
    QCOMPARE(reports.states.back().errorCode, qint64(QSerialPort::DeviceNotFoundError));

    // The device appears later: a failed open is the user's to repeat, not the link's.
    testing::PtyPair pty;
    device.plugIn(pty);
    QTest::qWait(3 * panel::PanelLink::RetryIntervalMs);
    QCOMPARE(reports.kinds(), QList<Kind>{Kind::OpenFailed});
    QCOMPARE(pty.takeReceived(), QByteArray());
}

void tst_Link::vanishedDeviceIsReleasedAndChoosingItAgainReconnects() {
    LinkOnDevice setUp;
    Reports reports(setUp.link);
    QCOMPARE(setUp.pty->receive(OpeningQueries.size()), OpeningQueries);
    const QString node = setUp.pty->portPath();
    QCOMPARE(DescriptorsOn(node), 2); // the link's and the pair's own port end

    setUp.unplug();
    QTRY_COMPARE(setUp.link.State().kind, Kind::Lost);
    QCOMPARE(setUp.link.State().port, PortAt(setUp.device.path()));
    QCOMPARE(DescriptorsOn(node), 1);
    setUp.link.Send(panel::LightOffFrame());
    QCOMPARE(reports.notSent, QStringList{QStringLiteral(">DOOO<")});

    // Back, and chosen again by the user before the link looked for it.
    setUp.plugInAgain();
    setUp.link.Open(PortAt(setUp.device.path()));
    QCOMPARE(setUp.link.State().kind, Kind::Connected);
    QVERIFY(!setUp.link.State().reconnected);
    QCOMPARE(setUp.pty->receive(OpeningQueries.size()), OpeningQueries);
}

void tst_Link::deviceThatComesBackIsReconnectedByItself() {
    LinkOnDevice setUp;
    Reports reports(setUp.link);
    setUp.unplug();
    QTRY_COMPARE(reports.kinds(), QList<Kind>{Kind::Lost});
    // Tries while the device is away fail without a word.
    QTest::qWait(2 * panel::PanelLink::RetryIntervalMs);
    QCOMPARE(reports.kinds(), QList<Kind>{Kind::Lost});

    setUp.plugInAgain();
    QTRY_COMPARE(reports.kinds(), (QList<Kind>{Kind::Lost, Kind::Settling}));
    // Nobody chose it: the link settles on a timer, handling events, and holds commands back.
    setUp.link.Send(panel::LightOnFrame());
    QCOMPARE(reports.notSent, QStringList{QStringLiteral(">LOOO<")});
    QTRY_COMPARE_WITH_TIMEOUT(reports.kinds(),
                              (QList<Kind>{Kind::Lost, Kind::Settling, Kind::Connected}), 10000);
    QVERIFY(reports.states.back().reconnected);
    QCOMPARE(reports.states.back().port, PortAt(setUp.device.path()));
    QCOMPARE(setUp.pty->receive(OpeningQueries.size()), OpeningQueries);
    setUp.pty->send("*V02777~");
    QTRY_COMPARE(reports.reportedIds, QStringList{QStringLiteral("02")});
}

void tst_Link::choosingAnotherPortStopsLookingForTheLostOne() {
    LinkOnDevice setUp;
    testing::PtyPair other;
    setUp.unplug();
    QTRY_COMPARE(setUp.link.State().kind, Kind::Lost);

    setUp.link.Open(PortAt(other.portPath()));
    QCOMPARE(other.receive(OpeningQueries.size()), OpeningQueries);
    setUp.plugInAgain();
    QTest::qWait(3 * panel::PanelLink::RetryIntervalMs);
    QCOMPARE(setUp.pty->takeReceived(), QByteArray());
    QCOMPARE(setUp.link.State().port, PortAt(other.portPath()));
    QCOMPARE(setUp.link.State().kind, Kind::Connected);
}

// The requester's settle: the program goes on, what the panel says meanwhile is read, and
// commands wait; once settled, nothing goes out that the program did not ask for.
void tst_Link::settlingOnATimerHandlesEventsAndHoldsCommands() {
    testing::PtyPair pty;
    panel::PanelLink link(LinkProfile::Requester(1));
    Reports reports(link);

    link.Open(PortAt(pty.portPath()));
    QCOMPARE(reports.kinds(), QList<Kind>{Kind::Settling});
    pty.send("*V01123~");
    QTRY_COMPARE(reports.responses, QStringList{QStringLiteral("*V01123")});
    link.Send(panel::LightOnFrame());
    QCOMPARE(reports.notSent, QStringList{QStringLiteral(">LOOO<")});
    QCOMPARE(pty.takeReceived(), QByteArray());

    QTRY_COMPARE(reports.kinds(), (QList<Kind>{Kind::Settling, Kind::Connected}));
    QCOMPARE(link.Known().firmware, std::optional<QString>(QStringLiteral("123")));
    link.Send(panel::LightOffFrame());
    QCOMPARE(pty.receive(6), QByteArray(">DOOO<"));
}

// The monitor shows the panel's responses as they came: one that line ends lead reports
// nothing. The requester reads it as a panel that ends its answers with CR LF means it.
void tst_Link::lineEndsBeforeAResponse_data() {
    QTest::addColumn<LinkProfile>("profile");
    QTest::addColumn<QStringList>("reportedIds");
    QTest::newRow("monitor") << LinkProfile::Monitor() << QStringList{QStringLiteral("01")};
    QTest::newRow("requester") << LinkProfile::Requester(0)
                               << QStringList{QStringLiteral("01"), QStringLiteral("02")};
}

void tst_Link::lineEndsBeforeAResponse() {
    QFETCH(LinkProfile, profile);
    QFETCH(QStringList, reportedIds);
    testing::PtyPair pty;
    const testing::Ticks ticks;
    panel::PanelLink link(profile);
    link.Open(PortAt(pty.portPath()));
    Reports reports(link);
    pty.send("*V01123~\r\n*V02456~");
    QTRY_COMPARE(reports.responses.size(), 2);
    QCOMPARE(reports.reportedIds, reportedIds);
}

void tst_Link::unfinishedTailIsBoundedWhereAsked() {
    testing::PtyPair pty;
    panel::PanelLink link(LinkProfile::Requester(0));
    link.Open(PortAt(pty.portPath()));
    Reports reports(link);

    // A device that streams without ever ending a response.
    const QByteArray noise(64 * 1024, 'x');
    for (int i = 0; i < 16; ++i)
        pty.send(noise);
    pty.send("*B01");
    QTRY_VERIFY(link.UnfinishedTail().endsWith(QStringLiteral("x*B01")));
    QVERIFY(link.UnfinishedTail().size() <= link.Profile().tailLimit);
    // The newest characters are kept: an answer under way still completes.
    pty.send("042~");
    QTRY_COMPARE(reports.responses.size(), 1);
    QVERIFY(reports.responses.front().endsWith(QStringLiteral("x*B01042")));
}

void tst_Link::secondNameForAnOpenDeviceIsRefused() {
    testing::PtyPair pty;
    QTemporaryDir names;
    const QString otherName = names.filePath(QStringLiteral("panel"));
    QVERIFY(QFile::link(pty.portPath(), otherName));
    panel::PanelLink first(LinkProfile::Requester(0));
    panel::PanelLink second(LinkProfile::Requester(0));

    first.Open(PortAt(pty.portPath()));
    QCOMPARE(first.State().kind, Kind::Connected);
    second.Open({QStringLiteral("panel"), otherName});
    QCOMPARE(second.State().kind, Kind::OpenFailed);
    QCOMPARE(second.State().errorCode, qint64(QSerialPort::PermissionError));

    // Released with the port: the other name opens now.
    first.Close();
    second.Open({QStringLiteral("panel"), otherName});
    QCOMPARE(second.State().kind, Kind::Connected);
}

QTEST_GUILESS_MAIN(tst_Link)
#include "tst_link.moc"
