// indi_kelvane measured from outside, as an INDI client meets it: an intensity set through
// indiserver, from the client's newNumberVector to the setNumberVector that shows it Ok, side
// by side in one run with the same set on two floor devices under the same indiserver: the
// smallest libindi device, which shows it Ok at once, and a bare libindi device with a panel
// behind it, which writes the frame itself and shows it Ok once its simulator has answered.
// The driver's set waits for the panel: the simulator's own answer to the same frame, on a
// port of its own, is given beside them.
// A second indi_kelvane, under an indiserver of its own, reaches its panel in Network mode
// through kelvane-alpaca's line port, and makes the same set in the same rounds: what the
// server between them costs.
#include "children.h"
#include "figures.h"
#include "kept_connection.h"
#include "measure.h"

#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace bench {
namespace {

constexpr int SetRounds = 31;
constexpr int SetsPerRound = 20;
constexpr int ReadWaitMs = 100;
const QByteArray Driver = "Kelvane Panel";
const QByteArray Floor = "Bench Floor";
const QByteArray PanelFloor = "Bench Panel Floor";

// One client connection to indiserver: XML written as the stock clients write it, and the
// server's XML read as it comes, one vector at a time.
class IndiConnection {
public:
    explicit IndiConnection(quint16 port) {
        // The server may not listen yet.
        const auto start = Clock::now();
        while (!TryConnect(port))
            if (MicrosecondsSince(start) > PatienceMs * 1e3)
                throw std::runtime_error("indiserver does not listen");
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Send("<getProperties version=\"1.7\"/>\n");
    }
    ~IndiConnection() {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    IndiConnection(const IndiConnection&) = delete;
    IndiConnection& operator=(const IndiConnection&) = delete;

    void Send(const QByteArray& xml) {
        if (::send(m_socket, xml.constData(), std::size_t(xml.size()), MSG_NOSIGNAL) != xml.size())
            throw std::runtime_error("cannot write to indiserver");
    }

    // Reads up to a vector of one of the kinds ("defNumberVector", "setTextVector"...) of the
    // device's property, in the state when one is given and with its first element at the
    // value when one is given, and drops what came before it.
    void WaitFor(const QByteArrayList& kinds, const QByteArray& device, const QByteArray& property,
                 const QByteArray& state = {}, double value = NAN) {
        const auto start = Clock::now();
        for (;;) {
            qsizetype first = -1;
            qsizetype after = -1;
            for (const QByteArray& kind : kinds) {
                const auto [at, end] = Find(kind, device, property, state, value);
                if (at >= 0 && (first < 0 || at < first))
                    std::tie(first, after) = std::tuple(at, end);
            }
            if (first >= 0) {
                m_received.remove(0, after);
                return;
            }
            if (MicrosecondsSince(start) > PatienceMs * 1e3)
                throw std::runtime_error("indiserver did not show " + device.toStdString() + '.' +
                                         property.toStdString());
            ReadMore();
        }
    }

private:
    bool TryConnect(quint16 port) {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // As libindi's clients: each small write goes at once.
            const int on = 1;
            ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return true;
        }
        ::close(m_socket);
        m_socket = -1;
        return false;
    }

    // Where the first such vector begins in what was read, and where it ends; -1 when none.
    std::pair<qsizetype, qsizetype> Find(const QByteArray& kind, const QByteArray& device,
                                         const QByteArray& property, const QByteArray& state,
                                         double value) const {
        const QByteArray open = '<' + kind;
        const QByteArray close = "</" + kind + '>';
        for (qsizetype at = m_received.indexOf(open); at >= 0;
             at = m_received.indexOf(open, at + 1)) {
            const qsizetype end = m_received.indexOf(close, at);
            if (end < 0)
                break;
            const QByteArray vector = m_received.mid(at, end - at);
            const QByteArray tag = vector.left(vector.indexOf('>'));
            if (tag.contains("device=\"" + device + '"') &&
                tag.contains("name=\"" + property + '"') &&
                (state.isEmpty() || tag.contains("state=\"" + state + '"')) &&
                (std::isnan(value) || FirstValue(vector) == value))
                return {at, end + close.size()};
        }
        return {-1, -1};
    }

    // The value of the vector's first element.
    static double FirstValue(const QByteArray& vector) {
        const qsizetype element = vector.indexOf("<oneNumber");
        const qsizetype text = element < 0 ? -1 : vector.indexOf('>', element);
        if (text < 0)
            return NAN;
        return vector.mid(text + 1, vector.indexOf('<', text) - text - 1).trimmed().toDouble();
    }

