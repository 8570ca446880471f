#include "window/status_text.h"

#include "panel/ports.h"

namespace window {

QString StatusText(const panel::LinkState& state) {
    using Kind = panel::LinkState::Kind;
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
    const QString why = [&] {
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
        case Kind::Connected:
            break;
        }
        return QStringLiteral("the port did not take it.");
    }();
    return QStringLiteral("%1 was not sent: %2").arg(frame, why);
}

} // namespace window
