// The rules the two traffic panes share: each entry ends its line, and after each entry the
// pane scrolls so that the newest entry stays in view.
#pragma once

#include <QString>

class QPlainTextEdit;

namespace panel {

// The top line for a pane whose last position is on line `lineAtEnd`: the line itself for
// lines 0 to 2, the line before it from line 3 on.
int LogScrollTopLine(int lineAtEnd);

// Applies that rule to a pane, in constant time however long the pane is.
void ApplyLogScrollRule(QPlainTextEdit& pane);

// Appends a sent command frame as one entry: the frame and the platform's line end.
void LogSentFrame(QPlainTextEdit& pane, const QString& frame);

// Appends a received response as one entry: the response, then a lone carriage return.
void LogReceivedResponse(QPlainTextEdit& pane, const QString& response);

} // namespace panel
