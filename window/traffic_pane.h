// The traffic panes: entries appended at the end and kept in view, each operation in constant
// time however long the pane.
#pragma once

#include <QString>

class QPlainTextEdit;

namespace window {

// Appends text at the end of the pane, leaving the user's cursor and selection where they are.
// A lone carriage return, a line feed and CR LF each end a line. The program's appends are not
// recorded for undo: Undo only takes back what the user typed since the last entry.
void AppendText(QPlainTextEdit& pane, const QString& text);

// The line number (from 0) of the position just past the pane's last character.
int LineNumAtEnd(const QPlainTextEdit& pane);

// Brings the given line (from 0) to the top of the pane, as far as the pane can scroll.
void SetScrollPosition(QPlainTextEdit& pane, int line);

// The log scroll rule, which both panes follow after each entry so that the newest entry stays
// in view: the top line for a pane whose last position is on line `lineAtEnd` is that line
// itself for lines 0 to 2, the line before it from line 3 on.
int LogScrollTopLine(int lineAtEnd);

// Scrolls the pane by the log scroll rule for its last line.
void ApplyLogScrollRule(QPlainTextEdit& pane);

// A frame or a response as a pane shows it: followed by what caused it, when that is known
// (traffic seen through a server: ">LOOO<   client 12 at 127.0.0.1").
QString WithAsker(const QString& text, const QString& asker);

// Appends a sent command frame as one entry: the frame and the platform's line end.
void LogSentFrame(QPlainTextEdit& pane, const QString& frame);

// Appends a received response as one entry: the response, then a lone carriage return.
void LogReceivedResponse(QPlainTextEdit& pane, const QString& response);

} // namespace window
