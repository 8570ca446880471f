#include "window/traffic_pane.h"

#include "platform/text.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace window {

void AppendText(QPlainTextEdit& pane, const QString& text) {
    QTextDocument& document = *pane.document();
    document.setUndoRedoEnabled(false);
    QTextCursor end(&document);
    // Inside an edit block the cursor does not look up where its line puts it on screen.
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    end.endEditBlock();
    document.setUndoRedoEnabled(true);
}

int LineNumAtEnd(const QPlainTextEdit& pane) {
    return pane.document()->blockCount() - 1;
}

void SetScrollPosition(QPlainTextEdit& pane, int line) {
    // The scroll bar counts laid-out lines; a wrapped line takes several.
    const QTextBlock block = pane.document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    // Scrolling moves the pixels already shown before the pane paints; after an append the
    // whole viewport is repainted anyway, so the move is skipped and one repaint covers both.
    QWidget& viewport = *pane.viewport();
    const bool updatesEnabled = viewport.updatesEnabled();
    viewport.setUpdatesEnabled(false);
    pane.verticalScrollBar()->setValue(block.firstLineNumber());
    viewport.setUpdatesEnabled(updatesEnabled);
}

int LogScrollTopLine(int lineAtEnd) {
    return lineAtEnd > 2 ? lineAtEnd - 1 : lineAtEnd;
}

void ApplyLogScrollRule(QPlainTextEdit& pane) {
    SetScrollPosition(pane, LogScrollTopLine(LineNumAtEnd(pane)));
}

QString WithAsker(const QString& text, const QString& asker) {
    return asker.isEmpty() ? text : text + QStringLiteral("   ") + asker;
}

void LogSentFrame(QPlainTextEdit& pane, const QString& frame) {
    AppendText(pane, frame + platform::EndOfLine());
    ApplyLogScrollRule(pane);
}

void LogReceivedResponse(QPlainTextEdit& pane, const QString& response) {
    // One append for the response and its carriage return: the pane then lays the new line
    // out once, where two appends would lay it out twice.
    AppendText(pane, response + platform::CarriageReturn());
    ApplyLogScrollRule(pane);
}

} // namespace window
