// Help > About...: the product line and the notice, in a modal box.
#pragma once

#include <QString>

namespace window {
class MessageBoxes;
}

namespace app {

// An empty first line, the product line, then the notice line.
QString AboutText();

// Shows AboutText in a modal message box and returns once it is dismissed.
void ShowAboutBox(window::MessageBoxes& boxes);

} // namespace app
