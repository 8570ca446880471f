// The real main window as a person meets it: its controls found by their names, its panes read
// line by line, its rows chosen with the keyboard, its message boxes recorded; and the window
// built as the program builds it, with parts of the test's own.
#pragma once

#include "panel/panel_link.h"
#include "window/failure_box.h"
#include "window/main_window.h"

#include <QList>
#include <QStringList>
#include <memory>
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

// Message boxes recorded instead of shown.
class MessageBoxRecorder {
public:
    MessageBoxRecorder() = default;
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // Records each text it is handed, for as long as the recorder lives.
    window::MessageBoxSink Sink();
    // Every text shown so far, in order.
    const QStringList& texts() const { return m_texts; }

private:
    QStringList m_texts;
};

// The real window with the link that the program gives it, the ports of the test's own in its
// list, message boxes recorded unless the test hands a sink of its own (the real box, say),
// and no menu bar of the program's.
class WindowSetUp {
public:
    explicit WindowSetUp(QList<panel::PortInfo> ports = {}, window::MessageBoxSink showBox = {});
    WindowSetUp(const WindowSetUp&) = delete;
    WindowSetUp& operator=(const WindowSetUp&) = delete;

    // What the port list offers whenever it is filled; the test may change it meanwhile.
    QList<panel::PortInfo> ports;

    wdwMain& window() { return *m_window; }
    panel::PanelLink& link() { return m_window->Link(); }
    const QStringList& boxes() const { return m_recorder.texts(); }
    template <typename Control> Control& control(const char* name) {
        return Find<Control>(*m_window, name);
    }

private:
    MessageBoxRecorder m_recorder;
    window::MessageBoxes m_boxes;
    // Last: the window fills its port list as it opens.
    std::unique_ptr<wdwMain> m_window;
};

} // namespace testing
