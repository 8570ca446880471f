// What the status bar says for each state of a link that reaches the panel through a server,
// and for commands that could not go out or that the server refused. The serial port's texts
// are checked where the window meets them (tst_connection).
#include "window/status_text.h"

#include <QTest>

// Test columns store their values by metatype, so the state has to be one before addColumn and
// QFETCH can carry it.
Q_DECLARE_METATYPE(panel::LinkState)

namespace {

// The texts must quote this name whole, with its own colons, spaces and brackets.
const QString Server = QStringLiteral("kelvane-alpaca at 127.0.0.1:11111 (panel on /dev/pts/3)");

// The defaults describe a first attachment with nothing to explain.
panel::LinkState ThroughServer(panel::LinkState::Kind kind, bool reconnected = false,
                               const QString& why = {}) {
    panel::LinkState state;
    state.kind = kind;
    // The expected texts quote only the first of the two; the address appears in them just as part
    // of the name.
    state.port = {Server, QStringLiteral("http://127.0.0.1:11111")};
    state.reconnected = reconnected;
    state.throughServer = true;
    state.why = why;
    return state;
}

} // namespace

// Each row pairs one state with both texts made from it, so the status bar and the message for an
// unsent command cannot drift apart unnoticed.
class tst_StatusText : public QObject {
    Q_OBJECT

private slots:
    void throughServer_data();
    void throughServer();
    void refused();
};

void tst_StatusText::throughServer_data() {
    using Kind = panel::LinkState::Kind;
    QTest::addColumn<panel::LinkState>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("notSent");
    // "+" binds tighter than "<<", so each joined text enters the row as one value. The order is
    // that of the columns: state, status, notSent.
    QTest::newRow("attaching") << ThroughServer(Kind::Settling) << "Attaching to " + Server + "..."
                               << ">LOOO< was not sent: " + Server +
                                      " is being attached. Try again in a moment.";
    // With the link up, a command can only have failed at the server, so the text gives no advice
    // to wait or choose again.
    QTest::newRow("attached") << ThroughServer(Kind::Connected) << "Attached to " + Server + "."
                              << ">LOOO< was not sent: the server did not take it.";
    // Still Connected, but with a reason: the server is attached and the panel behind it is not.
    // Only the status repeats the reason; the text for the command stays the same as without one.
    QTest::newRow("attached, its panel gone")
        << ThroughServer(Kind::Connected, false, "not connected (the device went away)")
        << "Attached to " + Server +
               "; its panel is not connected (the device went away). Choose it again to "
               "connect it."
        << ">LOOO< was not sent: the server did not take it.";
    // The reason is given without a full stop; the status text adds it.
    QTest::newRow("could not be attached")
        << ThroughServer(Kind::OpenFailed, false, "Connection refused")
        << "Couldn't attach to " + Server + ": Connection refused."
        << ">LOOO< was not sent: " + Server + " could not be attached. Choose it again.";
    QTest::newRow("gone") << ThroughServer(Kind::Lost)
                          << Server + " went away: trying it again once a second, or choose "
                                      "another port."
                          << ">LOOO< was not sent: " + Server +
                                 " went away. Wait for it to come back, or choose another port.";
    // The reconnected flag changes the status wording only. The unsent command reads as it does
    // during a first attachment.
    QTest::newRow("back, attaching again")
        << ThroughServer(Kind::Settling, true) << Server + " is back: attaching again..."
        << ">LOOO< was not sent: " + Server + " is being attached. Try again in a moment.";
    QTest::newRow("back") << ThroughServer(Kind::Connected, true)
                          << Server + " is back: attached again."
                          << ">LOOO< was not sent: the server did not take it.";
    // Leaving a server is no port at all, as for a serial port.
    QTest::newRow("left") << panel::LinkState()
                          << "No port is open. Choose the panel's port from the list."
                          << ">LOOO< was not sent: no port is open. Choose the panel's port from "
                             "the list.";
}

void tst_StatusText::throughServer() {
    QFETCH(panel::LinkState, state);
    QFETCH(QString, status);
    QFETCH(QString, notSent);
    QCOMPARE(window::StatusText(state), status);
    // The frame is passed in and quoted unchanged at the start of the text.
    QCOMPARE(window::NotSentText(QStringLiteral(">LOOO<"), state), notSent);
}

void tst_StatusText::refused() {
    // No link state is needed here. The server's words go between the quotation marks as they
    // came, and the full stop follows outside.
    QCOMPARE(
        window::RefusedText(QStringLiteral(">B120<"), QStringLiteral("no answer within 2000 ms")),
        QStringLiteral(">B120< failed: the server says \"no answer within 2000 ms\"."));
}

QTEST_GUILESS_MAIN(tst_StatusText)
#include "tst_status_text.moc"
