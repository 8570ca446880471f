/*
 * Turns the command line into a checked Invocation, a text to show or a usage error, before
 * anything is opened. ParseArguments drives the work: values such as "-1" are lifted out of the
 * arguments, QCommandLineParser reads the options, the lifted values go back among the positional
 * words, and ReadCommands turns those words into commands. The index stored with a lifted value
 * counts positional words, so the pass that takes values out has to agree with the parser on which
 * words are positional. The first mistake found ends the reading.
 */
#include "ctl/invocation.h"

#include "panel/values.h"

#include <QCommandLineParser>
#include <algorithm>
#include <optional>

namespace ctl {
namespace {

using platform::WholeNumber;

// ParseArguments reads this with fromLatin1, so it must stay plain ASCII: a character that takes
// several bytes in UTF-8 would show as several wrong ones. The commands, ranges and spellings are
// written out by hand here and have to follow KindOf, ReadCommands and FrequencyCode.
const char* const Description =
    R"help(Drives a flat-field light panel on a serial port from scripts and test stations,
with the same frames, line settings and reading of the answers as the Kelvane window.
The commands run in the order given, on one open port; each waits for the panel's
answer with the same letter. With --server they run through a kelvane-alpaca that
holds the panel's port, while imaging programs use it; it connects the panel if it
is not connected, and never disconnects it.

Commands:
  ports            the serial ports that Kelvane lists, one a line: device, name,
                   and "simulated" for a running panel simulator; then each
                   kelvane-alpaca on this machine: address, name, "server"
  status           the four queries that Kelvane sends after an open; prints the
                   panel's ID, firmware version, brightness and frequency
  on, off          switch the light
  brightness N     set the brightness, 0 to 255
  frequency F      set the frequency: its code 1 to 7, or the frequency as
                   Kelvane shows it: "62.5kHz", "7.81 kHz", "1.95 kHz", "977 Hz",
                   "488 Kz" (also "488 Hz", as the drivers and the control page
                   write it), "244 Hz", "61.0 Hz"; in any case, with or without
                   spaces ("977hz", "62.5 KHZ")

Exit status:
  0  every command was answered
  1  the program failed in a way not listed here
  2  the command line is wrong; nothing was opened or sent
  3  the port would not open (the message gives the code and its meaning), or
     the server could not be reached or could not connect the panel
  4  an answer did not come within the time-out
  5  the device went away (through a server, also its panel disconnected))help";

// Matches the whole word, case included: "on" is a command and "ON" is not, although frequencies
// are read in any case. For an unknown word it returns nothing, which ReadCommands turns into an
// error.
std::optional<Command::Kind> KindOf(const QString& word) {
    static const QList<std::pair<QString, Command::Kind>> words = {
        {QStringLiteral("ports"), Command::Kind::Ports},
        {QStringLiteral("status"), Command::Kind::Status},
        {QStringLiteral("on"), Command::Kind::On},
        {QStringLiteral("off"), Command::Kind::Off},
        {QStringLiteral("brightness"), Command::Kind::Brightness},
        {QStringLiteral("frequency"), Command::Kind::Frequency},
    };
    for (const auto& [known, kind] : words)
        if (word == known)
            return kind;
    return std::nullopt;
}

// A frequency code, or a frequency as Kelvane shows it anywhere: the window's and kelvane-ctl's
// text ("488 Kz") or the drivers' and the page's name ("488 Hz"), whatever the case and the
// spaces.
std::optional<int> FrequencyCode(const QString& text) {
    // simplified() trims the ends and turns tabs and line ends into spaces, so removing the spaces
    // afterwards leaves no white space at all: " 62.5 KHZ" becomes "62.5khz".
    const auto plain = [](const QString& typed) {
        return typed.simplified().remove(u' ').toLower();
    };
    // A bare number is tried as a code first, so "3" means code 3. Text such as "977 Hz" is no
    // whole number and goes on to the comparison below.
    if (const std::optional<int> code = WholeNumber(plain(text), int(panel::LowestFrequencyCode),
                                                    int(panel::HighestFrequencyCode)))
        return code;
    // The listed spellings are flattened like the typed text, so "977 Hz" and "977hz" meet in the
    // middle, and either spelling of a frequency gives the same code.
    for (const qint64 code : panel::FrequencyCodes())
        if (plain(text) == plain(panel::FrequencyText(code)) ||
            plain(text) == plain(panel::FrequencyName(code)))
            return int(code);
    return std::nullopt;
}

// Whether a command takes the argument after it as its value.
bool TakesValue(const QString& word) {
    const std::optional<Command::Kind> kind = KindOf(word);
    // An empty optional equals no kind, so an unknown word counts as taking no value. A new
    // command with a value has to be added here and to the same test in ReadCommands.
    return kind == Command::Kind::Brightness || kind == Command::Kind::Frequency;
}

// A command's value that begins with a minus sign ("brightness -1") is read by
// QCommandLineParser as options. Such values are taken out before parsing and put back among
// the commands after, so that they get the command's own message.
struct DashedValues {
    QStringList arguments;
    // The value taken out, after the command at this index among the commands.
    QList<std::pair<qsizetype, QString>> taken;
};

DashedValues TakeOutDashedValues(const QStringList& arguments,
                                 const QList<QCommandLineOption>& options) {
    // Names of the options that take a value, without their dashes, as names() returns them; hence
    // the mid(2) in the comparison below.
    QStringList withValues;
    for (const QCommandLineOption& option : options)
        if (!option.valueName().isEmpty())
            withValues += option.names();
    // The program's name stays in front, because the parser skips the first argument. The loop
    // therefore starts at 1, and an empty list gives an empty result.
    DashedValues values{arguments.mid(0, 1), {}};
    qsizetype commands = 0;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        values.arguments.append(argument);
        // After "--" the parser takes the rest as positional, so a "-1" there needs no lifting out
        // and is copied as it stands.
        if (argument == u"--") {
            values.arguments += arguments.mid(i + 1);
            break;
        }
        // "--settle 5" is two arguments and "--settle=5" is one. If the separate 5 were not
        // stepped over here, it would be counted as a command word and shift the indexes stored
        // after it.
        if (argument.startsWith(u"--")) {
            // An option's value is its own, whatever it begins with.
            if (!argument.contains(u'=') && withValues.contains(argument.mid(2)) &&
                i + 1 < arguments.size())
                values.arguments.append(arguments[++i]);
            continue;
        }
        // Other options, such as "-h", are passed on uncounted. A lone "-" is a positional word to
        // the parser, so it goes on to be counted.
        if (argument.startsWith(u'-') && argument.size() > 1)
            continue;
        // Counts positional words, ordinary values included, since those stay in the list: in
        // "brightness 9 frequency -2" the count is 3 at "frequency", and "-2" goes back at index
        // 3.
        ++commands;
        // Only a minus sign followed by a digit or a point looks like a value. In "brightness
        // --json 9" the option therefore stays an option, and 9 still reaches the command as its
        // value.
        const bool dashedValue = i + 1 < arguments.size() && arguments[i + 1].size() > 1 &&
                                 arguments[i + 1].startsWith(u'-') &&
                                 (arguments[i + 1][1].isDigit() || arguments[i + 1][1] == u'.');
        if (TakesValue(argument) && dashedValue)
            values.taken.append({commands, arguments[++i]});
    }
    return values;
}

