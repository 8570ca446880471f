/*
 * Walks the document block by block; an empty pane still has one block, hence one empty line.
 */
#include "support/panes.h"

#include <QPlainTextEdit>
#include <QTextBlock>

namespace testing {

QStringList Lines(const QPlainTextEdit& pane) {
    QStringList lines;
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

} // namespace testing
