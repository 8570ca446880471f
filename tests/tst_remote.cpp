// What a client reads from a running kelvane-alpaca, without a server: its event stream in
// any chunking, its state and traffic lines, the address a user writes, and the name a port
// list gives it.
#include "remote/event_stream.h"
#include "remote/server_calls.h"
#include "remote/server_state.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using Events = QList<remote::StreamEvent>;
// These declarations let event lists and the two optionals serve as column types in the tables
// below.
Q_DECLARE_METATYPE(Events)
Q_DECLARE_METATYPE(std::optional<remote::ServerState>)
Q_DECLARE_METATYPE(std::optional<remote::TrafficLine>)

namespace {

// The ID defaults to empty, which is what an event carries as long as the stream has not named
// one.
remote::StreamEvent Event(const char* type, const char* data, const char* id = "") {
    return {QString::fromLatin1(type), QByteArray(data), QByteArray(id)};
}

// The events that the stream gives when it comes in pieces of `piece` bytes.
Events InPieces(const QByteArray& stream, qsizetype piece) {
    // Each call starts with a fresh reader, so nothing left over from one piece size can reach the
    // next.
    remote::EventStreamReader reader;
    Events events;
    // sliced() requires the range to lie inside the array, so the last piece is cut to what is
    // left: ten bytes in pieces of four come as 4, 4 and 2.
    for (qsizetype at = 0; at < stream.size(); at += piece)
        events += reader.Take(QByteArrayView(stream).sliced(at, qMin(piece, stream.size() - at)));
    return events;
}

// Answers every connection with the given bytes, as whatever listens on a port may.
class PlayedServer : public QTcpServer {
public:
    // Without a port number, listen() takes a free one, so tests can run side by side. The answer
    // is written as soon as a client connects, without reading its request, and leaves once the
    // event loop runs.
    explicit PlayedServer(const QByteArray& answer) : m_answer(answer) {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = nextPendingConnection())
                client->write(m_answer);
        });
    }

    // The port is known only after listen(), which the constructor has already called.
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }

private:
    QByteArray m_answer;
};

// What a call's answer means, from a server that answers with the given bytes.
remote::CallResult AnswerOf(const QByteArray& answer) {
    // The server and the manager are locals declared ahead of the call because both must live
    // until the reply has been read.
    PlayedServer server(answer);
    QNetworkAccessManager manager;
    remote::SetUpForLocalServers(manager);
    QNetworkReply* reply = remote::ServerCalls(manager, server.url(), "ctl").GetState();
    // Server and client share this thread, so neither moves until wait() runs the event loop. The
    // spy is set up before that, while the reply cannot have finished yet, and waits for ten
    // seconds at most.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    return remote::ResultOf(*reply, false);
}

} // namespace

class tst_Remote : public QObject {
    Q_OBJECT

private slots:
    void eventStream_data();
    void eventStream();
    void anEventBeyondTheLimitBreaksTheStream();
    void state_data();
    void state();
    void trafficLine_data();
    void trafficLine();
    void serverUrl_data();
    void serverUrl();
    void serverName();
    void answers_data();
    void answers();
};