// Undoes TakeOutDashedValues on the parser's positional words. With "brightness -1 frequency -2",
// the words "brightness frequency" get "-2" at 2 and then "-1" at 1, which restores the order
// typed. The min keeps an index from pointing past the end of the list.
QStringList PutBack(QStringList commands, const DashedValues& values) {
    // From the last, so that the indexes before still hold.
    for (auto taken = values.taken.crbegin(); taken != values.taken.crend(); ++taken)
        commands.insert(std::min(taken->first, commands.size()), taken->second);
    return commands;
}

// Reads the words from left to right; a command with a value also consumes the next word, whatever
// it is. "brightness on" is thus refused because "on" is no brightness, and is not read as two
// commands.
std::variant<QList<Command>, UsageError> ReadCommands(const QStringList& words) {
    QList<Command> commands;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const std::optional<Command::Kind> kind = KindOf(words[i]);
        if (!kind)
            return UsageError{QStringLiteral("unknown command \"%1\"").arg(words[i])};
        Command command{*kind, 0, words[i]};
        if (*kind == Command::Kind::Brightness || *kind == Command::Kind::Frequency) {
            // Steps onto the value before testing for the end, so the loop's own ++i then moves on
            // to the next command.
            if (++i == words.size())
                return UsageError{QStringLiteral("%1 needs a value").arg(command.word)};
            const std::optional<int> value =
                *kind == Command::Kind::Brightness
                    ? WholeNumber(words[i], 0, int(panel::HighestBrightness))
                    : FrequencyCode(words[i]);
            // In both messages the typed word is filled in last, so that a "%1" inside it is not
            // taken for a placeholder.
            if (!value)
                return UsageError{
                    *kind == Command::Kind::Brightness
                        ? QStringLiteral("brightness takes 0 to %1, not \"%2\"")
                              .arg(panel::HighestBrightness)
                              .arg(words[i])
                        : QStringLiteral("frequency takes a code %1 to %2 or a frequency that "
                                         "Kelvane lists, not \"%3\"")
                              .arg(panel::LowestFrequencyCode)
                              .arg(panel::HighestFrequencyCode)
                              .arg(words[i])};
            // The value joins the word after it has been accepted: "brightness 128" gives value
            // 128 and the word "brightness 128", while the errors above name the bare command.
            command.value = *value;
            command.word += u' ' + words[i];
        }
        commands.append(command);
    }
    if (commands.isEmpty())
        return UsageError{QStringLiteral("no command given")};
    return commands;
}

} // namespace

