// Requests that wait for their answers, on pseudo-terminals through the real serial layer: what
// counts as an answer (the value asked for, only after the frame went out, after line ends),
// and how a request ends when no answer comes, the device goes away or no port is open.
#include "panel/panel_link.h"
#include "panel/requests.h"
#include "support/pty_pair.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using panel::Request;
using Outcome = panel::RequestOutcome;

Q_DECLARE_METATYPE(panel::Request)

namespace {

// A link on a panel played by the test, settled at once.
struct LinkOnPanel {
    LinkOnPanel() : link(std::make_unique<panel::PanelLink>(panel::LinkProfile::Requester(0))) {
        link->Open({QStringLiteral("panel"), pty.portPath()});
    }

    // Starts the request and returns its outcome once it has finished.
    std::optional<Outcome> run(const Request& request, int timeoutMs = 2000,
                               const std::function<void()>& meanwhile = {}) {
        std::optional<Outcome> outcome;
        connect(request, timeoutMs, outcome);
        if (meanwhile)
            meanwhile();
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, timeoutMs + 5000))
            return std::nullopt;
        return outcome;
    }

    void connect(const Request& request, int timeoutMs, std::optional<Outcome>& outcome) {
        panel::PanelRequest* started = link->Start(request, timeoutMs, asker);
        QObject::connect(started, &panel::PanelRequest::Finished, started,
                         [&outcome](const Outcome& finished) { outcome = finished; });
    }

    // Who asks for the requests started here.
    QString asker;
    testing::PtyPair pty;
    std::unique_ptr<panel::PanelLink> link;
};

// A panel on a thread of its own that answers every frame at once and chatters between
// answers, so that bytes keep arriving while the program starts its next request.
class ChattyPanel {
public:
    explicit ChattyPanel(const testing::PtyPair& pty) : m_thread([this, &pty] { Run(pty); }) {}
    ~ChattyPanel() {
        m_stop = true;
        m_thread.join();
    }

private:
    void Run(const testing::PtyPair& pty) {
        QByteArray frames;
        // Each send may wait for room in the line; once the test has ended (passed or failed),
        // nothing reads there any more, and the panel must stop all the same.
        while (!m_stop) {
            frames += pty.takeReceived(1);
            for (; frames.size() >= 6; frames.remove(0, 6))
                pty.send("*" + frames.mid(1, 1) + "01~", m_stop);
            pty.send("*S01000~", m_stop);
        }
    }

    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace

class tst_Requests : public QObject {
    Q_OBJECT

private slots:
    void framesAndAnswersOfEachRequest_data();
    void framesAndAnswersOfEachRequest();
    void answerIsTakenOnlyWhenItFits_data();
    void answerIsTakenOnlyWhenItFits();
    void answerAlreadyWaitingIsNotTaken();
    void answerBegunBeforeTheFrameIsNotTaken();
    void backToBackRequestsWhileAnswersArrive();
    void requestsWaitTheirTurnAndExpireUnsent();
    void withdrawnRequestIsNeverSent();
    void noAnswerEndsTheRequestNoSoonerThanItsTimeOut();
    void deviceGoingAwayEndsTheRequest();
    void requestsThatCannotGoOutSendNothing();
    void askerComesBackWithTheTrafficItCaused();
    void responseBegunUnderOneRequestIsItsAskers();
    void writtenComesOnceTheFramesAreOut();
    void framesGoOutWithoutWaitingForTheEventLoop();
};

void tst_Requests::framesAndAnswersOfEachRequest_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<panel::PanelReport>("report");
    panel::PanelReport on;
    on.id = QStringLiteral("01");
    on.lightOn = true;
    QTest::newRow("on") << Request::LightOn() << QByteArray(">LOOO<") << QByteArray("*L01~") << on;
    panel::PanelReport off = on;
    off.lightOn = false;
    QTest::newRow("off") << Request::LightOff() << QByteArray(">DOOO<") << QByteArray("*D01~")
                         << off;
    panel::PanelReport level;
    level.id = QStringLiteral("01");
    level.brightness = 9;
    QTest::newRow("brightness") << Request::SetBrightness(9) << QByteArray(">B009<")
                                << QByteArray("*B01009~") << level;
    panel::PanelReport frequency;
    frequency.id = QStringLiteral("01");
    frequency.frequencyCode = 5;
    QTest::newRow("frequency") << Request::SetFrequency(5) << QByteArray(">FOO5<")
                               << QByteArray("*F015~") << frequency;
    panel::PanelReport status;
    status.id = QStringLiteral("01");
    status.brightness = 128;
    status.firmware = QStringLiteral("123");
    status.frequencyCode = 7;
    // In any order, with noise between.
    QTest::newRow("status") << Request::Status() << QByteArray(">SOOO<>JOOO<>VOOO<>QOOO<")
                            << QByteArray("*Q017~*S01000~junk~*V01123~*J01128~") << status;
}

