// The program's message boxes: modal, and shown one at a time.
#pragma once

#include <QString>
#include <functional>

namespace window {

// Shows a text in a modal message box and returns when it is dismissed.
using MessageBoxSink = std::function<void(const QString& text)>;

// The toolkit's modal message box.
void ShowModalBox(const QString& text);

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
