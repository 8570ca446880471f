// What a front end sees of its way to the panel, whichever it is: a serial port of its own, or
// a server that holds the panel's port and lets others watch and drive it. Both speak the
// same signals, so a view handles them alike.
#pragma once

#include "panel/report.h"
#include "platform/port_info.h"

#include <QObject>
#include <QString>

namespace panel {

// Where the connection stands.
struct LinkState {
    enum class Kind {
        NoPort,     // nothing chosen yet
        Settling,   // open; waiting for the panel to settle before the opening queries
        Connected,  // open; the opening queries have gone out
        OpenFailed, // the chosen port would not open
        Lost,       // the device went away; its port is closed
    };

    Kind kind = Kind::NoPort;
    // The device, for every kind but NoPort.
    platform::PortInfo port;
    // OpenFailed: the serial facility's code for why.
    qint64 errorCode = 0;
    // Settling and Connected: the device came back after a loss and was opened again without
    // anyone choosing it.
    bool reconnected = false;
    // The port is a server that holds the panel's port. The kinds then mean: Settling,
    // attaching to it; Connected, attached; OpenFailed, it could not be attached; Lost, it went
    // away and is tried again.
    bool throughServer = false;
    // Through a server: why it could not be attached (OpenFailed), or why the server's panel
    // is not connected while attached (Connected); empty otherwise.
    QString why = QString();

    friend bool operator==(const LinkState&, const LinkState&) = default;
};

// A way to the panel. Frames go out one at a time in the order sent; what the link sees on
// the line comes back as signals, on the event loop.
class Link : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual LinkState State() const = 0;
    // Leaves the port in use, if any, and reaches the given one.
    virtual void Open(const platform::PortInfo& port) = 0;
    // Leaves the port in use and forgets it: NoPort.
    virtual void Close() = 0;
    // Sends one command frame as it stands, or says that it could not (CommandNotSent).
    virtual void Send(const QString& frame) = 0;

signals:
    void StateChanged(const panel::LinkState& state);
    // A frame went out: through a server, every client's. `asker` says what caused it (its
    // request's asker), empty when nothing is known of it.
    void FrameSent(const QString& frame, const QString& asker);
    void CommandNotSent(const QString& frame);
    // A response, without its "~", as it came. `asker` is that of the request that was on the
    // wire when the response began, empty when none was.
    void ResponseReceived(const QString& response, const QString& asker);
    // What the panel reported.
    void Reported(const panel::PanelReport& report);
    // A server took the command and refused it, or could not carry it out: why, in its words.
    void CommandRefused(const QString& frame, const QString& why);
};

// Ports that are found while the program runs, rather than listed at once (servers on this
// machine that hold a panel's port), with the link that reaches them.
class PortFinder : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts looking and returns at once; each port found is announced as its answer comes.
    virtual void Look() = 0;
    // The link that reaches the ports found.
    virtual Link& Reacher() = 0;

signals:
    void Found(const platform::PortInfo& port);
};

} // namespace panel
