/*
 * Appends to a text pane and scrolls it through the pane's document, whose blocks are the lines,
 * numbered from 0.
 */
#include "platform/text_area.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace platform {

void AppendText(QPlainTextEdit& pane, const QString& text) {
    QTextDocument& document = *pane.document();
    // Turning undo off also clears the history, whose recorded positions the append could make
    // stale.
    document.setUndoRedoEnabled(false);
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    document.setUndoRedoEnabled(true);
}

int LineNumAtEnd(const QPlainTextEdit& pane) {
    return pane.document()->blockCount() - 1;
}

void SetScrollPosition(QPlainTextEdit& pane, int line) {
    // The scroll bar counts laid-out lines; a wrapped line takes several.
    const QTextBlock block = pane.document()->findBlockByNumber(line);
    // A line outside the document leaves the scrolling alone.
    if (block.isValid())
        pane.verticalScrollBar()->setValue(block.firstLineNumber());
}

} // namespace platform