void tst_Requests::framesAndAnswersOfEachRequest() {
    QFETCH(Request, request);
    QFETCH(QByteArray, frames);
    QFETCH(QByteArray, answers);
    QFETCH(panel::PanelReport, report);
    LinkOnPanel setUp;
    QByteArray wire;
    const auto outcome = setUp.run(request, 5000, [&] {
        wire = setUp.pty.receive(frames.size());
        setUp.pty.send(answers);
    });
    QCOMPARE(wire, frames);
    QVERIFY(outcome);
    QCOMPARE(outcome->kind, Outcome::Kind::Answered);
    QCOMPARE(outcome->sent.join(QString()).toLatin1(), frames);
    QCOMPARE(outcome->report, report);
    QCOMPARE(setUp.link->Known(), report);
}

void tst_Requests::answerIsTakenOnlyWhenItFits_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("answers");
    QTest::newRow("stale brightness, then the one asked for")
        << Request::SetBrightness(20) << QByteArray("*B01010~*B01020~")
        << QStringList{QStringLiteral("*B01020")};
    QTest::newRow("stale frequency, then the one asked for")
        << Request::SetFrequency(3) << QByteArray("*F012~*F013~")
        << QStringList{QStringLiteral("*F013")};
    QTest::newRow("other letters pass by") << Request::LightOn() << QByteArray("*D01~*P01~*L01~")
                                           << QStringList{QStringLiteral("*L01")};
    QTest::newRow("line ends before each answer")
        << Request::SetBrightness(40) << QByteArray("*B01040~\r\n*B01040~")
        << QStringList{QStringLiteral("*B01040")};
    QTest::newRow("line end before the first answer")
        << Request::SetBrightness(40) << QByteArray("\r\n*B01040~")
        << QStringList{QStringLiteral("*B01040")};
    // The status query's own answer comes first, and is kept with the others.
    QTest::newRow("status, with its own answer")
        << Request::Status() << QByteArray("*S01001~*J01128~*V01123~*Q013~")
        << QStringList{QStringLiteral("*S01001"), QStringLiteral("*J01128"),
                       QStringLiteral("*V01123"), QStringLiteral("*Q013")};
}

void tst_Requests::answerIsTakenOnlyWhenItFits() {
    QFETCH(Request, request);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, answers);
    LinkOnPanel setUp;
    const auto outcome = setUp.run(request, 5000, [&] { setUp.pty.send(reply); });
    QVERIFY(outcome);
    QCOMPARE(outcome->kind, Outcome::Kind::Answered);
    QCOMPARE(outcome->answers, answers);
}

void tst_Requests::answerAlreadyWaitingIsNotTaken() {
    LinkOnPanel setUp;
    // A late answer to an earlier try is on the line, unread, when the request starts.
    setUp.pty.send("*L01~");
    const auto outcome = setUp.run(Request::LightOn(), 300);
    QVERIFY(outcome);
    QCOMPARE(outcome->kind, Outcome::Kind::NoAnswer);
    QCOMPARE(outcome->answers, QStringList());
}

void tst_Requests::answerBegunBeforeTheFrameIsNotTaken() {
    LinkOnPanel setUp;
    setUp.pty.send("*L0");
    QTRY_COMPARE(setUp.link->UnfinishedTail(), QStringLiteral("*L0"));
    QByteArray wire;
    const auto outcome = setUp.run(Request::LightOn(), 5000, [&] {
        wire = setUp.pty.receive(6);
        setUp.pty.send("1~*L02~");
    });
    QCOMPARE(wire, QByteArray(">LOOO<"));
    QVERIFY(outcome);
    QCOMPARE(outcome->answers, QStringList{QStringLiteral("*L02")});
}

