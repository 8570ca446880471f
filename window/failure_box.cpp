/*
 * Passes a text to the sink and drops those that arrive meanwhile.
 */
#include "window/failure_box.h"

#include <QMessageBox>
#include <utility>

namespace window {

void ShowModalBox(const QString& text) {
    QMessageBox box;
    box.setText(text);
    box.exec();
}

MessageBoxes::MessageBoxes(MessageBoxSink sink) : m_sink(std::move(sink)) {}

void MessageBoxes::Show(const QString& text) {
    if (m_open)
        return;
    // Set before the sink runs: a modal box's event loop can re-enter Show.
    m_open = true;
    m_sink(text);
    m_open = false;
}

} // namespace window
