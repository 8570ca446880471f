/*
 * Decides whether to print a text and end instead of opening the window, and prints it. Help and
 * version are looked for before the display is checked, so both work on a machine without one.
 * Separately, a scoped object puts a filter in front of Qt's message handler and restores the
 * replaced handler when it goes.
 */
#include "app/start_options.h"

#include "app/version.h"

#include <QLatin1StringView>
#include <QtGlobal>
#include <cstdio>

namespace app {
namespace {

const char* const Help = R"help(Usage: kelvane [--help | --version]
Test and control tool for a flat-field light panel on a serial port.

Choose the panel's port from the window's list: the window shows every frame sent
and every answer received, and the panel's ID, firmware version, brightness and
frequency. The kelvane-alpaca servers on this machine join the list as they answer,
and choosing one attaches the window to the panel that it holds; File > Attach to a
Server at an Address reaches one elsewhere. For scripts, see kelvane-ctl --help.

Options:
  -h, --help              Displays this help.
  -v, --version           Displays version information.
  --discovery-port <n>    The UDP port where servers are looked for (32227).

Any other argument is ignored. The window needs a display: X11 (DISPLAY) or Wayland
(WAYLAND_DISPLAY), or a Qt platform named by QT_QPA_PLATFORM (offscreen for none).
)help";

// Leaves out the program's name and compares whole arguments, so "--help" matches but "--helpme"
// does not.
bool Asks(const QStringList& arguments, const char* shortName, const char* longName) {
    return arguments.mid(1).contains(QLatin1StringView(shortName)) ||
           arguments.mid(1).contains(QLatin1StringView(longName));
}

// Where Qt picks its platform plugin from the session: X11 or Wayland. Elsewhere (Windows,
// macOS) the platform is the system's own and always there.
bool HasDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // One non-empty variable is enough, and a variable set to nothing counts as missing. Whether
    // the display can be reached is not tested here.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

// A Qt message handler is a plain function with no object of its own, so the handler it passes
// messages to is kept in this static. There is one slot: a second filter installed while the first
// is active would store the filter as its own predecessor, and it would call itself without end.
QtMessageHandler& PreviousHandler() {
    static QtMessageHandler previous = nullptr;
    return previous;
}

void DropRuntimeDirectoryWarning(QtMsgType type, const QMessageLogContext& context,
                                 const QString& message) {
    // Matches the start of Qt's wording, so the rest of the message may vary; if Qt changed that
    // start, the warning would show again.
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1StringView("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    PreviousHandler()(type, context, message);
}

} // namespace

QuietRuntimeDirectoryWarning::QuietRuntimeDirectoryWarning() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    // Qt returns its default handler when none was installed before, so the filter has a handler
    // to pass messages to.
    PreviousHandler() = qInstallMessageHandler(DropRuntimeDirectoryWarning);
    m_installed = true;
}

// Restores the handler only if this object replaced it; with XDG_RUNTIME_DIR set, the constructor
// left it alone.
QuietRuntimeDirectoryWarning::~QuietRuntimeDirectoryWarning() {
    if (m_installed)
        qInstallMessageHandler(PreviousHandler());
}

std::optional<AnswerBeforeStart> AnswerInsteadOfStarting(const QStringList& arguments) {
    if (Asks(arguments, "-h", "--help"))
        return AnswerBeforeStart{0, QString::fromUtf8(Help), {}};
    if (Asks(arguments, "-v", "--version"))
        return AnswerBeforeStart{
            0, QStringLiteral("kelvane %1\n").arg(QLatin1StringView(ShortVersion)), {}};
    if (!HasDisplay())
        return AnswerBeforeStart{
            1,
            {},
            QStringLiteral("kelvane: no display to show the window on (DISPLAY and "
                           "WAYLAND_DISPLAY are not set); QT_QPA_PLATFORM=offscreen runs it "
                           "without one")};
    return std::nullopt;
}

int Give(const AnswerBeforeStart& answer) {
    if (!answer.text.isEmpty()) {
        std::fputs(answer.text.toUtf8().constData(), stdout);
        // Standard output is buffered when it goes to a file or pipe; flushing puts the text out
        // before any error line.
        std::fflush(stdout);
    }
    // The error gets its line end here, while the help and version texts bring their own.
    if (!answer.error.isEmpty())
        std::fprintf(stderr, "%s\n", answer.error.toUtf8().constData());
    return answer.exitStatus;
}

} // namespace app