void tst_Requests::backToBackRequestsWhileAnswersArrive() {
    // A client that sends its next command as soon as the last one is answered, as a script or
    // a server under several clients does, while the panel's bytes keep coming: every request
    // is answered and the port stays open.
    constexpr int Requests = 1000;
    LinkOnPanel setUp;
    ChattyPanel panel(setUp.pty);
    int answered = 0;
    std::optional<Outcome> failed;
    // An event loop of its own: QTest's waits sleep between passes, no client does.
    QEventLoop loop;
    std::function<void()> startNext = [&] {
        const panel::Request request = answered % 2 ? Request::LightOff() : Request::LightOn();
        QObject::connect(setUp.link->Start(request), &panel::PanelRequest::Finished,
                         setUp.link.get(), [&](const Outcome& outcome) {
                             if (!outcome.Succeeded()) {
                                 failed = outcome;
                                 loop.quit();
                             } else if (++answered < Requests) {
                                 QTimer::singleShot(0, setUp.link.get(), startNext);
                             } else {
                                 loop.quit();
                             }
                         });
    };
    startNext();
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY2(!failed, qPrintable(QStringLiteral("request %1 failed: %2")
                                     .arg(answered + 1)
                                     .arg(failed ? failed->Failure() : QString())));
    QCOMPARE(answered, Requests);
    QCOMPARE(setUp.link->State().kind, panel::LinkState::Kind::Connected);
}

void tst_Requests::requestsWaitTheirTurnAndExpireUnsent() {
    // A panel that does not answer holds the line: the requests behind the first wait, and one
    // whose time runs out meanwhile ends unsent, its frame never written.
    LinkOnPanel setUp;
    std::optional<Outcome> first, second, third;
    setUp.connect(Request::SetBrightness(1), 1500, first);
    setUp.connect(Request::SetBrightness(2), 200, second);
    setUp.connect(Request::SetBrightness(3), 5000, third);
    QTRY_VERIFY(second);
    QCOMPARE(second->kind, Outcome::Kind::NotSent);
    QCOMPARE(second->sent, QStringList());
    QCOMPARE(setUp.pty.receive(6), QByteArray(">B001<"));
    QTRY_VERIFY_WITH_TIMEOUT(first, 5000);
    QCOMPARE(first->kind, Outcome::Kind::NoAnswer);

    // The third goes out once the first has ended, and takes its answer.
    QCOMPARE(setUp.pty.receive(6), QByteArray(">B003<"));
    setUp.pty.send("*B01003~");
    QTRY_VERIFY(third);
    QCOMPARE(third->kind, Outcome::Kind::Answered);
    QCOMPARE(third->sent, QStringList{QStringLiteral(">B003<")});
}

void tst_Requests::withdrawnRequestIsNeverSent() {
    LinkOnPanel setUp;
    std::optional<Outcome> first, second, third;
    setUp.connect(Request::LightOn(), 5000, first);
    panel::PanelRequest* waiting = setUp.link->Start(Request::SetBrightness(7), 5000);
    QObject::connect(waiting, &panel::PanelRequest::Finished, waiting,
                     [&second](const Outcome& outcome) { second = outcome; });
    setUp.connect(Request::LightOff(), 5000, third);
    QCOMPARE(setUp.pty.receive(6), QByteArray(">LOOO<"));
    QVERIFY(waiting->Withdraw());
    QTRY_VERIFY(second);
    QCOMPARE(second->kind, Outcome::Kind::Withdrawn);

    setUp.pty.send("*L01~");
    QCOMPARE(setUp.pty.receive(6), QByteArray(">DOOO<"));
    setUp.pty.send("*D01~");
    QTRY_VERIFY(third);
    QCOMPARE(first->kind, Outcome::Kind::Answered);
    QCOMPARE(third->kind, Outcome::Kind::Answered);

    // Once its frame has gone, a request cannot be taken back.
    panel::PanelRequest* sent = setUp.link->Start(Request::LightOn(), 300);
    QCOMPARE(setUp.pty.receive(6), QByteArray(">LOOO<"));
    QVERIFY(!sent->Withdraw());
}

