/*
 * Builds the Qt application, stamps it with the version data and runs the program until the event
 * loop ends. Run works out the discovery port from the argument list it is given, because the
 * application object itself receives only a fixed name. A port that cannot be used costs a line on
 * standard error, not the start.
 */
#include "app/application.h"

#include "app/program.h"
#include "app/version.h"
#include "platform/command_line.h"

#include <cstdio>

namespace {

// Qt takes its own options from the command line; the program hands it only its name, so
// that starting with arguments behaves exactly as starting without.
int& ProgramArgumentCount() {
    // QApplication keeps a reference to the count and may change it, so it must be a writable
    // variable that outlives the application object; the argument array is static for the same
    // reason.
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
}

namespace app {

QString Notice() {
    return QString::fromUtf8(NoticeText);
}

quint16 DiscoveryPortOf(const QStringList& arguments, QString* warning) {
    const QString option = QStringLiteral("--discovery-port");
    // Starts at 1 to pass over the program's name. The first option that has a value decides,
    // whether that value is good or bad.
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        QString value;
        // The two-word form needs a following argument; without one, the option is passed over
        // like an unknown argument and the warning stays empty.
        if (arguments[at] == option && at + 1 < arguments.size())
            value = arguments[at + 1];
        else if (arguments[at].startsWith(option + u'='))
            value = arguments[at].mid(option.size() + 1);
        else
            continue;
        // 1 and 65535 are taken; 0, 65536 or a word sets the warning and ends the search, so the
        // default port is returned even if a valid option follows.
        if (const std::optional<int> port = platform::WholeNumber(value, 1, 65535))
            return quint16(*port);
        *warning = QStringLiteral("--discovery-port takes a port number from 1 to 65535, not "
                                  "\"%1\"; asking on %2")
                       .arg(value)
                       .arg(remote::AlpacaDiscoveryPort);
        break;
    }
    return remote::AlpacaDiscoveryPort;
}

int Run(App& application, const QStringList& arguments) {
    application.StoreVersionData();
    QString warning;
    const quint16 discoveryPort = DiscoveryPortOf(arguments, &warning);
    if (!warning.isEmpty())
        std::fprintf(stderr, "kelvane: %s\n", warning.toLocal8Bit().constData());
    // A local, so it is destroyed after exec returns, while the application that the caller holds
    // still exists.
    const Program program(panel::MachinePorts, window::ShowModalBox, discoveryPort);
    return App::exec();
}

} // namespace app
