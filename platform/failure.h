// Failures travel as exceptions; this is where they stop, at the edge of every event handler.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// A failure with a message meant for the user.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Shows a text in a modal message box and returns when it is dismissed.
using MessageBoxSink = std::function<void(const QString& text)>;

void ShowMessageBox(const QString& text);

// Replaces the message box (tests count and read the texts instead of blocking on a dialog).
// Returns the sink that was in place.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);

// The application's default handling of a failure that escaped an event handler:
// a modal box with the failure's message, after which the program goes on.
void ReportUnhandledFailure(const QString& message);

// Runs a handler and hands whatever escapes it to ReportUnhandledFailure.
void RunGuarded(const std::function<void()>& handler);

// Attaches an event handler so that no exception crosses Qt's signal and slot machinery.
// The handler takes no arguments: it reads what it needs from the control that raised the event.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection ConnectHandler(Sender* sender, Signal signal, QObject* context,
                                       Handler handler) {
    return QObject::connect(sender, signal, context,
                            [handler = std::move(handler)] { RunGuarded(handler); });
}

} // namespace platform
