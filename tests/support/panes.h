// Reading a traffic pane as the user sees it: one entry a line, characters as they came.
#pragma once

#include <QStringList>

class QPlainTextEdit;

namespace testing {

// The pane's lines, raw: no character is replaced (U+00A0 stays, unlike toPlainText()).
QStringList Lines(const QPlainTextEdit& pane);

} // namespace testing
