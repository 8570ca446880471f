// The real main window as a person meets it: its controls found by their names, its panes read
// line by line, its rows chosen with the keyboard, its message boxes recorded.
#pragma once

#include "window/failure_box.h"
#include "window/main_window.h"

#include <QStringList>
#include <stdexcept>

class QComboBox;
class QPlainTextEdit;

namespace testing {

// A control of the window, by its object name.
template <typename Control> Control& Find(const QWidget& window, const char* name) {
    auto* control = window.findChild<Control*>(QLatin1StringView(name));
    if (!control)
        throw std::runtime_error(std::string("no control named ") + name);
    return *control;
}

// The pane's lines as stored, the empty one after the last line end included; no character is
// replaced (U+00A0 stays, unlike toPlainText()).
QStringList Lines(const QPlainTextEdit& pane);

// Picks a row of a popup as a person would: opens its list, moves to the row with the arrow
// keys and takes it with Return.
void ChooseRow(QComboBox& popup, int row);

// Message boxes are recorded instead of shown, for as long as this lives.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // Every text shown so far, in order.
    const QStringList& texts() const { return m_texts; }

private:
    QStringList m_texts;
    window::MessageBoxSink m_previous;
};

} // namespace testing
