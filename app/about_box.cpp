/*
 * Builds the About text around the platform's line ending and the application's notice, and shows
 * it through the caller's message boxes.
 */
#include "app/about_box.h"

#include "app/application.h"
#include "platform/text.h"
#include "window/failure_box.h"

namespace app {

QString AboutText() {
    const QString lineEnd = platform::EndOfLine();
    return lineEnd + QStringLiteral("Kelvane Test Programme") + lineEnd + Notice();
}

void ShowAboutBox(window::MessageBoxes& boxes) {
    boxes.Show(AboutText());
}

} // namespace app
