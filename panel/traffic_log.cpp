#include "panel/traffic_log.h"

#include "platform/text.h"
#include "platform/text_area.h"

namespace panel {

int LogScrollTopLine(int lineAtEnd) {
    return lineAtEnd > 2 ? lineAtEnd - 1 : lineAtEnd;
}

void ApplyLogScrollRule(QPlainTextEdit& pane) {
    platform::SetScrollPosition(pane, LogScrollTopLine(platform::LineNumAtEnd(pane)));
}

void LogSentFrame(QPlainTextEdit& pane, const QString& frame) {
    platform::AppendText(pane, frame + platform::EndOfLine());
    ApplyLogScrollRule(pane);
}

void LogReceivedResponse(QPlainTextEdit& pane, const QString& response) {
    // One append for the response and its carriage return: the pane then lays the new line
    // out once, where two appends would lay it out twice.
    platform::AppendText(pane, response + platform::CarriageReturn());
    ApplyLogScrollRule(pane);
}

} // namespace panel
