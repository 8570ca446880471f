#include "app/about_box.h"

#include "app/application.h"
#include "platform/failure.h"
#include "platform/text.h"

namespace app {

QString AboutText() {
    const QString lineEnd = platform::EndOfLine();
    return lineEnd + QStringLiteral("Kelvane Test Programme") + lineEnd + Notice();
}

void ShowAboutBox() {
    platform::ShowMessageBox(AboutText());
}

} // namespace app
