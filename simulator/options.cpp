/*
 * Turns the command line into an Options value, or prints what is wrong on standard error and
 * returns nothing. ParseOptions declares the options, lets QCommandLineParser process the
 * arguments, then reads the values in three rounds: numbers and fixed-length fields, the faults,
 * and last the frequency answer and the seed. The helpers print their own messages, so their
 * callers only pass a failure on. In the first round every bad value is reported before parsing
 * gives up; after it, the first bad value ends the parsing.
 */
#include "simulator/options.h"

#include <QCommandLineParser>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

// Shown by --help above the parser's own list of options. The ranges and the stray byte's default
// are written out by hand and don't follow constants such as MaximumBrightness, so a change to one
// of those has to be made here too. The raw string ends only at its ")help" delimiter, which
// leaves quotes and parentheses free for use in the text.
const char* const Description = R"help(Simulated flat-field light panel for Kelvane.

Opens a pseudo-terminal, prints the path of its port on standard output and answers
the panel's command frames on it. While it runs, the port is announced in
$XDG_RUNTIME_DIR/kelvane/ports (or /tmp/kelvane-<uid>/ports), so Kelvane lists it
as "Simulated panel (pts/N)" after the real serial ports. Stop it with Ctrl+C or
SIGTERM; the announcement is withdrawn.

Answers: "*", the command's letter, the panel ID, a value field, then "~":
  >SOOO<  *S<id>000~ (light off) or *S<id>001~ (light on)
  >JOOO<  *J<id><brightness, three digits>~
  >VOOO<  *V<id><firmware version>~
  >QOOO<  *Q<id><frequency digit>~
  >LOOO<  *L<id>~   light on
  >DOOO<  *D<id>~   light off
  >Bnnn<  *B<id>nnn~   sets the brightness, 000 to 255
  >FOOd<  *F<id>d~     sets the frequency, 1 to 7
Anything else, and a parameter out of range, gets no answer; bytes are skipped up
to the next ">".

Faults of a panel and its line (each may be combined with the others):
  --answer-delay ms  a slow panel: it works through its frames one at a time, and each
                     answer goes this long after the one before it (or after its own frame,
                     when none was waiting), so frames written together are answered ms,
                     2 x ms, 3 x ms... after them.
  --stray-byte       a noisy line: one byte (--stray-value, 00 by default) just before every
                     answer's "*", in the same write.
  --cut-answer n     the nth answer since the start (counting every answer, the opening
                     queries' too, from 1) is sent without its "~", e.g. "*L01" and nothing
                     more; it may be given several times.
  --cut-code C       every answer with the code C (one letter: S J V Q L D B F) is sent
                     without its "~".
  --silent           frames are read and carried out, and none is answered
                     (--unplug-after still counts them).
A cut answer sends no line end either; the stray byte still comes before it.

The port's opening (for --ignore-after-open and --garbage) is seen through inotify:
every open of the port's path by another process counts. Where inotify is missing,
the port counts as opened once, at the start, and as open all the time.)help";

// An option with its range, both ends included, so that ReadNumber can check a value and name the
// limits in its message without being told them again.
struct NumberOption {
    QCommandLineOption option;
    int lowest;
    int highest;
};

// Puts the default both into the help text and into the option itself, so the two can't differ.
// The parser then yields the default when the option is absent, and ReadNumber needs no case for
// that. The range is not added to the help: a caller that wants it shown writes it into its text.
NumberOption Number(const QString& name, const QString& help, const QString& valueName, int lowest,
                    int highest, int defaultValue) {
    return {QCommandLineOption(name, help + QStringLiteral(" Default: %1.").arg(defaultValue),
                               valueName, QString::number(defaultValue)),
            lowest, highest};
}

// A default goes through the same check as a typed value, so it must lie within its own range.
// toInt clears ok for empty text, for trailing letters and for numbers too big for an int: with a
// range of 0 to 255, "12x" and "256" are refused, "0" and "255" accepted.
std::optional<int> ReadNumber(const QCommandLineParser& parser, const NumberOption& number) {
    bool ok = false;
    const int value = parser.value(number.option).toInt(&ok);
    if (!ok || value < number.lowest || value > number.highest) {
        std::fprintf(stderr, "kelvane-panel-sim: --%s takes a whole number from %d to %d\n",
                     qPrintable(number.option.names().front()), number.lowest, number.highest);
        return std::nullopt;
    }
    return value;
}

// The length must be exact because an answer has no separators: the ID and the value follow the
// command's letter directly. A "~" inside a field would look like the end of the answer.
std::optional<QByteArray> ReadField(const QCommandLineParser& parser,
                                    const QCommandLineOption& option, qsizetype length) {
    const QByteArray value = parser.value(option).toLatin1();
    if (!IsFieldText(value, length)) {
        std::fprintf(stderr,
                     "kelvane-panel-sim: --%s takes exactly %d printable ASCII characters, "
                     "\"~\" excepted\n",
                     qPrintable(option.names().front()), int(length));
        return std::nullopt;
    }
    return value;
}