    // Reads what has come, waiting a little for it; throws once the server ends the connection.
    void ReadMore() {
        pollfd readable{m_socket, POLLIN, 0};
        if (::poll(&readable, 1, ReadWaitMs) != 1)
            return;
        char buffer[65536];
        const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            throw std::runtime_error("indiserver ended the connection");
        m_received.append(buffer, got);
        // Acknowledge at once. indiserver writes to its clients with Nagle's algorithm on: a
        // second small vector (the driver's Ok after its Busy) waits until the first is
        // acknowledged, and a client that delays its acknowledgement, as Linux does, sees it
        // about 40 ms late. That is the transport's cost, not the driver's.
        const int on = 1;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }

    int m_socket = -1;
    QByteArray m_received;
};

QByteArray Intensity(const QByteArray& device, int level) {
    return "<newNumberVector device=\"" + device +
           "\" name=\"FLAT_LIGHT_INTENSITY\">\n  <oneNumber name=\"FLAT_LIGHT_INTENSITY_VALUE\">" +
           QByteArray::number(level) + "</oneNumber>\n</newNumberVector>\n";
}

// Microseconds from the newNumberVector to the setNumberVector that shows the level Ok.
double SetUs(IndiConnection& client, const QByteArray& device, int level) {
    const auto start = Clock::now();
    client.Send(Intensity(device, level));
    client.WaitFor({"setNumberVector"}, device, "FLAT_LIGHT_INTENSITY", "Ok", level);
    return MicrosecondsSince(start);
}

// The median of a round of sets, each to a level other than the one before.
double MedianSetUs(IndiConnection& client, const QByteArray& device, int& level) {
    std::vector<double> times;
    for (int i = 0; i < SetsPerRound; ++i)
        times.push_back(SetUs(client, device, level = (level + 37) % 256));
    return Median(times);
}

// Connects the driver with no settle, after `where` (XML that names the panel's port or
// address).
void ConnectDriverTo(IndiConnection& client, const QByteArray& where) {
    client.Send("<newNumberVector device=\"" + Driver +
                "\" name=\"PANEL_SETTLE\"><oneNumber name=\"SETTLE_SECONDS\">0</oneNumber>"
                "</newNumberVector>\n" +
                where + "<newSwitchVector device=\"" + Driver +
                "\" name=\"CONNECTION\"><oneSwitch name=\"CONNECT\">On</oneSwitch>"
                "</newSwitchVector>\n");
    client.WaitFor({"defTextVector", "setTextVector"}, Driver, "PANEL_INFO", "Ok");
}

void ConnectDriver(IndiConnection& client, const QByteArray& panelPort) {
    client.WaitFor({"defSwitchVector"}, Driver, "CONNECTION");
    // The floors' definitions may have come before the driver's, and gone with what came
    // before those.
    for (const QByteArray& floor : {Floor, PanelFloor}) {
        client.Send("<getProperties version=\"1.7\" device=\"" + floor + "\"/>\n");
        client.WaitFor({"defNumberVector"}, floor, "FLAT_LIGHT_INTENSITY");
    }
    ConnectDriverTo(client, "<newTextVector device=\"" + Driver +
                                "\" name=\"DEVICE_PORT\"><oneText name=\"PORT\">" + panelPort +
                                "</oneText></newTextVector>\n");
}

// Network mode, to the line port on this machine.
void ConnectDriverByNetwork(IndiConnection& client, quint16 linePort) {
    client.WaitFor({"defSwitchVector"}, Driver, "CONNECTION_MODE");
    client.Send("<newSwitchVector device=\"" + Driver +
                "\" name=\"CONNECTION_MODE\"><oneSwitch name=\"CONNECTION_TCP\">On</oneSwitch>"
                "</newSwitchVector>\n");
    client.WaitFor({"setSwitchVector"}, Driver, "CONNECTION_MODE", "Ok");
    ConnectDriverTo(client, "<newTextVector device=\"" + Driver +
                                "\" name=\"DEVICE_ADDRESS\"><oneText name=\"ADDRESS\">127.0.0.1"
                                "</oneText><oneText name=\"PORT\">" +
                                QByteArray::number(linePort) + "</oneText></newTextVector>\n");
}

// Each server's local socket in its own folder: two cannot share indiserver's default one.
QStringList IndiserverArguments(quint16 port, const QString& folder, const QStringList& drivers) {
    return QStringList{QStringLiteral("-p"), QString::number(port),
                       QStringLiteral("-r"), QStringLiteral("0"),
                       QStringLiteral("-u"), folder + QStringLiteral("/indiserver.socket")} +
           drivers;
}

} // namespace

