// The panel as every protocol served on it and the server's own clients see it: its
// connection shared by holders, its light and what it has reported. Requests arrive already
// checked; everything here runs on the thread that owns the panel, and nothing waits on the wire.
#pragma once

#include "panel/report.h"
#include "panel/requests.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace server {

// Where the light stands. The numbers are those the state JSON reports, and those of the
// calibrator status a protocol such as Alpaca's reports.
enum class LightState { NotPresent = 0, Off = 1, NotReady = 2, Ready = 3, Unknown = 4, Error = 5 };

// What the server's own clients are shown of the device.
struct DeviceFacts {
    QString port;
    // Where the connection stands, in words.
    QString connection;
    // What the panel has reported since the port was opened, the latest of each.
    panel::PanelReport report;
};

// How one of the panel's requests, sent as it stands, ended.
struct CommandResult {
    // Why it failed ("no answer within 2000 ms"); none when it worked.
    std::optional<QString> failure;
    // The answers it took, as they came.
    QStringList answers;
};

// Every change is asked for by someone: `asker` says who, in the words the traffic shows
// ("client 12 at 127.0.0.1").
class Device {
public:
    // Called once: without a failure when it worked, with the reason when it did not.
    using Completion = std::function<void(const std::optional<QString>& failure)>;
    using CommandCompletion = std::function<void(const CommandResult& result)>;

    virtual ~Device() = default;

    // Each client's connection is its own, by the name it is asked under (`holder`, as
    // HolderName gives it). The port opens with the first holder and closes when the last lets
    // go (unless it is kept open); one holder's disconnect takes the panel from nobody else.
    virtual bool Connected(const QString& holder) const = 0;
    virtual bool Connecting(const QString& holder) const = 0;
    // The holder connects: at once when the port is connected, otherwise once the port has
    // opened and the panel has answered the opening queries. `done` runs once connected, or
    // once connecting failed or was given up.
    virtual void Connect(const QString& holder, const Completion& done) = 0;
    // The holder lets go (its connecting under way is given up); the port closes with the last.
    virtual void Disconnect(const QString& holder) = 0;
    // Whether the port is open and the panel answered, whoever holds it.
    virtual bool PortConnected() const = 0;
    virtual bool PortConnecting() const = 0;
    // Who holds the panel, in the order they connected, and who waits to.
    virtual QStringList Holders() const = 0;
    virtual QStringList Waiting() const = 0;
    // Closes the port for everyone, on a person's request (`by`); returns who lost it.
    virtual QStringList FreePort(const QString& by) = 0;

    // The panel's brightness as it last reported it.
    virtual std::optional<int> Brightness() const = 0;
    virtual LightState State() const = 0;
    // Why the light is in Error ("no answer within 2000 ms"); empty in any other state.
    virtual QString Failure() const = 0;
    // Whether the light is on its way to a new state.
    virtual bool Changing() const = 0;
    // Switches the light on at the brightness (0 to 255) or off; the state follows the
    // panel's answers.
    virtual void On(int brightness, const QString& asker) = 0;
    virtual void Off(const QString& asker) = 0;

    // The frequency code (1 to 7) the panel last reported, and setting it.
    virtual std::optional<int> FrequencyCode() const = 0;
    virtual void SetFrequency(int code, const QString& asker, const Completion& done) = 0;
    // Sends one of the panel's requests as it stands. `done` runs once it has been answered
    // (or failed), or, when `blind`, as soon as its frames have gone out.
    virtual void Command(const panel::Request& request, bool blind, const QString& asker,
                         const CommandCompletion& done) = 0;
    virtual std::optional<QString> PanelId() const = 0;
    virtual std::optional<QString> Firmware() const = 0;

    virtual DeviceFacts Facts() const = 0;
};

} // namespace server
