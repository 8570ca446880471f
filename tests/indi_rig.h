// The INDI driver's test rig: indi_kelvane run by indiserver (beside libindi's filter wheel
// simulator where presets are tried), the simulated panel at the far end of a pseudo-terminal,
// and the clients that drive it: INDI's stock clients (indi_setprop, indi_getprop, indi_eval),
// libindi's client library where they cannot send or show what a test needs, and a plain socket
// that keeps the server's XML as it came.
#pragma once

#include "simulator/simulated_panel.h"
#include "support/pty_pair.h"

#include <QHash>
#include <QMap>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <libindi/baseclient.h>
#include <memory>
#include <mutex>

namespace indi_testing {

inline const QString Device = QStringLiteral("Kelvane Panel");
inline const QString Wheel = QStringLiteral("Filter Simulator");
inline const QByteArray OpeningQueries = ">SOOO<>JOOO<>VOOO<>QOOO<";

// The simulated panel at the far end of a pseudo-terminal, answering every frame while events
// are handled; it keeps every byte that reached it.
class PlayedPanel : public QObject {
public:
    explicit PlayedPanel(const sim::PanelState& initial = {});

    QString portPath() const { return m_pty ? m_pty->portPath() : QString(); }
    // Takes what reached the panel since the last call.
    QByteArray TakeWire();
    // Waits, handling events, until what reached the panel since the last TakeWire is this.
    bool WaitForWire(const QByteArray& wire);
    // Sends bytes unasked, as a noisy line does.
    void Send(const QByteArray& bytes) { m_pty->send(bytes); }
    // Keeps the answers with this letter to itself.
    void LeaveOut(char letter) { m_leftOut = QByteArray("*") + letter; }
    // Keeps reading but answers nothing, until it speaks again.
    void FallSilent() { m_silent = true; }
    void SpeakAgain() { m_silent = false; }
    // Sends these bytes in front of every answer, as line noise or a restarting panel does.
    void PrefixAnswers(const QByteArray& noise) { m_prefix = noise; }
    // Cuts the next answer with this letter short: its "~" never comes.
    void CutShort(char letter) { m_cutShort = QByteArray("*") + letter; }
    // Gives one answer at a time, each this long after the one before: a slow panel.
    void AnswerEvery(int ms) { m_answerEveryMs = ms; }
    // Closes the far end, as an unplugged adapter does.
    void GoAway() { m_pty.reset(); }

private:
    void Answer();
    void SendDue();

    std::unique_ptr<testing::PtyPair> m_pty = std::make_unique<testing::PtyPair>();
    sim::SimulatedPanel m_panel;
    QTimer m_timer;
    QTimer m_pace;
    QByteArray m_wire;
    QByteArray m_leftOut;
    QByteArray m_prefix;
    QByteArray m_cutShort;
    QList<QByteArray> m_due;
    bool m_silent = false;
    int m_answerEveryMs = 0;
};

struct ClientRun {
    int exitCode = -1;
    QByteArray output;
};

// indiserver on a port and local socket of its own, running its drivers with a home directory
// (where their configurations live) of its own; the stock clients talk to it.
class Server {
public:
    explicit Server(const QString& home, const QStringList& drivers = {KELVANE_INDI_DRIVER});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Whether the server answers with the driver's properties before the deadline.
    bool WaitUntilReady();
    bool IsRunning() const { return m_process.state() == QProcess::Running; }
    QString port() const { return m_port; }

    // indi_setprop with each "PROPERTY.ELEMENT=value" of the device; true when it sent them. It
    // sends them in the order the properties were defined, not as given. With a type ("-n",
    // "-s", "-x") it sends them as written, without first checking them against the device.
    bool Set(const QStringList& assignments, const QString& type = {},
             const QString& device = Device);
    // indi_getprop of one "PROPERTY.ELEMENT" of the device (or "PROPERTY._STATE"): its bare
    // value.
    ClientRun Get(const QString& element, const QString& device = Device);
    QByteArray Value(const QString& element, const QString& device = Device) {
        return Get(element, device).output;
    }
    // indi_eval -w: whether the property's state becomes the given one ("Ok", "Alert", ...).
    bool WaitForState(const QString& property, const QString& state);
    // The same with the element ("PROPERTY.ELEMENT") holding the value ("On", "Off" or a number):
    // the state that an earlier command left does not count.
    bool WaitForState(const QString& element, const QString& state, const QString& value,
                      const QString& device = Device);

private:
    bool WaitFor(const QString& expression);

    QProcess m_process;
    QString m_port;
};

// A client that only listens: every XML element the server sends it, messages included.
class Listener {
public:
    explicit Listener(const QString& port);
    const QByteArray& received() const { return m_received; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

// A client on libindi's own client library, watching the device: it sends vectors the stock
// clients cannot (texts longer than a command line takes, several sets at once) and keeps every
// definition and update of each property in the order they came. libindi calls it on a thread
// of its own; what it keeps is read under a lock.
class IndiClient : public INDI::BaseClient {
public:
    // A property as one definition or update showed it: its state and each element's value
    // ("On" or "Off" for a switch).
    struct Shown {
        IPState state = IPS_IDLE;
        QMap<QString, QString> values;
    };

    explicit IndiClient(const QString& port);
    ~IndiClient() override;

    bool IsConnected() const { return m_connected; }
    // Waits, handling events, until the device's property has been defined to this client.
    bool WaitForProperty(const QString& property);
    // Waits until the property has been shown in the state, with the element holding the value.
    bool WaitForShown(const QString& property, IPState state, const QString& element,
                      const QString& value);

    void SendNumber(const QString& property, const QString& element, double value);
    void SendText(const QString& property, const QString& element, const QByteArray& text);

    // Every definition and update of the property so far, oldest first.
    QList<Shown> History(const QString& property) const;
    QStringList Messages() const;

protected:
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;
    void newMessage(INDI::BaseDevice device, int messageID) override;

private:
    void Keep(INDI::Property property);

    bool m_connected = false;
    mutable std::mutex m_mutex;
    QHash<QString, QList<Shown>> m_history;
    QStringList m_messages;
};

// Whether no program holds the port's lock.
bool PortIsFree(const QString& path);

// A server with the driver (and the drivers given); the panel at the far end answers.
struct Rig {
    explicit Rig(const sim::PanelState& state = {},
                 const QStringList& drivers = {KELVANE_INDI_DRIVER})
        : panel(state), server(home.path(), drivers) {}

    QTemporaryDir home;
    PlayedPanel panel;
    Server server;
    std::unique_ptr<Listener> listener;

    // Starts the server, points the driver at the panel, connects with a short settle and waits
    // for the answers to the opening queries.
    bool Connect();
    bool Start();
    bool ConnectTo(PlayedPanel& to, const QString& settleSeconds = QStringLiteral("0.2"));
    // Switches the light off through the driver and takes the wire up to that frame: whatever
    // the driver was to send for what it handled before, it has sent by then.
    QByteArray WireUpToASwitchOff();
};

} // namespace indi_testing