// An event is given out at the empty line that ends it. Type and data start afresh after that
// line, while the ID carries over.
void tst_Remote::eventStream_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<Events>("events");
    QTest::newRow("traffic with its number")
        << QByteArray("event: traffic\nid: 7\ndata: {\"Number\":7}\n\n")
        << Events{Event("traffic", "{\"Number\":7}", "7")};
    // The state event has an empty ID since no id line came before it; the ID of the second event
    // does not reach back.
    QTest::newRow("state, then traffic")
        << QByteArray("event: state\ndata: {}\n\nevent: traffic\nid: 1\ndata: x\n\n")
        << Events{Event("state", "{}"), Event("traffic", "x", "1")};
    QTest::newRow("an event without a type is a message")
        << QByteArray("data: x\n\n") << Events{Event("message", "x")};
    // A line that starts with a colon is a comment. The empty lines after it find no data
    // collected and so give no event.
    QTest::newRow("comments keep it alive and are no events")
        << QByteArray(": keep-alive\n\n:\n\nevent: state\ndata: {}\n\n")
        << Events{Event("state", "{}")};
    // The first CR after "a" ends the data line and the second makes the empty line that ends the
    // event. The next event names no type, so it is a "message" and not another "state".
    QTest::newRow("CR LF and lone CR end lines")
        << QByteArray("event: state\r\ndata: a\r\rdata: b\r\n\r\n")
        << Events{Event("state", "a"), Event("message", "b")};
    // "data" without a colon counts as a data line with an empty value, so a, b and nothing join
    // to "a\nb\n", with a line feed at the end.
    QTest::newRow("data lines join with line feeds")
        << QByteArray("data: a\ndata:b\ndata\n\n") << Events{Event("message", "a\nb\n")};
    QTest::newRow("only one space after the colon goes")
        << QByteArray("data:  a\n\n") << Events{Event("message", " a")};
    // The empty line drops the type even though no event came of it. Otherwise the data after it
    // would wrongly be given as "state".
    QTest::newRow("a type without data makes no event")
        << QByteArray("event: state\n\ndata: x\n\n") << Events{Event("message", "x")};
    QTest::newRow("the ID stays for the events after")
        << QByteArray("id: 4\ndata: a\n\ndata: b\n\n")
        << Events{Event("message", "a", "4"), Event("message", "b", "4")};
    QTest::newRow("unknown fields are passed over")
        << QByteArray("retry: 10\nfoo: bar\ndata: x\n\n") << Events{Event("message", "x")};
    // The data line is complete but the empty line is not there yet, so nothing is given out, even
    // at the end of the input.
    QTest::newRow("an unfinished event waits")
        << QByteArray("event: state\ndata: {}\n") << Events{};
}

// Every chunking gives the same events: a byte at a time splits CR LF between two reads.
void tst_Remote::eventStream() {
    // The last round passes the whole stream at once, so one call holding several events is
    // covered as well as single bytes.
    QFETCH(QByteArray, stream);
    QFETCH(Events, events);
    for (qsizetype piece = 1; piece <= stream.size(); ++piece)
        QCOMPARE(InPieces(stream, piece), events);
}

void tst_Remote::anEventBeyondTheLimitBreaksTheStream() {
    // The limit is 64 bytes here to keep the test small. An ordinary event passes, and the same
    // reader is looked at again at the end.
    remote::EventStreamReader reader(64);
    QCOMPARE(reader.Take("data: small\n\n"), Events{Event("message", "small")});
    // Without a line end, and in lines: either way the event under way grows past the limit.
    for (const QByteArray& flood : {QByteArray(100, 'x'), QByteArray("data: 0123456789\n")}) {
        // Ten rounds make 1000 bytes without a line end, or 170 bytes in data lines of 17. The
        // first grows a single line, the second the collected data, so both have to count towards
        // the limit.
        remote::EventStreamReader flooded(64);
        for (int i = 0; i < 10; ++i)
            flooded.Take(flood);
        // Overflow is final for a reader: the empty line and the proper event after it give
        // nothing. Going on needs a new reader.
        QVERIFY(flooded.Overflowed());
        QCOMPARE(flooded.Take("\n\ndata: late\n\n"), Events{});
    }
    // The reader that took only the small event stays usable, so overflow belongs to the one
    // reader that met it.
    QVERIFY(!reader.Overflowed());
}

