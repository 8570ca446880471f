// What one response of the panel means for the window: "*" and a capital letter (the code),
// two characters of panel ID, then a value field.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace panel {

// The label texts and frequency row that one response reports; unset fields change nothing.
struct ResponseEffect {
    std::optional<QString> idText;         // "ID: " + the panel ID
    std::optional<QString> versionText;    // "Version: " + the value field
    std::optional<QString> brightnessText; // the value field as a number, in plain decimal
    std::optional<qint64> frequencyRow;    // the frequency digit minus one; -1 or beyond 6: none

    bool changesNothing() const { return !idText; }
};

// Reads a response without its delimiter. Unknown codes, and responses that do not start with
// their code (a line end before it, say), change nothing; short responses yield what they hold.
ResponseEffect Interpret(QStringView response);

} // namespace panel
