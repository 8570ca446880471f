/*
 * Grows a container's direct push buttons in place, each keeping its top-left corner and width.
 */
#include "window/fit_up.h"

#include <QPushButton>

namespace window {

int FitUpHeight(int height) {
    return static_cast<int>(height * 1.1);
}

// Each call enlarges again: 20 becomes 22, then 24.
void FitUpPushButtons(QWidget& container) {
    const auto buttons = container.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    for (QPushButton* button : buttons) {
        QRect bounds = button->geometry();
        bounds.setHeight(FitUpHeight(bounds.height()));
        button->setGeometry(bounds);
    }
}

} // namespace window