void tst_Remote::state_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<remote::ServerState>>("state");
    // Frequency and CalibratorState in the JSON have no counterpart set here, so reading them must
    // not change the result.
    remote::ServerState full;
    full.port = QStringLiteral("/dev/pts/3");
    full.connected = true;
    full.connection = QStringLiteral("connected");
    full.report.id = QStringLiteral("01");
    full.report.firmware = QStringLiteral("123");
    full.report.brightness = 128;
    full.report.frequencyCode = 3;
    full.report.lightOn = true;
    full.next = 42;
    QTest::newRow("connected, everything reported")
        << QByteArray(R"j({"Port":"/dev/pts/3","Connected":true,"Connecting":false,
            "Connection":"connected","Report":{"ID":"01","Firmware":"123","Brightness":128,
            "FrequencyCode":3,"Frequency":"1.95 kHz","Light":true},"CalibratorState":3,
            "Next":42})j")
        << std::optional(full);
    // The connection text contains a closing parenthesis followed by a quote, which would end a
    // plain raw string. The "j" in the delimiters of the literal prevents that.
    remote::ServerState lost;
    lost.port = QStringLiteral("/dev/ttyUSB0");
    lost.connection = QStringLiteral("not connected (the device went away)");
    // A null in the report leaves the field unset and does not make it 0, false or empty text.
    QTest::newRow("nothing reported yet")
        << QByteArray(R"j({"Port":"/dev/ttyUSB0","Connected":false,"Connecting":false,
            "Connection":"not connected (the device went away)","Report":{"ID":null,
            "Firmware":null,"Brightness":null,"FrequencyCode":null,"Frequency":null,
            "Light":null},"CalibratorState":0,"Next":0})j")
        << std::optional(lost);
    // JSON that is valid but lacks the fields of a state gives no state at all, instead of one
    // filled with defaults.
    QTest::newRow("another server's JSON")
        << QByteArray(R"j({"Value":1,"ErrorNumber":0})j") << std::optional<remote::ServerState>();
    QTest::newRow("no JSON") << QByteArray("<html>") << std::optional<remote::ServerState>();
    // 1.5 is refused and not cut to 1, as Next has to be a whole number.
    QTest::newRow("Next not a whole number")
        << QByteArray(R"j({"Port":"p","Connected":true,"Next":1.5})j")
        << std::optional<remote::ServerState>();
    // The text "yes" is not converted: Connected must be a JSON true or false.
    QTest::newRow("Connected not a truth value")
        << QByteArray(R"j({"Port":"p","Connected":"yes","Next":1})j")
        << std::optional<remote::ServerState>();
}

void tst_Remote::state() {
    QFETCH(QByteArray, json);
    QFETCH(std::optional<remote::ServerState>, state);
    QCOMPARE(remote::ReadState(json), state);
}

// The values expected are number, whether it was sent, text and origin; Time is not among them.
// The escapes in the raw strings reach the JSON parser undecoded, while those in the expected text
// are decoded by the compiler, and the two must meet in the same characters.
void tst_Remote::trafficLine_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<remote::TrafficLine>>("line");
    QTest::newRow("sent")
        << QByteArray(R"j({"Number":7,"Time":"2026-12-15T23:59:59.123Z","Direction":"sent",
            "Text":">LOOO<","Origin":"client 12 at 127.0.0.1"})j")
        << std::optional(remote::TrafficLine{7, true, ">LOOO<", "client 12 at 127.0.0.1"});
    // One character a byte, control characters and all.
    QTest::newRow("received, with a line end and a high byte")
        << QByteArray(R"j({"Number":8,"Direction":"received","Text":"\r\n*L01\u00ff",
            "Origin":"unasked"})j")
        << std::optional(remote::TrafficLine{8, false, "\r\n*L01\u00ff", "unasked"});
    // The direction has two accepted values, and any other gives no line instead of counting as
    // received.
    QTest::newRow("neither sent nor received")
        << QByteArray(R"j({"Number":1,"Direction":"up","Text":"x"})j")
        << std::optional<remote::TrafficLine>();
    QTest::newRow("no number") << QByteArray(R"j({"Direction":"sent","Text":"x"})j")
                               << std::optional<remote::TrafficLine>();
}

