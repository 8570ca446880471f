/*
 * Reads the arguments that programs share and returns the outcome as a value, leaving printing and
 * exiting to the caller.
 */
#include "platform/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>

namespace platform {

std::optional<std::variant<ShowText, UsageError>>
ReadStandardOptions(QCommandLineParser& parser, const QStringList& arguments) {
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // parse only records an error, whereas process would print it and end the program. An error
    // wins over --help, and --help over --version.
    if (!parser.parse(arguments))
        return UsageError{parser.errorText()};
    if (parser.isSet(help))
        return ShowText{parser.helpText()};
    if (parser.isSet(version))
        return ShowText{QCoreApplication::applicationName() + u' ' +
                        QCoreApplication::applicationVersion() + u'\n'};
    return std::nullopt;
}

std::optional<int> WholeNumber(const QString& text, int lowest, int highest) {
    // The limit of nine digits keeps toInt from overflowing; it also refuses "0000000012", leading
    // zeros included.
    if (text.isEmpty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const int value = text.toInt();
    return value >= lowest && value <= highest ? std::optional<int>(value) : std::nullopt;
}

} // namespace platform