void tst_Requests::noAnswerEndsTheRequestNoSoonerThanItsTimeOut() {
    LinkOnPanel setUp;
    QElapsedTimer clock;
    clock.start();
    const auto outcome = setUp.run(Request::SetBrightness(10), 400);
    QVERIFY(outcome);
    QCOMPARE(outcome->kind, Outcome::Kind::NoAnswer);
    QCOMPARE(outcome->Failure(), QStringLiteral("no answer within 400 ms"));
    QCOMPARE(outcome->sent, QStringList{QStringLiteral(">B010<")});
    QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
}

void tst_Requests::deviceGoingAwayEndsTheRequest() {
    LinkOnPanel setUp;
    QByteArray wire;
    const auto outcome = setUp.run(Request::LightOn(), 5000, [&] {
        wire = setUp.pty.receive(6);
        setUp.pty.closeFarEnd();
    });
    QCOMPARE(wire, QByteArray(">LOOO<"));
    QVERIFY(outcome);
    QCOMPARE(outcome->kind, Outcome::Kind::DeviceWentAway);
    QCOMPARE(setUp.link->State().kind, panel::LinkState::Kind::Lost);
}

void tst_Requests::requestsThatCannotGoOutSendNothing() {
    LinkOnPanel setUp;
    const auto invalid = setUp.run(Request::SetBrightness(256));
    QVERIFY(invalid);
    QCOMPARE(invalid->kind, Outcome::Kind::Invalid);
    const auto noSuchFrequency = setUp.run(Request::SetFrequency(0));
    QVERIFY(noSuchFrequency);
    QCOMPARE(noSuchFrequency->kind, Outcome::Kind::Invalid);

    setUp.link->Close();
    const auto closed = setUp.run(Request::LightOn());
    QVERIFY(closed);
    QCOMPARE(closed->kind, Outcome::Kind::NotOpen);
    QCOMPARE(closed->sent, QStringList());
    QCOMPARE(setUp.pty.takeReceived(100), QByteArray());
}

// Frames and responses with the asker the link hands on with each, as the signals said.
struct Traffic {
    explicit Traffic(panel::PanelLink& link)
        : sent(&link, &panel::PanelLink::FrameSent),
          received(&link, &panel::PanelLink::ResponseReceived) {}

    static QList<QStringList> Lines(const QSignalSpy& spy) {
        QList<QStringList> lines;
        for (const QList<QVariant>& arguments : spy)
            lines.append({arguments.at(0).toString(), arguments.at(1).toString()});
        return lines;
    }

    QSignalSpy sent;
    QSignalSpy received;
};

void tst_Requests::askerComesBackWithTheTrafficItCaused() {
    LinkOnPanel setUp;
    Traffic traffic(*setUp.link);
    // The panel speaks before anything is asked.
    setUp.pty.send("*D01~");
    QTRY_COMPARE(traffic.received.size(), 1);
    setUp.asker = QStringLiteral("a client");
    const auto outcome = setUp.run(Request::LightOn(), 5000, [&] {
        QCOMPARE(setUp.pty.receive(6), QByteArray(">LOOO<"));
        setUp.pty.send("*L01~");
    });
    QVERIFY(outcome);
    // A frame sent alone, and its answer while no request is on the wire, have no asker.
    setUp.link->Send(QStringLiteral(">QOOO<"));
    QCOMPARE(setUp.pty.receive(6), QByteArray(">QOOO<"));
    setUp.pty.send("*Q013~");
    QTRY_COMPARE(traffic.received.size(), 3);
    const QList<QStringList> sent = {{">LOOO<", "a client"}, {">QOOO<", ""}};
    QCOMPARE(Traffic::Lines(traffic.sent), sent);
    const QList<QStringList> received = {{"*D01", ""}, {"*L01", "a client"}, {"*Q013", ""}};
    QCOMPARE(Traffic::Lines(traffic.received), received);
}