// Holds references, so the options must outlive it; ParseOptions builds it only for the call to
// ReadFaults, from its own locals. It is filled by position and its members share one type, so a
// changed order would still compile and mix up the options.
struct FaultOptions {
    const QCommandLineOption& strayByte;
    const QCommandLineOption& strayValue;
    const QCommandLineOption& cutAnswer;
    const QCommandLineOption& cutCode;
    const QCommandLineOption& silent;
};

// Returns false in every case, so that a check in ReadFaults can print its message and fail in one
// return statement.
bool Refuse(const char* why) {
    std::fprintf(stderr, "kelvane-panel-sim: %s\n", why);
    return false;
}

// Fills faults as it goes and stops at the first bad value, so after a false return they may be
// half filled. ParseOptions then drops the whole Options.
bool ReadFaults(const QCommandLineParser& parser, const FaultOptions& options, Faults& faults) {
    bool ok = false;
    const QString stray = parser.value(options.strayValue);
    const uint strayValue = stray.toUInt(&ok, 16);
    const auto isHex = [](QChar c) {
        return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f');
    };
    // The conversion alone is not enough: it skips spaces, so " 5" would pass with the right
    // length if isHex didn't refuse it. "6" and "061" fail on their length. The value is checked
    // even when --stray-byte is absent.
    if (stray.size() != 2 || !ok || !std::all_of(stray.begin(), stray.end(), isHex))
        return Refuse("--stray-value takes two hexadecimal digits");
    // Left empty without the switch, which is not the same as a stray byte of 00: Shape tests
    // whether there is a byte, not its value.
    if (parser.isSet(options.strayByte))
        faults.strayByte = static_cast<char>(strayValue);
    // Each use of a repeated option gives one entry. A number given twice is stored twice, which
    // changes nothing, since IsCut only asks whether the list contains it.
    for (const QString& number : parser.values(options.cutAnswer)) {
        const int answer = number.toInt(&ok);
        // Shape raises its count before it looks for a cut, so the first answer is number 1 and a
        // 0 would never match.
        if (!ok || answer < 1)
            return Refuse("--cut-answer takes a whole number from 1");
        faults.cutAnswers.append(answer);
    }
    for (const QString& code : parser.values(options.cutCode)) {
        // Only the form is checked, not whether the panel has an answer with this code: "s" and
        // "SJ" are refused, "X" is taken.
        if (code.size() != 1 || code[0] < u'A' || code[0] > u'Z')
            return Refuse("--cut-code takes one capital letter");
        faults.cutCodes.append(code[0].toLatin1());
    }
    faults.silent = parser.isSet(options.silent);
    return true;
}

} // namespace