// A run of "ports" alone gives false, so it needs neither --port nor --server, and Session::Run
// skips the opening.
bool Invocation::needsPort() const {
    return std::any_of(commands.begin(), commands.end(),
                       [](const Command& command) { return command.kind != Command::Kind::Ports; });
}

Parsed ParseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("The panel's port: its device (/dev/ttyUSB0, "
                                                 "COM3) or its name as \"ports\" lists it."),
                                  QStringLiteral("device"));
    const QCommandLineOption settle(
        QStringLiteral("settle"),
        QStringLiteral("Seconds to wait after opening the port, reading nothing, for a panel "
                       "that restarts when its port opens; 0 for one that does not. Default: 2."),
        QStringLiteral("seconds"), QStringLiteral("2"));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("Milliseconds to wait for each answer. Default: 2000."),
        QStringLiteral("ms"), QStringLiteral("2000"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON object on standard output."));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Show every frame sent and every answer on standard error."));
    const QCommandLineOption server(
        QStringLiteral("server"),
        QStringLiteral("Instead of --port: the address of a kelvane-alpaca that holds the "
                       "panel's port (http://127.0.0.1:11111)."),
        QStringLiteral("url"));
    const QCommandLineOption discoveryPort(
        QStringLiteral("discovery-port"),
        QStringLiteral("The UDP port on which \"ports\" asks for servers. Default: %1.")
            .arg(remote::AlpacaDiscoveryPort),
        QStringLiteral("n"), QString::number(remote::AlpacaDiscoveryPort));
    parser.addOptions({port, server, settle, timeout, json, verbose, discoveryPort});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("What to do, in order (see Commands)."),
                                 QStringLiteral("COMMAND [ARGUMENT]..."));

    // This list has to match the one given to addOptions. An option with a value that is missing
    // here would have its value counted as a command word.
    const DashedValues dashed = TakeOutDashedValues(
        arguments, {port, server, settle, timeout, json, verbose, discoveryPort});
    if (const auto stop = platform::ShowOrRefuse<Parsed>(parser, dashed.arguments))
        return *stop;

    Invocation invocation;
    invocation.port = parser.value(port);
    // isSet is true just for options that were typed, so the default of --settle does not clash
    // with --server below.
    if (parser.isSet(server)) {
        const std::optional<QUrl> url = remote::ServerUrl(parser.value(server));
        if (!url)
            return UsageError{QStringLiteral("--server takes an address such as "
                                             "http://127.0.0.1:11111, not \"%1\"")
                                  .arg(parser.value(server))};
        invocation.server = url->toString();
        if (parser.isSet(port))
            return UsageError{QStringLiteral("give --port or --server, not both")};
        // The server settles the panel itself, as its own --settle says.
        if (parser.isSet(settle))
            return UsageError{QStringLiteral("--settle is for --port; the server settles the "
                                             "panel itself")};
    }
    // Checked even when no "ports" command is given, as the other options are. The upper bound is
    // the largest quint16, so the conversion below loses nothing.
    const std::optional<int> discovery = WholeNumber(parser.value(discoveryPort), 1, 65535);
    if (!discovery)
        return UsageError{QStringLiteral("--discovery-port takes a port from 1 to 65535")};
    invocation.discoveryPort = quint16(*discovery);
    invocation.json = parser.isSet(json);
    invocation.verbose = parser.isSet(verbose);
    // value() gives the default "2" when the option was not typed. A run through a server passes
    // this check too, but AccessFor then leaves the number unused.
    const std::optional<int> settleSeconds = WholeNumber(parser.value(settle), 0, 60);
    if (!settleSeconds)
        return UsageError{QStringLiteral("--settle takes whole seconds from 0 to 60")};
    invocation.settleSeconds = *settleSeconds;
    // Zero is refused, though --settle allows it. ServerAccess multiplies the time by the number
    // of frames plus one in an int, and 600000 leaves room there for more than 3000 frames.
    const std::optional<int> timeoutMs = WholeNumber(parser.value(timeout), 1, 600000);
    if (!timeoutMs)
        return UsageError{QStringLiteral("--timeout takes milliseconds from 1 to 600000")};
    invocation.timeoutMs = *timeoutMs;

    // The lifted values have to be back before the commands are read: "brightness -1" then gets
    // the message that brightness takes 0 to 255, not that it needs a value.
    auto commands = ReadCommands(PutBack(parser.positionalArguments(), dashed));
    if (const auto* error = std::get_if<UsageError>(&commands))
        return *error;
    invocation.commands = std::get<QList<Command>>(commands);
    if (invocation.needsPort() && invocation.device().isEmpty())
        return UsageError{QStringLiteral("which port? Give it with --port, or a server with "
                                         "--server")};
    return invocation;
}

} // namespace ctl