void tst_Requests::responseBegunUnderOneRequestIsItsAskers() {
    // The first request's answer comes too late, in two pieces: it began while the first
    // request was on the wire, and is dropped as it came when that request's time runs out;
    // its end comes after the second has gone out, before the second's answer.
    LinkOnPanel setUp;
    Traffic traffic(*setUp.link);
    std::optional<Outcome> first, second;
    QObject::connect(setUp.link->Start(Request::SetBrightness(1), 1000, QStringLiteral("first")),
                     &panel::PanelRequest::Finished, setUp.link.get(),
                     [&first](const Outcome& outcome) { first = outcome; });
    QObject::connect(setUp.link->Start(Request::LightOn(), 5000, QStringLiteral("second")),
                     &panel::PanelRequest::Finished, setUp.link.get(),
                     [&second](const Outcome& outcome) { second = outcome; });
    QCOMPARE(setUp.pty.receive(6), QByteArray(">B001<"));
    setUp.pty.send("*B01");
    QTRY_COMPARE(setUp.link->UnfinishedTail(), QStringLiteral("*B01"));
    QCOMPARE(setUp.pty.receive(6, 5000), QByteArray(">LOOO<"));
    QVERIFY(first);
    QCOMPARE(first->kind, Outcome::Kind::NoAnswer);
    setUp.pty.send("001~*L01~");
    QTRY_VERIFY(second);
    // Then the panel speaks unasked.
    setUp.pty.send("*S01000~");
    QTRY_COMPARE(traffic.received.size(), 4);
    const QList<QStringList> received = {
        {"*B01", "first"}, {"001", "second"}, {"*L01", "second"}, {"*S01000", ""}};
    QCOMPARE(Traffic::Lines(traffic.received), received);
    const QList<QStringList> sent = {{">B001<", "first"}, {">LOOO<", "second"}};
    QCOMPARE(Traffic::Lines(traffic.sent), sent);
}

void tst_Requests::writtenComesOnceTheFramesAreOut() {
    LinkOnPanel setUp;
    panel::PanelRequest* status = setUp.link->Start(Request::Status(), 5000);
    panel::PanelRequest* behind = setUp.link->Start(Request::LightOn(), 5000);
    QSignalSpy statusWritten(status, &panel::PanelRequest::Written);
    QSignalSpy behindWritten(behind, &panel::PanelRequest::Written);
    // Written before the event loop ran, it is told once the caller could connect.
    QCOMPARE(statusWritten.size(), 0);
    QTRY_COMPARE(statusWritten.size(), 1);
    QCOMPARE(setUp.pty.receive(24), QByteArray(">SOOO<>JOOO<>VOOO<>QOOO<"));
    // The request behind waits its turn: not written until the first has ended.
    QCOMPARE(behindWritten.size(), 0);
    setUp.pty.send("*S01000~*J01128~*V01123~*Q013~");
    QTRY_COMPARE(behindWritten.size(), 1);
    QCOMPARE(setUp.pty.receive(6), QByteArray(">LOOO<"));

    // A request that never goes out is never written.
    setUp.link->Close();
    panel::PanelRequest* unsent = setUp.link->Start(Request::LightOff(), 5000);
    QSignalSpy unsentWritten(unsent, &panel::PanelRequest::Written);
    QSignalSpy unsentFinished(unsent, &panel::PanelRequest::Finished);
    QTRY_COMPARE(unsentFinished.size(), 1);
    QCOMPARE(unsentWritten.size(), 0);
}

// A panel that answers at once waits for no pass of the program's event loop: a request's frames
// are on the line when it is started, and the next request's as soon as the answer before it
// has been taken. Nothing here runs the event loop between the steps.
void tst_Requests::framesGoOutWithoutWaitingForTheEventLoop() {
    LinkOnPanel setUp;
    setUp.link->Start(Request::Status(), 5000);
    setUp.link->Start(Request::LightOn(), 5000);
    // Read at the far end without the event loop (receive() would run it).
    QCOMPARE(setUp.pty.takeReceived(2000), QByteArray(">SOOO<>JOOO<>VOOO<>QOOO<"));

    setUp.link->TakeReceived("*S01000~*J01128~*V01123~*Q013~");
    QCOMPARE(setUp.pty.takeReceived(2000), QByteArray(">LOOO<"));
}

QTEST_GUILESS_MAIN(tst_Requests)
#include "tst_requests.moc"
