/*
 * Words the message for a port that would not open, and shows messages one at a time. The text
 * grows in steps: the code, the device with the code's meaning, and, only for codes that may mean
 * another program holds the port, advice. The advice names the first offered server whose held
 * device is the failed one, or else stays general. Showing is separate: MessageBoxes hands any
 * text to its sink.
 */
#include "window/failure_box.h"

#include "panel/ports.h"
#include "platform/text.h"

#include <QFileInfo>
#include <QMessageBox>
#include <utility>

namespace window {
namespace {

// Whether two device paths name the same device: a link (/dev/serial/by-id/...) and its target
// do.
bool IsSameDevice(const QString& a, const QString& b) {
    if (a == b)
        return true;
    // The canonical path is empty for a path that does not exist; without the check below, two
    // missing devices would count as the same one.
    const QString target = QFileInfo(a).canonicalFilePath();
    return !target.isEmpty() && target == QFileInfo(b).canonicalFilePath();
}

} // namespace

QString OpenFailedText(const platform::PortInfo& port, qint64 code,
                       const QList<platform::PortInfo>& offered) {
    QString text = QStringLiteral("Couldn't open the device: ") + platform::FormatNumber(code, u"");
    const QString device = port.Name == port.location
                               ? port.Name
                               : QStringLiteral("%1 (%2)").arg(port.Name, port.location);
    // Both values go in with one call, so a "%2" within a device name is not taken for a place to
    // fill.
    text += QStringLiteral("\n%1: %2.").arg(device, panel::OpenErrorMeaning(code));
    if (!panel::MayBeHeldElsewhere(code))
        return text;
    for (const platform::PortInfo& server : offered)
        if (!server.heldDevice.isEmpty() && IsSameDevice(server.heldDevice, port.location))
            return text + QStringLiteral("\n%1 holds it: choose that row in the port list to "
                                         "attach to it and drive the panel through it.")
                              .arg(server.Name);
    return text + QStringLiteral("\nIf a kelvane-alpaca holds it, the window can attach to it: "
                                 "choose the server's row when it shows in the port list.");
}

void ShowModalBox(const QString& text) {
    QMessageBox box;
    box.setText(text);
    box.exec();
}

MessageBoxes::MessageBoxes(MessageBoxSink sink) : m_sink(std::move(sink)) {}

void MessageBoxes::Show(const QString& text) {
    if (m_open)
        return;
    // Set before the sink runs, because a modal box handles events while it is open and Show can
    // be entered again from there. Such a text is dropped, not queued.
    m_open = true;
    m_sink(text);
    m_open = false;
}

} // namespace window
