// kelvane-alpaca measured from outside, as its clients meet it: the real program on the panel
// simulator, side by side in one run with a floor, the same HTTP library answering the same
// JSON at once from its own thread, in a process of its own as the server is. What the server
// adds over the floor is its own cost: its event loop, the protocol and the envelope.
#include "children.h"
#include "figures.h"
#include "kept_connection.h"
#include "measure.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <microhttpd.h>
#include <netinet/in.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {
namespace {

// Keep-alive GETs: rounds taken in turn by the server and the floor, each a median.
constexpr int LatencyRounds = 31;
constexpr int RequestsPerRound = 100;
// Requests a second: clients at once (a browser's share and a few programs), each with this
// many requests, in rounds taken in turn.
constexpr int Clients = 4;
constexpr int RequestsPerClient = 1000;
constexpr int ThroughputRounds = 5;
// From CalibratorOn to Ready, against the simulator's own answers to the same two frames.
constexpr int SwitchRuns = 51;

const QByteArray StatePath = "/api/v1/covercalibrator/0/calibratorstate";

// The same library answering one body at once, the way it runs fastest: on a thread of its
// own (epoll on Linux), with no program around it.
class FloorServer {
public:
    FloorServer(quint16 port, const QByteArray& body) : m_body(body) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_daemon = MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD, 0, nullptr, nullptr,
                                    &FloorServer::Answer, this, MHD_OPTION_SOCK_ADDR, &address,
                                    MHD_OPTION_END);
        if (!m_daemon)
            throw std::runtime_error("the floor server would not start");
    }
    ~FloorServer() { MHD_stop_daemon(m_daemon); }
    FloorServer(const FloorServer&) = delete;
    FloorServer& operator=(const FloorServer&) = delete;

private:
    // Answers once the request is whole (an answer to its head alone would close the
    // connection after it, as the server's refusals do).
    static MHD_Result Answer(void* self, MHD_Connection* connection, const char*, const char*,
                             const char*, const char*, std::size_t* uploadSize, void** request) {
        if (!*request || *uploadSize != 0) {
            *request = self;
            *uploadSize = 0;
            return MHD_YES;
        }
        const QByteArray& body = static_cast<FloorServer*>(self)->m_body;
        MHD_Response* response = MHD_create_response_from_buffer(
            std::size_t(body.size()), const_cast<char*>(body.constData()), MHD_RESPMEM_PERSISTENT);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return queued;
    }

    QByteArray m_body;
    MHD_Daemon* m_daemon = nullptr;
};

QStringList ServerArguments(const QByteArray& port, quint16 httpPort) {
    return {QStringLiteral("--port"),           QString::fromUtf8(port),
            QStringLiteral("--settle"),         QStringLiteral("0"),
            QStringLiteral("--http-port"),      QString::number(httpPort),
            QStringLiteral("--discovery-port"), QString::number(FreePort()),
            QStringLiteral("--line-port"),      QStringLiteral("0")};
}

double MedianGetUs(KeptConnection& connection, const QByteArray& request) {
    std::vector<double> times;
    for (int i = 0; i < RequestsPerRound; ++i) {
        const auto start = Clock::now();
        connection.Ask(request);
        times.push_back(MicrosecondsSince(start));
    }
    return Median(times);
}

double RequestsPerSecond(quint16 port, const QByteArray& request) {
    const auto start = Clock::now();
    {
        std::vector<std::jthread> clients;
        for (int client = 0; client < Clients; ++client)
            clients.emplace_back([port, &request] {
                KeptConnection connection(port);
                for (int i = 0; i < RequestsPerClient; ++i)
                    connection.Ask(request);
            });
    }
    return Clients * RequestsPerClient / (MicrosecondsSince(start) / 1e6);
}

// From PUT calibratoron to the first GET calibratorstate that says Ready (3), polling back to
// back on the same connection, as a client that waits for the light.
double ReadyUs(KeptConnection& connection, int brightness) {
    const auto start = Clock::now();
    connection.Ask(Put("/api/v1/covercalibrator/0/calibratoron",
                       "Brightness=" + QByteArray::number(brightness)));
    while (!connection.Ask(Get(StatePath)).contains("\"Value\":3"))
        if (MicrosecondsSince(start) > PatienceMs * 1e3)
            throw std::runtime_error("the calibrator did not become Ready");
    return MicrosecondsSince(start);
}

} // namespace

void ServeFloor(quint16 port, const QByteArray& body) {
    const FloorServer floor(port, body);
    std::puts("floor serving");
    std::fflush(stdout);
    // Until the benchmark stops it.
    while (std::getchar() != EOF) {
    }
}

void ReportAlpaca(const QString& server, const QString& simulator) {
    // Everything on one processor, the programs started here included: the servers are then
    // measured alike. Across processors, a wake-up cost about 35 us on the virtual machine
    // measured, and whether a server's thread woke across them came and went between runs.
    KeepToOneProcessor();
    const QTemporaryDir runtime;
    Child panel(simulator, {}, runtime.path());
    const QByteArray panelPort = panel.LineWith(QProcess::StandardOutput, "/");
    Child directPanel(simulator, {}, runtime.path());
    DirectLine direct(directPanel.LineWith(QProcess::StandardOutput, "/"));
    const quint16 httpPort = FreePort();
    Child alpaca(server, ServerArguments(panelPort, httpPort), runtime.path());
    alpaca.LineWith(QProcess::StandardError, "serving");

    KeptConnection client(httpPort);
    client.Ask(Put("/api/v1/covercalibrator/0/connected", "Connected=true"));
    const quint16 floorPort = FreePort();
    Child floor(QCoreApplication::applicationFilePath(),
                {QStringLiteral("alpaca-floor"), QString::number(floorPort),
                 QString::fromUtf8(client.Ask(Get(StatePath)))},
                runtime.path());
    floor.LineWith(QProcess::StandardOutput, "floor");
    KeptConnection floorClient(floorPort);

    const std::vector<double> latency = InterleavedMedians(
        LatencyRounds, {[&] { return MedianGetUs(client, Get(StatePath)); },
                        [&] { return MedianGetUs(floorClient, Get(StatePath)); }});
    Report("alpaca_get_us", latency[0], "us");
    Report("floor_get_us", latency[1], "us");
    Report("alpaca_get_ratio", latency[0] / latency[1], "x");

    const std::vector<double> throughput = InterleavedMedians(
        ThroughputRounds, {[&] { return RequestsPerSecond(httpPort, Get(StatePath)); },
                           [&] { return RequestsPerSecond(floorPort, Get(StatePath)); }});
    Report("alpaca_requests_per_second", throughput[0], "1/s", 0);
    Report("floor_requests_per_second", throughput[1], "1/s", 0);

    int brightness = 0;
    const std::vector<double> switching = InterleavedMedians(
        SwitchRuns, {[&] { return ReadyUs(client, brightness = (brightness + 37) % 256); },
                     [&] {
                         return direct.AnswersUs({">LOOO<", ">B120<"});
                     }});
    Report("calibratoron_ready_us", switching[0], "us");
    Report("simulator_answer_us", switching[1], "us");
    Report("calibratoron_ready_ratio", switching[0] / switching[1], "x");
}

} // namespace bench