void ReportIndi(const QString& indiserver, const QString& driver, const QString& floor,
                const QString& panelFloor, const QString& simulator, const QString& alpaca) {
    // As the alpaca group: every program on one processor, measured alike.
    KeepToOneProcessor();
    const QTemporaryDir runtime;
    const QTemporaryDir home;
    Child panel(simulator, {}, runtime.path());
    const QByteArray panelPort = panel.LineWith(QProcess::StandardOutput, "/");
    Child directPanel(simulator, {}, runtime.path());
    DirectLine direct(directPanel.LineWith(QProcess::StandardOutput, "/"));
    Child floorPanel(simulator, {}, runtime.path());

    const quint16 port = FreePort();
    QProcessEnvironment configurations;
    configurations.insert(QStringLiteral("HOME"), home.path());
    // indiserver hands its environment on to the devices it runs.
    configurations.insert(QStringLiteral("KELVANE_BENCH_PANEL_FLOOR_PORT"),
                          QString::fromUtf8(floorPanel.LineWith(QProcess::StandardOutput, "/")));
    Child server(indiserver, IndiserverArguments(port, home.path(), {driver, floor, panelFloor}),
                 runtime.path(), configurations);
    IndiConnection client(port);
    ConnectDriver(client, panelPort);

    Child sharedPanel(simulator, {}, runtime.path());
    const quint16 linePort = FreePort();
    Child lineServer(alpaca,
                     {QStringLiteral("--port"),
                      QString::fromUtf8(sharedPanel.LineWith(QProcess::StandardOutput, "/")),
                      QStringLiteral("--settle"), QStringLiteral("0"),
                      QStringLiteral("--http-port"), QString::number(FreePort()),
                      QStringLiteral("--discovery-port"), QString::number(FreePort()),
                      QStringLiteral("--line-port"), QString::number(linePort)},
                     runtime.path());
    lineServer.LineWith(QProcess::StandardError, "the panel's line on TCP port");
    const QTemporaryDir networkHome;
    QProcessEnvironment networkConfigurations;
    networkConfigurations.insert(QStringLiteral("HOME"), networkHome.path());
    const quint16 networkPort = FreePort();
    Child networkServer(indiserver, IndiserverArguments(networkPort, networkHome.path(), {driver}),
                        runtime.path(), networkConfigurations);
    IndiConnection networkClient(networkPort);
    ConnectDriverByNetwork(networkClient, linePort);

    int driverLevel = 0;
    int floorLevel = 0;
    int networkLevel = 0;
    int panelFloorLevel = 0;
    const std::vector<double> sets = InterleavedMedians(
        SetRounds, {[&] { return MedianSetUs(client, Driver, driverLevel); },
                    [&] { return MedianSetUs(client, Floor, floorLevel); },
                    [&] { return direct.AnswersUs({">B120<"}); },
                    [&] { return MedianSetUs(networkClient, Driver, networkLevel); },
                    [&] { return MedianSetUs(client, PanelFloor, panelFloorLevel); }});
    Report("indi_intensity_set_us", sets[0], "us");
    Report("indi_floor_set_us", sets[1], "us");
    Report("indi_simulator_answer_us", sets[2], "us");
    Report("indi_intensity_set_ratio", sets[0] / sets[1], "x");
    // The set waits for the panel: what the driver adds is what it takes beyond the floor and
    // the panel's own answer together.
    Report("indi_set_over_floor_and_panel_ratio", sets[0] / (sets[1] + sets[2]), "x");
    Report("indi_panel_floor_set_us", sets[4], "us");
    // The same job, the same panel and the same messages with no engine of ours: what the
    // driver's own work costs a set.
    Report("indi_set_over_panel_floor_ratio", sets[0] / sets[4], "x");
    Report("indi_network_intensity_set_us", sets[3], "us");
    // The same set through kelvane-alpaca's line port against the serial port directly.
    Report("indi_network_over_serial_ratio", sets[3] / sets[0], "x");
}

} // namespace bench
