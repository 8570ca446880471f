// Message boxes, and the edge of every event handler, where a failure that escaped it stops.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <utility>

namespace window {

// Shows a text in a modal message box and returns when it is dismissed.
using MessageBoxSink = std::function<void(const QString& text)>;

// Shows the text in a modal box. While one box is open, another is not shown: a failure that
// repeats while the user reads the first would otherwise stack boxes up.
void ShowMessageBox(const QString& text);

// Replaces the message box (tests read the texts instead of blocking on a dialog). Returns the
// sink that was in place.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);

// Runs a handler and shows whatever escapes it in a message box; the program goes on.
void RunGuarded(const std::function<void()>& handler);

// Attaches an event handler so that no exception crosses Qt's signal and slot machinery.
// The handler takes no arguments: it reads what it needs from the control that raised the event.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection ConnectHandler(Sender* sender, Signal signal, QObject* context,
                                       Handler handler) {
    return QObject::connect(sender, signal, context,
                            [handler = std::move(handler)] { RunGuarded(handler); });
}

} // namespace window
