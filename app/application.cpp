#include "app/application.h"

#include "app/program.h"
#include "app/version.h"

#include <QIcon>

namespace {

// Qt takes its own options from the command line; the program hands it only its name, so
// that starting with arguments behaves exactly as starting without.
int& ProgramArgumentCount() {
    static int count = 1;
    return count;
}

char** ProgramArguments() {
    static char name[] = "kelvane";
    static char* arguments[] = {name, nullptr};
    return arguments;
}

} // namespace

App::App() : QApplication(ProgramArgumentCount(), ProgramArguments()) {}

void App::StoreVersionData() {
    setProperty("MajorVersion", app::MajorVersion);
    setProperty("MinorVersion", app::MinorVersion);
    setProperty("BugVersion", app::BugVersion);
    setProperty("NonReleaseVersion", app::NonReleaseVersion);
    setProperty("StageCode", 0);
    setProperty("ShortVersion", QString::fromLatin1(app::ShortVersion));
    setProperty("LongVersion", app::Notice());
    setProperty("PackageInfo", QString());
    setApplicationName(QStringLiteral("Kelvane"));
    setApplicationDisplayName(QStringLiteral("Kelvane"));
    setApplicationVersion(QString::fromLatin1(app::ShortVersion));
    // Lets the desktop match the window with its menu entry and icon.
    setDesktopFileName(QString::fromLatin1(app::DesktopFileName));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/kelvane-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);
}

namespace app {

QString Notice() {
    return QString::fromUtf8(NoticeText);
}

int Run(App& application) {
    application.StoreVersionData();
    const Program program;
    return App::exec();
}

} // namespace app
