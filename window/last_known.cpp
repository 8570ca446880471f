#include "window/last_known.h"

#include <QPalette>
#include <QWidget>

namespace window {

void ShowAsLastKnown(QWidget& display, bool lastKnown) {
    if (!lastKnown) {
        // Back to the palette that the display inherits.
        display.setPalette(QPalette());
        return;
    }
    QPalette palette = display.palette();
    // Labels paint with WindowText, a popup's shown row with ButtonText or Text, as the style
    // chooses.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setBrush(group, role, palette.brush(QPalette::Disabled, role));
    display.setPalette(palette);
}

} // namespace window
