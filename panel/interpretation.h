// What one response of the panel means for the window: "*" and a capital letter (the code),
// two characters of panel ID, then a value field.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace panel {

// What one response reports; unset fields report nothing.
struct ResponseEffect {
    std::optional<QString> id;          // the panel ID, as it stands
    std::optional<QString> version;     // the firmware version: the value field, as it stands
    std::optional<QString> brightness;  // the value field read as a number, in plain decimal
    std::optional<qint64> frequencyRow; // the frequency digit minus one; -1 or beyond 6: none

    bool changesNothing() const { return !id; }
};

// Reads a response without its delimiter. Unknown codes, and responses that do not start with
// their code (a line end before it, say), change nothing; short responses yield what they hold.
ResponseEffect Interpret(QStringView response);

} // namespace panel
