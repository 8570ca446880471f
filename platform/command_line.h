// What the command-line programs share in reading their arguments: the answers besides running
// (text to show, a line that cannot run), the standard --help and --version, and whole numbers
// within bounds.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

class QCommandLineParser;

namespace platform {

// What the user asked to see instead of running the program.
struct ShowText {
    QString text;
};

// A command line that cannot run, and why.
struct UsageError {
    QString message;
};

// Adds --help and --version to the parser and reads the arguments, the program's name first.
// Set when the program is to show text or refuse the line instead of reading its own options.
std::optional<std::variant<ShowText, UsageError>> ReadStandardOptions(QCommandLineParser& parser,
                                                                      const QStringList& arguments);

// The same, as the program's own result type (a variant that holds ShowText and UsageError).
template <typename Parsed>
std::optional<Parsed> ShowOrRefuse(QCommandLineParser& parser, const QStringList& arguments) {
    if (const auto stop = ReadStandardOptions(parser, arguments))
        return std::visit([](const auto& answer) { return Parsed(answer); }, *stop);
    return std::nullopt;
}

// A whole decimal number within the bounds, written with digits alone; nothing for any other
// text (signs, spaces, fractions, more digits than an int holds).
std::optional<int> WholeNumber(const QString& text, int lowest, int highest);

} // namespace platform
