// What a running kelvane-alpaca says about its panel and its traffic, read from its JSON; and
// how a server is named to the user.
#pragma once

#include "panel/report.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace remote {

// GET /kelvane/v1/state.
struct ServerState {
    // The panel's serial port on the server's machine.
    QString port;
    bool connected = false;
    bool connecting = false;
    // Where the connection stands, in the server's words ("not connected (the device went
    // away)").
    QString connection;
    // What the panel last reported; the light as *L and *D last confirmed it.
    panel::PanelReport report;
    // The number that the next traffic line will get.
    qint64 next = 0;
    // The name of the server's run: it changes when the server starts again, and the numbers
    // of its lines begin again.
    QString run;

    friend bool operator==(const ServerState&, const ServerState&) = default;
};

// One line of the server's traffic: a frame it wrote or a response it received, with what
// caused it.
struct TrafficLine {
    qint64 number = 0;
    bool sent = false;
    // The frame or the response (without "~") as it went, one character a byte.
    QString text;
    // What caused it: "client 12 at 127.0.0.1", "the opening queries", "unasked"...
    QString origin;

    friend bool operator==(const TrafficLine&, const TrafficLine&) = default;
};

// The state, or nothing when the JSON is not a state (another server's answer, say).
std::optional<ServerState> ReadState(const QByteArray& json);
// The line, or nothing when the JSON is not one.
std::optional<TrafficLine> ReadTrafficLine(const QByteArray& json);

// The server as a port list offers it: "kelvane-alpaca at 127.0.0.1:11111 (panel on
// /dev/ttyUSB0)".
QString ServerName(const QUrl& server, const QString& panelPort);

} // namespace remote
