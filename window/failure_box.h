// The program's message boxes: modal, and shown one at a time.
#pragma once

#include "platform/port_info.h"

#include <QList>
#include <QString>
#include <functional>

namespace window {

// Shows a text in a modal message box and returns when it is dismissed.
using MessageBoxSink = std::function<void(const QString& text)>;

// The toolkit's modal message box.
void ShowModalBox(const QString& text);

// The box for a port that would not open: first "Couldn't open the device: " and the code,
// then the port with what the code means, and, when the code may mean that another program
// holds the port, what to do about it: the row of the kelvane-alpaca among `offered` that holds
// it, which the window attaches to, or, when no such row has been found, that the window can
// attach to a server that does.
QString OpenFailedText(const platform::PortInfo& port, qint64 code,
                       const QList<platform::PortInfo>& offered);

// Where the program's boxes show (tests record the texts instead of blocking on a dialog).
class MessageBoxes {
public:
    explicit MessageBoxes(MessageBoxSink sink = ShowModalBox);

    // Shows the text. While one box is open, another is not shown: a failure that repeats
    // while the user reads the first would otherwise stack boxes up.
    void Show(const QString& text);

private:
    MessageBoxSink m_sink;
    bool m_open = false;
};

} // namespace window
