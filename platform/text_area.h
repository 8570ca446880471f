// The text-area operations the traffic panes need, each in constant time however long the pane.
#pragma once

#include <QString>

class QPlainTextEdit;

namespace platform {

// Appends text at the end of the pane, leaving the user's cursor and selection where they are.
// A lone carriage return, a line feed and CR LF each end a line. The program's appends are not
// recorded for undo: Undo only takes back what the user typed since the last entry.
void AppendText(QPlainTextEdit& pane, const QString& text);

// The line number (from 0) of the position just past the pane's last character.
int LineNumAtEnd(const QPlainTextEdit& pane);

// Brings the given line (from 0) to the top of the pane, as far as the pane can scroll.
void SetScrollPosition(QPlainTextEdit& pane, int line);

} // namespace platform
