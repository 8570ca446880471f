// The device as the Alpaca side sees it: a flat panel (a calibrator without a cover), its
// connection and what it has reported. Requests arrive already checked; everything here runs
// on the thread that owns the panel, and nothing waits on the wire.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace alpaca {

// ASCOM's CalibratorStatus.
enum class CalibratorState {
    NotPresent = 0,
    Off = 1,
    NotReady = 2,
    Ready = 3,
    Unknown = 4,
    Error = 5
};

// What the setup page shows.
struct DeviceFacts {
    QString port;
    // Where the connection stands, in words.
    QString connection;
    // What the panel has reported: label and value, in the order shown.
    QList<std::pair<QString, QString>> report;
    // The latest frames sent and responses received, oldest first.
    QStringList sent;
    QStringList received;
};

class CoverCalibrator {
public:
    // Called once: without a failure when it worked, with the reason when it did not.
    using Completion = std::function<void(const std::optional<QString>& failure)>;

    virtual ~CoverCalibrator() = default;

    virtual bool Connected() const = 0;
    virtual bool Connecting() const = 0;
    // Opens the port unless it is open or being opened; `done` runs once connected, or once
    // connecting failed or was given up.
    virtual void Connect(const Completion& done) = 0;
    // Closes the port; connecting under way is given up.
    virtual void Disconnect() = 0;

    // The panel's brightness as it last reported it.
    virtual std::optional<int> Brightness() const = 0;
    virtual CalibratorState State() const = 0;
    // Whether the light is on its way to a new state.
    virtual bool Changing() const = 0;
    // Switches the light on at the brightness (0 to 255) or off; the state follows the
    // panel's answers.
    virtual void On(int brightness) = 0;
    virtual void Off() = 0;

    // The frequency code (1 to 7) the panel last reported, and setting it.
    virtual std::optional<int> FrequencyCode() const = 0;
    virtual void SetFrequency(int code, const Completion& done) = 0;
    virtual std::optional<QString> PanelId() const = 0;
    virtual std::optional<QString> Firmware() const = 0;

    virtual DeviceFacts Facts() const = 0;
};

} // namespace alpaca
