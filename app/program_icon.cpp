#include "app/program_icon.h"

#include <QApplication>
#include <QIcon>

namespace app {

void ShowProgramIcon() {
    // Qt decodes every image of an icon as it is added: six images, the largest 256 pixels
    // square, which is why the window shows its first picture without them.
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/kelvane-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

} // namespace app
