// What kelvane answers from its command line before it starts: --help and --version, and a
// machine without a display, where Qt would abort loading its platform plugin. Nothing else on
// the command line is read: the window starts with arguments as it starts without.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace app {

// Text to show instead of starting, and the exit status to end with.
struct AnswerBeforeStart {
    int exitStatus = 0;
    // For standard output.
    QString text;
    // One line for standard error.
    QString error;
};

// The answer to the arguments (the program's name first), if the program is not to start:
// -h or --help, -v or --version anywhere show their text and exit 0; with no display to show
// the window on, one line says so and the status is 1. Nothing when the window is to start.
std::optional<AnswerBeforeStart> AnswerInsteadOfStarting(const QStringList& arguments);

// Writes the answer and returns its exit status.
int Give(const AnswerBeforeStart& answer);

// While it lives, Qt's warning that XDG_RUNTIME_DIR is not set is dropped; every other message
// goes on as before. Qt 6.4's QGuiApplication looks for a sandbox's marker file in the runtime
// directory as it starts, and warns where the variable is not set (a service's environment, a
// su session): nothing of the program uses that directory of Qt's, so the warning tells the
// user nothing. It lives for the application object's construction.
class QuietRuntimeDirectoryWarning {
public:
    QuietRuntimeDirectoryWarning();
    ~QuietRuntimeDirectoryWarning();
    QuietRuntimeDirectoryWarning(const QuietRuntimeDirectoryWarning&) = delete;
    QuietRuntimeDirectoryWarning& operator=(const QuietRuntimeDirectoryWarning&) = delete;

private:
    bool m_installed = false;
};

} // namespace app