void tst_Remote::trafficLine() {
    QFETCH(QByteArray, json);
    QFETCH(std::optional<remote::TrafficLine>, line);
    QCOMPARE(remote::ReadTrafficLine(json), line);
}

// An empty second column stands for an address that is refused.
void tst_Remote::serverUrl_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("url");
    QTest::newRow("whole") << "http://127.0.0.1:11111"
                           << "http://127.0.0.1:11111";
    // A lone slash is dropped, so both spellings give one and the same URL, while any longer path
    // is refused.
    QTest::newRow("with a slash") << "http://127.0.0.1:11112/"
                                  << "http://127.0.0.1:11112";
    QTest::newRow("without the scheme") << "localhost:8080"
                                        << "http://localhost:8080";
    QTest::newRow("Alpaca's port unless given") << "127.0.0.1"
                                                << "http://127.0.0.1:11111";
    QTest::newRow("IPv6") << "http://[::1]:11111"
                          << "http://[::1]:11111";
    QTest::newRow("a path") << "http://127.0.0.1:11111/api"
                            << "";
    QTest::newRow("a query") << "http://127.0.0.1:11111/?a=1"
                             << "";
    QTest::newRow("HTTPS, which the server does not speak") << "https://127.0.0.1"
                                                            << "";
    // 70000 is above 65535, the highest port, and is refused instead of being replaced by the
    // default.
    QTest::newRow("a port out of range") << "127.0.0.1:70000"
                                         << "";
    QTest::newRow("empty") << ""
                           << "";
}

// A refusal becomes an empty string so that one text column can hold both outcomes.
void tst_Remote::serverUrl() {
    QFETCH(QString, written);
    QFETCH(QString, url);
    const std::optional<QUrl> read = remote::ServerUrl(written);
    QCOMPARE(read ? read->toString() : QString(), url);
}

void tst_Remote::serverName() {
    QCOMPARE(remote::ServerName(QUrl("http://127.0.0.1:11111"), "/dev/ttyUSB0"),
             QStringLiteral("kelvane-alpaca at 127.0.0.1:11111 (panel on /dev/ttyUSB0)"));
    // An IPv6 host keeps its brackets in the name; without them the port would read like one more
    // group of the address.
    QCOMPARE(remote::ServerName(QUrl("http://[::1]:8080"), "COM3"),
             QStringLiteral("kelvane-alpaca at [::1]:8080 (panel on COM3)"));
}

void tst_Remote::answers_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("failure");
    // Content-Length is worked out from the body, so the client knows where the answer ends and
    // does not wait for more.
    const auto http = [](const QByteArray& status, const QByteArray& body) {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    };
    QTest::newRow("a state") << http("200 OK", R"j({"Port":"p","Connected":true,"Next":1})j")
                             << int(remote::CallResult::Kind::Done) << "";
    // The failure text is made of the HTTP status and the body of the answer, so the server's own
    // explanation reaches the user.
    QTest::newRow("a refusal, in the server's words")
        << http("400 Bad Request", "no such path: /kelvane/v1/state")
        << int(remote::CallResult::Kind::Refused) << "HTTP 400: no such path: /kelvane/v1/state";
    // Whatever answers on the port is outside input: no more than a bounded part of it is held.
    QTest::newRow("longer than any answer of the server's")
        << http("200 OK", QByteArray(3 << 20, 'x')) << int(remote::CallResult::Kind::Refused)
        << "its answer is longer than any of kelvane-alpaca's";
}

// Status 200 does not settle the outcome: the last row sends 3 << 20 bytes, 3 MiB, with that
// status and must still come out as refused, with a text of its own in place of the body.
void tst_Remote::answers() {
    QFETCH(QByteArray, answer);
    QFETCH(int, kind);
    QFETCH(QString, failure);
    const remote::CallResult result = AnswerOf(answer);
    QCOMPARE(int(result.kind), kind);
    QCOMPARE(result.failure, failure);
}

QTEST_GUILESS_MAIN(tst_Remote)
#include "tst_remote.moc"
