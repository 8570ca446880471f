/*
 * Turns a link state, and for failed commands the frame too, into one text for the status bar.
 * StatusText and NotSentText first ask whether the link runs through a server: if so, a helper
 * words the answer around the server, otherwise their own switch words it around the device. A
 * state without a port takes the device path in both cases. Nothing is stored here, so a text
 * depends on the arguments alone.
 */
#include "window/status_text.h"

#include "panel/ports.h"

namespace window {
namespace {

// Where a server that holds the panel's port stands; the port's name says which server it is
// and which port it holds.
QString ServerStatusText(const panel::LinkState& state) {
    using Kind = panel::LinkState::Kind;
    const QString& server = state.port.Name;
    switch (state.kind) {
    // StatusText keeps this kind for itself, so the case only completes the switch.
    case Kind::NoPort:
        break;
    case Kind::Settling:
        return state.reconnected ? QStringLiteral("%1 is back: attaching again...").arg(server)
                                 : QStringLiteral("Attaching to %1...").arg(server);
    case Kind::Connected:
        // Tested before reconnected, so a panel that is not usable is reported after a first
        // attachment and after a return alike.
        if (!state.why.isEmpty())
            return QStringLiteral("Attached to %1; its panel is %2. Choose it again to connect "
                                  "it.")
                .arg(server, state.why);
        return state.reconnected ? QStringLiteral("%1 is back: attached again.").arg(server)
                                 : QStringLiteral("Attached to %1.").arg(server);
    case Kind::OpenFailed:
        // Both values go in with one call, so a percent sign and digit inside the server's name
        // are not taken for a place to fill.
        return QStringLiteral("Couldn't attach to %1: %2.").arg(server, state.why);
    case Kind::Lost:
        return QStringLiteral("%1 went away: trying it again once a second, or choose another "
                              "port.")
            .arg(server);
    }
    return {};
}

QString ServerNotSentReason(const panel::LinkState& state) {
    using Kind = panel::LinkState::Kind;
    const QString& server = state.port.Name;
    switch (state.kind) {
    case Kind::Settling:
        return QStringLiteral("%1 is being attached. Try again in a moment.").arg(server);
    case Kind::OpenFailed:
        return QStringLiteral("%1 could not be attached. Choose it again.").arg(server);
    case Kind::Lost:
        return QStringLiteral("%1 went away. Wait for it to come back, or choose another port.")
            .arg(server);
    // NotSentText answers for NoPort itself. Connected has no obstacle to name, so it gets the
    // general reason below.
    case Kind::NoPort:
    case Kind::Connected:
        break;
    }
    return QStringLiteral("the server did not take it.");
}

} // namespace

QString StatusText(const panel::LinkState& state) {
    using Kind = panel::LinkState::Kind;
    // Without the NoPort test, a server link with no port would get the helper's empty text
    // instead of the advice to choose one.
    if (state.throughServer && state.kind != Kind::NoPort)
        return ServerStatusText(state);
    const QString& device = state.port.Name;
    switch (state.kind) {
    case Kind::NoPort:
        return QStringLiteral("No port is open. Choose the panel's port from the list.");
    case Kind::Settling:
        return state.reconnected
                   ? QStringLiteral("%1 is back: waiting two seconds for the panel to settle...")
                         .arg(device)
                   : QStringLiteral("Opened %1: waiting two seconds for the panel to settle...")
                         .arg(device);
    case Kind::Connected:
        return state.reconnected
                   ? QStringLiteral("Reconnected by itself to %1 at 9600 baud, 8N1.").arg(device)
                   : QStringLiteral("Connected to %1 at 9600 baud, 8N1.").arg(device);
    case Kind::OpenFailed:
        // Each call fills the lowest-numbered place left, so the order must stay name, code,
        // meaning.
        return QStringLiteral("Couldn't open %1: code %2, %3.")
            .arg(device)
            .arg(state.errorCode)
            .arg(panel::OpenErrorMeaning(state.errorCode));
    case Kind::Lost:
        return QStringLiteral("%1 went away and the port is closed: choose it again, or wait for "
                              "it to come back.")
            .arg(device);
    }
    return {};
}

QString NotSentText(const QString& frame, const panel::LinkState& state) {
    using Kind = panel::LinkState::Kind;
    // Called on the spot, so that each case can simply return its reason. The reasons continue a
    // sentence, which is why they start in lower case or with a name.
    const QString why = [&] {
        if (state.throughServer && state.kind != Kind::NoPort)
            return ServerNotSentReason(state);
        switch (state.kind) {
        case Kind::NoPort:
            return QStringLiteral("no port is open. Choose the panel's port from the list.");
        case Kind::OpenFailed:
            return QStringLiteral("%1 could not be opened (code %2).")
                .arg(state.port.Name)
                .arg(state.errorCode);
        case Kind::Lost:
            return QStringLiteral("%1 went away. Choose it again, or wait for it to come back.")
                .arg(state.port.Name);
        case Kind::Settling:
            return QStringLiteral("%1 is back and the panel is settling. Try again in a moment.")
                .arg(state.port.Name);
        // The state shows an open port, so only the failed send itself can be reported.
        case Kind::Connected:
            break;
        }
        return QStringLiteral("the port did not take it.");
    }();
    // With no port open, the frame >LOOO< gives: >LOOO< was not sent: no port is open. Choose the
    // panel's port from the list.
    return QStringLiteral("%1 was not sent: %2").arg(frame, why);
}

QString RefusedText(const QString& frame, const QString& why) {
    return QStringLiteral("%1 failed: the server says \"%2\".").arg(frame, why);
}

} // namespace window
