// Kelvane: test and control tool for a flat-field light panel on a serial port.
#include "app/application.h"
#include "app/start_options.h"
#include "platform/locale.h"

#include <QString>
#include <QStringList>
#include <optional>

// Qt's Windows entry point calls main through qMain(int, char**), so this signature is the one
// it links against. Only --help and --version are read (before Qt starts, so that they need no
// display); App hands Qt nothing of the command line.
int main(int argc, char** argv) {
    platform::UseUtf8CharacterSet();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const auto answer = app::AnswerInsteadOfStarting(arguments))
        return app::Give(*answer);
    auto quiet = std::make_optional<app::QuietRuntimeDirectoryWarning>();
    App application;
    quiet.reset();
    return app::Run(application, arguments);
}