std::optional<Options> ParseOptions(const QStringList& arguments) {
    // One day, 86,400,000 ms, is the upper limit of the waits. Pacer adds an answer's delay to a
    // piece's random wait, and even two full days together fit an int.
    constexpr int Long = 24 * 60 * 60 * 1000;
    const QCommandLineOption id(QStringLiteral("id"),
                                QStringLiteral("Panel ID, two characters. Default: 01."),
                                QStringLiteral("XX"), QStringLiteral("01"));
    const QCommandLineOption firmware(
        QStringLiteral("firmware"),
        QStringLiteral("Firmware version, three characters. Default: 123."), QStringLiteral("VVV"),
        QStringLiteral("123"));
    // The default is read from a fresh PanelState, so the starting brightness is set in one place
    // only; the frequency below does the same.
    const NumberOption brightness =
        Number(QStringLiteral("brightness"), QStringLiteral("Brightness at start, 0 to 255."),
               QStringLiteral("n"), 0, MaximumBrightness, PanelState{}.brightness);
    const NumberOption frequency =
        Number(QStringLiteral("frequency"), QStringLiteral("Frequency code at start, 1 to 7."),
               QStringLiteral("d"), LowestFrequency, HighestFrequency, PanelState{}.frequency);
    // Has no default, so that isSet can tell below whether options.frequencyAnswer is to be
    // touched at all.
    const QCommandLineOption frequencyAnswer(
        QStringLiteral("frequency-answer"),
        QStringLiteral("Answer >QOOO< with this digit (0 to 9) whatever the frequency."),
        QStringLiteral("d"));
    const QCommandLineOption chunks(
        QStringLiteral("chunks"),
        QStringLiteral("Split every answer into pieces of 1 to %1 bytes at random, with a "
                       "random wait before each piece.")
            .arg(Pacer::MaximumChunk));
    const NumberOption chunkDelay =
        Number(QStringLiteral("chunk-delay"),
               QStringLiteral("Longest wait before a piece with --chunks, in ms."),
               QStringLiteral("ms"), 0, Long, Pacing{}.chunkDelayMs);
    const QCommandLineOption lineEnds(
        QStringLiteral("line-ends"), QStringLiteral("Send a line end (\\r\\n) after every \"~\"."));
    const NumberOption answerDelay =
        Number(QStringLiteral("answer-delay"),
               QStringLiteral("Wait this long before every answer, in ms."), QStringLiteral("ms"),
               0, Long, 0);
    const NumberOption ignoreAfterOpen = Number(
        QStringLiteral("ignore-after-open"),
        QStringLiteral("Ignore everything received for this long after each opening of the port, "
                       "in ms (a panel that restarts when the port opens)."),
        QStringLiteral("ms"), 0, Long, 0);
    const NumberOption garbage =
        Number(QStringLiteral("garbage"),
               QStringLiteral("Every so many ms while the port is open and nothing else is being "
                              "sent, send 1 to 16 random printable characters unasked (\"~\" among "
                              "them); 0 never."),
               QStringLiteral("ms"), 0, Long, 0);
    const NumberOption unplugAfter =
        Number(QStringLiteral("unplug-after"),
               QStringLiteral("After answering n frames and once the answers are read, close the "
                              "panel's end (the cable is pulled) and exit; 0 never."),
               QStringLiteral("n"), 0, 1'000'000'000, 0);
    const QCommandLineOption strayByte(
        QStringLiteral("stray-byte"),
        QStringLiteral("Send one stray byte (see --stray-value) just before every answer."));
    const QCommandLineOption strayValue(
        QStringLiteral("stray-value"),
        QStringLiteral("The stray byte, two hexadecimal digits (61 is \"a\"). Default: 00."),
        QStringLiteral("hh"), QStringLiteral("00"));
    const QCommandLineOption cutAnswer(
        QStringLiteral("cut-answer"),
        QStringLiteral("Send the nth answer since the start, counted from 1, without its "
                       "\"~\"; may be repeated."),
        QStringLiteral("n"));
    const QCommandLineOption cutCode(
        QStringLiteral("cut-code"),
        QStringLiteral("Send every answer with this code (a capital letter) without its \"~\"."),
        QStringLiteral("C"));
    const QCommandLineOption silent(QStringLiteral("silent"),
                                    QStringLiteral("Read every frame and answer none."));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the random choices, to repeat a run."),
                                  QStringLiteral("n"));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Log openings, bytes received and answers on standard error."));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(Description));
    parser.addHelpOption();
    // An option missing from this list would be refused on the command line as unknown.
    parser.addOptions({id, firmware, brightness.option, frequency.option, frequencyAnswer, chunks,
                       chunkDelay.option, lineEnds, answerDelay.option, ignoreAfterOpen.option,
                       garbage.option, unplugAfter.option, strayByte, strayValue, cutAnswer,
                       cutCode, silent, seed, verbose});
    // Ends the process itself for --help, an unknown option or a missing value, so the code below
    // sees only arguments that could be parsed. The first argument is taken as the program's name
    // and skipped.
    parser.process(arguments);

    Options options;
    bool valid = true;
    // Reads the value before combining it with valid, since the other order would skip the check
    // once something had failed. So "--brightness 300 --frequency 9" prints two messages. After a
    // bad value the target keeps what it had.
    const auto take = [&](const NumberOption& number, int& into) {
        const std::optional<int> value = ReadNumber(parser, number);
        valid = valid && value;
        into = value.value_or(into);
    };
    const auto takeField = [&](const QCommandLineOption& option, qsizetype length,
                               QByteArray& into) {
        const std::optional<QByteArray> value = ReadField(parser, option, length);
        valid = valid && value;
        into = value.value_or(into);
    };
    takeField(id, IdLength, options.initial.id);
    takeField(firmware, VersionLength, options.initial.version);
    take(brightness, options.initial.brightness);
    take(frequency, options.initial.frequency);
    take(chunkDelay, options.pacing.chunkDelayMs);
    take(answerDelay, options.pacing.answerDelayMs);
    take(ignoreAfterOpen, options.ignoreAfterOpenMs);
    take(garbage, options.garbageEveryMs);
    take(unplugAfter, options.unplugAfterFrames);
    if (!valid)
        return std::nullopt;
    options.pacing.chunks = parser.isSet(chunks);
    options.pacing.lineEnds = parser.isSet(lineEnds);
    options.verbose = parser.isSet(verbose);

    if (!ReadFaults(parser, {strayByte, strayValue, cutAnswer, cutCode, silent}, options.faults))
        return std::nullopt;

    if (parser.isSet(frequencyAnswer)) {
        const QString digit = parser.value(frequencyAnswer);
        // Wider than the range of --frequency: 0, 8 and 9 pass too. The digit is kept as a
        // character, '5' and not the number 5.
        if (digit.size() != 1 || digit[0] < u'0' || digit[0] > u'9') {
            std::fprintf(stderr, "kelvane-panel-sim: --frequency-answer takes one digit\n");
            return std::nullopt;
        }
        options.frequencyAnswer = digit[0].toLatin1();
    }
    bool seedOk = true;
    // seedOk stays true when no seed is given, as only toUInt can clear it: for text, a negative
    // number or one above 4294967295. A seed drawn here is not printed, so only a run with --seed
    // can be repeated.
    options.seed = parser.isSet(seed) ? parser.value(seed).toUInt(&seedOk)
                                      : QRandomGenerator::global()->generate();
    if (!seedOk) {
        std::fprintf(stderr, "kelvane-panel-sim: --seed takes a whole number\n");
        return std::nullopt;
    }
    return options;
}

} // namespace sim
