// The panel protocol without widgets: frames, cutting received text, interpreting responses,
// and the number rules they rest on.
#include "panel/frames.h"
#include "panel/report.h"
#include "panel/requests.h"
#include "panel/response_framer.h"
#include "panel/response_reader.h"
#include "platform/text.h"

#include <QTest>

using OptionalText = std::optional<QString>;
// addColumn, the rows' << and QFETCH pass values through Qt's meta-type system, so each column
// type that Qt does not register itself is declared here. The alias gives the macro and QFETCH one
// plain name for the type.
Q_DECLARE_METATYPE(OptionalText)
using OptionalNumber = std::optional<double>;
Q_DECLARE_METATYPE(OptionalNumber)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<bool>)
using OptionalRequest = std::optional<panel::Request>;
Q_DECLARE_METATYPE(OptionalRequest)
using Responses = QList<panel::Response>;
Q_DECLARE_METATYPE(Responses)

class tst_Protocol : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs these slots by name: it calls x_data() first to fill the table, then x() once
    // per row. Renaming one slot without the other breaks the pair.
    void frames_data();
    void frames();
    void requestWithFrames_data();
    void requestWithFrames();
    void numberPatterns_data();
    void numberPatterns();
    void textToNumber_data();
    void textToNumber();
    void escaped_data();
    void escaped();
    void frequencyNames_data();
    void frequencyNames();
    void cutResponses_data();
    void cutResponses();
    // Without a _data slot this runs once; it loops over the chunk sizes itself.
    void cuttingChunkByChunkMatchesCuttingTheWhole();
    void readerHandsOnEachResponseRead_data();
    void readerHandsOnEachResponseRead();
    void interpret_data();
    void interpret();
    void statusLight_data();
    void statusLight();
};

// The builders are called here, while the table is filled, and their results stored as the "frame"
// column; frames() then only compares. The expected frames are spelt out, so a slip in a builder
// cannot hide in the expectation. The filler in them is the letter O, while brightness uses the
// digit 0.
void tst_Protocol::frames_data() {
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("expected");
    QTest::newRow("light on") << panel::LightOnFrame() << ">LOOO<";
    QTest::newRow("light off") << panel::LightOffFrame() << ">DOOO<";
    // The values sit on both sides of each change in digit count, where padding could go wrong: 9
    // gives "009", 10 gives "010", 99 gives "099" and 100 needs no padding.
    for (const auto& [value, frame] :
         {std::pair{0, ">B000<"}, std::pair{9, ">B009<"}, std::pair{10, ">B010<"},
          std::pair{99, ">B099<"}, std::pair{100, ">B100<"}, std::pair{255, ">B255<"}})
        QTest::addRow("brightness %d", value) << panel::BrightnessFrame(value) << QString(frame);
    for (const auto& [code, frame] :
         {std::pair{1, ">FOO1<"}, std::pair{2, ">FOO2<"}, std::pair{3, ">FOO3<"},
          std::pair{4, ">FOO4<"}, std::pair{5, ">FOO5<"}, std::pair{6, ">FOO6<"},
          std::pair{7, ">FOO7<"}})
        QTest::addRow("frequency %d", code) << panel::FrequencyFrame(code) << QString(frame);
    // The order of the list matters as well as its content, since each row reads a fixed position.
    // value() returns an empty string past the end, so a list that is too short fails a comparison
    // instead of reading out of bounds.
    const QStringList queries = panel::OpeningQueries();
    QTest::newRow("query status") << queries.value(0) << ">SOOO<";
    QTest::newRow("query brightness") << queries.value(1) << ">JOOO<";
    QTest::newRow("query version") << queries.value(2) << ">VOOO<";
    QTest::newRow("query frequency") << queries.value(3) << ">QOOO<";
    // An empty QString from past the end equals "", so this row passes as long as position 4 holds
    // no text.
    QTest::newRow("no fifth query") << queries.value(4) << "";
}

void tst_Protocol::frames() {
    QFETCH(QString, frame);
    QFETCH(QString, expected);
    QCOMPARE(frame, expected);
}

// This is the way back from frames to a request: a text that matches exactly gives the request,
// and everything else gives an empty optional.
void tst_Protocol::requestWithFrames_data() {
    using panel::Request;
    QTest::addColumn<QString>("frames");
    QTest::addColumn<OptionalRequest>("request");
    QTest::newRow("on") << ">LOOO<" << OptionalRequest(Request::LightOn());
    QTest::newRow("off") << ">DOOO<" << OptionalRequest(Request::LightOff());
    // The input comes from BrightnessFrame, so these rows check that building and recognising
    // agree, for example 7 to ">B007<" and back to SetBrightness(7). The exact text of such frames
    // is pinned in frames_data().
    for (const int level : {0, 7, 120, 255})
        QTest::addRow("brightness %d", level)
            << panel::BrightnessFrame(level) << OptionalRequest(Request::SetBrightness(level));
    for (const int code : {1, 4, 7})
        QTest::addRow("frequency %d", code)
            << QStringLiteral(">FOO%1<").arg(code) << OptionalRequest(Request::SetFrequency(code));
    // The four queries count as one Status request only together and in this order. Among the
    // refused texts below are one query alone, three of the four, and the first two swapped.
    QTest::newRow("the opening queries")
        << ">SOOO<>JOOO<>VOOO<>QOOO<" << OptionalRequest(Request::Status());
    // Anything else is no request of the panel's, however close.
    for (const char* other : {"",
                              ">B256<",
                              ">B12<",
                              ">B0120<",
                              ">b120<",
                              ">BOOO<",
                              ">FOO0<",
                              ">FOO8<",
                              ">FO03<",
                              ">L000<",
                              ">SOOO<",
                              ">JOOO<",
                              ">SOOO<>JOOO<>VOOO<",
                              ">JOOO<>SOOO<>VOOO<>QOOO<",
                              ">LOOO<>LOOO<",
                              ">LOOO<>B120<",
                              " >LOOO<",
                              ">LOOO<\r",
                              ">LOOO",
                              "LOOO<",
                              ">XOOO<"})
        QTest::addRow("refused \"%s\"", other) << QString::fromLatin1(other) << OptionalRequest();
    // The texts in the loop above are C strings, which end at a NUL, so this one is joined from
    // pieces. It has six characters like a real frame, so its length alone does not give it away.
    QTest::newRow("refused NUL inside")
        << QStringLiteral(">L") + QChar(0) + QStringLiteral("OO<") << OptionalRequest();
}

void tst_Protocol::requestWithFrames() {
    QFETCH(QString, frames);
    QFETCH(OptionalRequest, request);
    QCOMPARE(panel::RequestWithFrames(frames), request);
}

void tst_Protocol::numberPatterns_data() {
    // Values are streamed into a row with the type they have and must match the column, hence the
    // qint64(...) around each number. Plain string literals are the exception: Qt Test turns them
    // into QString.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("000 pads zero") << qint64(0) << "000"
                                   << "000";
    QTest::newRow("000 pads one digit") << qint64(7) << "000"
                                        << "007";
    QTest::newRow("000 keeps three") << qint64(255) << "000"
                                     << "255";
    // The zeros in a pattern set a least number of digits, not a limit: 1234 is written in full
    // rather than cut to three digits.
    QTest::newRow("000 writes more when needed") << qint64(1234) << "000"
                                                 << "1234";
    QTest::newRow("# drops zeros") << qint64(7) << "#"
                                   << "7";
    QTest::newRow("# of zero") << qint64(0) << "#"
                               << "0";
    QTest::newRow("no pattern negative") << qint64(-12) << ""
                                         << "-12";
    // The sign does not count towards the width: -5 is padded to "005" and the minus put in front,
    // giving "-005".
    QTest::newRow("000 negative") << qint64(-5) << "000"
                                  << "-005";
}

void tst_Protocol::numberPatterns() {
    QFETCH(qint64, value);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(platform::FormatNumber(value, pattern), expected);
}

// The number is read from the start of the text as far as it goes, and whatever follows is
// ignored: "12x" gives 12. A text that does not start with a number gives 0 rather than an error,
// so callers cannot tell "abc" from "0".
void tst_Protocol::textToNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("shortForm");
    QTest::newRow("leading zeros") << "007" << 7.0 << "7";
    QTest::newRow("three digits") << "255" << 255.0 << "255";
    QTest::newRow("no digits") << "abc" << 0.0 << "0";
    QTest::newRow("empty") << "" << 0.0 << "0";
    QTest::newRow("digits then letters") << "12x" << 12.0 << "12";
    QTest::newRow("sign") << "-12" << -12.0 << "-12";
    QTest::newRow("sign alone") << "-" << 0.0 << "0";
    QTest::newRow("fraction") << "1.5" << 1.5 << "1.5";
    QTest::newRow("point without digits") << "." << 0.0 << "0";
    // Leading blanks are not skipped, unlike in strtod, so the number must begin at the first
    // character.
    QTest::newRow("leading space is no number") << " 12" << 0.0 << "0";
    // U+0663 is a decimal digit to Unicode, and QChar::isDigit() accepts it. Only ASCII digits may
    // count here.
    QTest::newRow("non-ASCII digit is no number") << QString(QChar(0x0663)) << 0.0 << "0";
}

void tst_Protocol::textToNumber() {
    QFETCH(QString, text);
    QFETCH(double, number);
    QFETCH(QString, shortForm);
    QCOMPARE(platform::TextToNumber(text), number);
    // Formatting without a pattern gives the shortest usual form, so "007" comes back as "7" and
    // "1.5" keeps its fraction.
    QCOMPARE(platform::FormatNumber(platform::TextToNumber(text)), shortForm);
}

void tst_Protocol::escaped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("printable ASCII stays") << " *B01120~ az{}"
                                           << " *B01120~ az{}";
    // Backslashes are escaped once more by C++ itself: the input is the three characters a\b and
    // the expected text the four characters a\\b. Doubling keeps a real backslash distinct from
    // the start of an escape.
    QTest::newRow("backslash doubled") << "a\\b"
                                       << "a\\\\b";
    QTest::newRow("line ends and tab") << "\r\n*B01\t"
                                       << "\\r\\n*B01\\t";
    // The NUL is added as a QChar because a string literal would end at it.
    QTest::newRow("NUL and escape") << QString(QChar(0)) + QChar(0x1b) << "\\x00\\x1b";
    QTest::newRow("DEL") << QString(QChar(0x7f)) << "\\x7f";
    QTest::newRow("high byte") << QString(QChar(0xff)) << "\\xff";
    // Characters up to 0xff are shown with two hex digits, as in the rows above; this one needs
    // four.
    QTest::newRow("beyond Latin-1") << QString(QChar(0x2029)) << "\\x2029";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_Protocol::escaped() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(platform::Escaped(text), shown);
}

void tst_Protocol::frequencyNames_data() {
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    // The texts as the window's list has always shown them; the drivers' names differ in the
    // fifth alone.
    const QStringList texts{"62.5kHz", "7.81 kHz", "1.95 kHz", "977 Hz",
                            "488 Kz",  "244 Hz",   "61.0 Hz"};
    // The check guards the loop below, which uses code - 1 as an index into the seven texts. When
    // it fails, QCOMPARE returns from this function before an unexpected code can index past the
    // list.
    QCOMPARE(panel::FrequencyCodes(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
    for (const qint64 code : panel::FrequencyCodes())
        QTest::addRow("code %lld", code)
            << code << texts[code - 1] << (code == 5 ? QStringLiteral("488 Hz") : texts[code - 1]);
    // Codes just outside 1 to 7 have neither text nor name; both functions return an empty string
    // for them.
    QTest::newRow("code 0") << qint64(0) << QString() << QString();
    QTest::newRow("code 8") << qint64(8) << QString() << QString();
}

void tst_Protocol::frequencyNames() {
    QFETCH(qint64, code);
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(panel::FrequencyText(code), text);
    QCOMPARE(panel::FrequencyName(code), name);
}

// The buffer carries unfinished text from one call to the next. Each "~" ends a response and is
// not part of it, so "*V01" followed by "123~" hands on "*V01123" and leaves the buffer empty.
void tst_Protocol::cutResponses_data() {
    QTest::addColumn<QString>("bufferBefore");
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<QStringList>("handedOn");
    QTest::addColumn<QString>("bufferAfter");
    QTest::newRow("one whole response") << ""
                                        << "*L01~" << QStringList{"*L01"} << "";
    QTest::newRow("first half of a split") << ""
                                           << "*V01" << QStringList{} << "*V01";
    QTest::newRow("second half of a split") << "*V01"
                                            << "123~" << QStringList{"*V01123"} << "";
    QTest::newRow("two in one chunk") << ""
                                      << "*L01~*J01007~" << QStringList{"*L01", "*J01007"} << "";
    QTest::newRow("whole then beginning") << ""
                                          << "*L01~*J0" << QStringList{"*L01"} << "*J0";
    QTest::newRow("no delimiter appends") << "*J"
                                          << "01" << QStringList{} << "*J01";
    QTest::newRow("lone delimiter, empty buffer") << ""
                                                  << "~" << QStringList{} << "";
    QTest::newRow("lone delimiter ends tail") << "*D01"
                                              << "~" << QStringList{"*D01"} << "";
    // Cutting at every "~" gives empty pieces before and after "*L01"; they are dropped rather
    // than handed on as responses.
    QTest::newRow("adjacent delimiters") << ""
                                         << "~~*L01~~" << QStringList{"*L01"} << "";
    // An empty chunk is not a call without effect: it hands on the unfinished tail as it stands
    // and empties the buffer. Callers must not pass one while the rest of a response may still
    // arrive.
    QTest::newRow("empty chunk hands on tail") << "*Q01"
                                               << "" << QStringList{"*Q01"} << "";
    QTest::newRow("empty chunk, empty buffer") << ""
                                               << "" << QStringList{} << "";
    QTest::newRow("line ends start the next response")
        << ""
        << "*L01~\r\n*J01007~" << QStringList{"*L01", "\r\n*J01007"} << "";
    // A new "*" does not start a new response; only "~" separates. The stale "*V0" therefore ends
    // up in front of the next answer, in one piece.
    QTest::newRow("old tail stands before new text") << "*V0"
                                                     << "*L01~" << QStringList{"*V0*L01"} << "";
    // The lengths are given because the text contains a NUL, at which fromLatin1 would otherwise
    // stop: six bytes with the "~", five without it.
    QTest::newRow("bytes beyond ASCII kept")
        << "" << QString::fromLatin1("*V\x00\xff\x80~", 6)
        << QStringList{QString::fromLatin1("*V\x00\xff\x80", 5)} << "";
}

void tst_Protocol::cutResponses() {
    QFETCH(QString, bufferBefore);
    QFETCH(QString, chunk);
    QFETCH(QStringList, handedOn);
    QFETCH(QString, bufferAfter);
    // CutResponses changes the buffer it is given, so its result has two parts, the list returned
    // and the text left behind. Checking both shows that no character is lost or handed on twice.
    QString buffer = bufferBefore;
    QCOMPARE(panel::CutResponses(buffer, chunk), handedOn);
    QCOMPARE(buffer, bufferAfter);
}

// Whatever the chunking, the responses handed on are the pieces of the whole text between
// delimiters, empty ones dropped, and the buffer is the unfinished rest.
void tst_Protocol::cuttingChunkByChunkMatchesCuttingTheWhole() {
    // The text holds two empty pieces, a line end and an unfinished end. Split and cleaned, it
    // gives "*V01123", "*J01007", "\n*Q013", "*P0" and "x", with "*F01" as the tail.
    const QString text = QStringLiteral("*V01123~~*J01007~\n*Q013~*P0~x~~*F01");
    QStringList whole = text.split(u'~');
    // The tail is taken off before the empty pieces are removed. The other way round, a text
    // ending in "~" would lose its empty tail and have its last whole response taken for the
    // unfinished rest.
    const QString tail = whole.takeLast();
    whole.removeAll(QString());
    for (int size = 1; size <= text.size(); ++size) {
        QString buffer;
        QStringList handedOn;
        // The loop stops before the end of the text and mid() shortens the last piece to what is
        // left, so no chunk is empty. An empty one would hand on the tail and spoil the
        // comparison.
        for (qsizetype at = 0; at < text.size(); at += size)
            handedOn += panel::CutResponses(buffer, QStringView(text).mid(at, size));
        QCOMPARE(handedOn, whole);
        QCOMPARE(buffer, tail);
    }
}

namespace {

panel::Response Read(const QString& text, qint64 begins, QChar code,
                     const panel::PanelReport& report, qsizetype leadingNoise = 0) {
    return {text, begins, code, report, leadingNoise};
}

// A value left out stays an empty optional, which means "not reported" and differs from a reported
// 0 or false.
panel::PanelReport Reporting(const QString& id, std::optional<double> brightness = {},
                             std::optional<bool> lightOn = {}) {
    panel::PanelReport report;
    report.id = id;
    report.brightness = brightness;
    report.lightOn = lightOn;
    return report;
}

} // namespace

// Each response comes read: where its answer began, its code and what it reports, all from its
// "*", after the line ends that a panel ending its answers with CR LF puts in front of the next
// answer, or any other noise.
void tst_Protocol::readerHandsOnEachResponseRead_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Responses>("responses");
    const panel::PanelReport none;
    QTest::newRow("one answer") << QByteArray("*B01120~")
                                << Responses{Read("*B01120", 0, u'B', Reporting("01", 120))};
    // Offsets count from the first byte the reader took: "*L01~" fills 0 to 4 and the line end 5
    // and 6, so the second answer begins at its "*" at 7, with 2 characters of noise before it.
    // The text keeps those characters. The final line end has no "~" after it and gives no
    // response.
    QTest::newRow("line ends before the second")
        << QByteArray("*L01~\r\n*B01120~\r\n")
        << Responses{Read("*L01", 0, u'L', Reporting("01", {}, true)),
                     Read("\r\n*B01120", 7, u'B', Reporting("01", 120), 2)};
    QTest::newRow("unknown code reports nothing")
        << QByteArray("*S01000~") << Responses{Read("*S01000", 0, u'S', none)};
    // The leading "~" ends an empty piece, which is dropped but still counts in the offsets. The
    // "x" at 1 is noise, so the first answer begins at 2. The lone "*" at 7 has no letter after
    // it, so its code is a null QChar.
    QTest::newRow("noise before the code")
        << QByteArray("~x*L01~*~")
        << Responses{Read("x*L01", 2, u'L', Reporting("01", {}, true), 1),
                     Read("*", 7, QChar(), none)};
    // Without a "*" there is no answer to point at: the response begins at its own first
    // character, and no noise is counted.
    QTest::newRow("no code") << QByteArray("ab~") << Responses{Read("ab", 0, QChar(), none)};
}

void tst_Protocol::readerHandsOnEachResponseRead() {
    QFETCH(QByteArray, bytes);
    QFETCH(Responses, responses);
    panel::ResponseReader reader;
    QCOMPARE(reader.Take(bytes), responses);
    // Received() counts every byte taken in, including delimiters, noise and an unfinished end,
    // not just those of the responses handed on.
    QCOMPARE(reader.Received(), bytes.size());
}

// A response is "*", a code letter, two characters of ID and then the value, so "*F013" is ID "01"
// and frequency 3. An empty optional says that the code does not report this value;
// OptionalText("") says that it does, but the text was cut short.
void tst_Protocol::interpret_data() {
    QTest::addColumn<QString>("response");
    QTest::addColumn<OptionalText>("id");
    QTest::addColumn<OptionalText>("version");
    QTest::addColumn<OptionalNumber>("brightness");
    QTest::addColumn<std::optional<qint64>>("code");
    const OptionalText none;
    const OptionalNumber noNumber;
    const std::optional<qint64> noCode;
    for (const char* code : {"*P", "*O", "*C", "*L", "*D"})
        QTest::addRow("%s identifies", code) << QString::fromLatin1(code) + "01xyz"
                                             << OptionalText("01") << none << noNumber << noCode;
    QTest::newRow("version") << "*V01123" << OptionalText("01") << OptionalText("123") << noNumber
                             << noCode;
    QTest::newRow("version, extra ignored")
        << "*V0112345" << OptionalText("01") << OptionalText("123") << noNumber << noCode;
    QTest::newRow("brightness 007")
        << "*B01007" << OptionalText("01") << none << OptionalNumber(7) << noCode;
    QTest::newRow("brightness 255")
        << "*J01255" << OptionalText("01") << none << OptionalNumber(255) << noCode;
    QTest::newRow("brightness without digits")
        << "*J01abc" << OptionalText("01") << none << OptionalNumber(0) << noCode;
    QTest::newRow("frequency 3") << "*F013" << OptionalText("01") << none << noNumber
                                 << std::optional<qint64>(3);
    QTest::newRow("frequency 7") << "*Q017" << OptionalText("01") << none << noNumber
                                 << std::optional<qint64>(7);
    QTest::newRow("frequency 0") << "*Q010" << OptionalText("01") << none << noNumber
                                 << std::optional<qint64>(0);
    // The digit is passed on unchecked, though only 1 to 7 name a frequency. Whoever uses
    // frequencyCode must be ready for others.
    QTest::newRow("frequency 9") << "*Q019" << OptionalText("01") << none << noNumber
                                 << std::optional<qint64>(9);
    // A character that is no digit reads as 0, the same as a real "0" in the row above.
    QTest::newRow("frequency not a digit")
        << "*Q01x" << OptionalText("01") << none << noNumber << std::optional<qint64>(0);
    QTest::newRow("code alone, version")
        << "*V" << OptionalText("") << OptionalText("") << noNumber << noCode;
    QTest::newRow("code alone, brightness")
        << "*B" << OptionalText("") << none << OptionalNumber(0) << noCode;
    QTest::newRow("code alone, frequency")
        << "*F" << OptionalText("") << none << noNumber << std::optional<qint64>(0);
    QTest::newRow("short ID") << "*L0" << OptionalText("0") << none << noNumber << noCode;
    QTest::newRow("status is not interpreted") << "*S01000" << none << none << noNumber << noCode;
    QTest::newRow("small letters are not a code")
        << "*v01123" << none << none << noNumber << noCode;
    // ReportOf wants the "*" as the first character and does not look past noise. ResponseReader
    // finds the "*" itself, which is why the same line end does no harm in its rows.
    QTest::newRow("line end before the code")
        << "\r\n*V01123" << none << none << noNumber << noCode;
    QTest::newRow("one character") << "*" << none << none << noNumber << noCode;
}

void tst_Protocol::interpret() {
    QFETCH(QString, response);
    QFETCH(OptionalText, id);
    QFETCH(OptionalText, version);
    QFETCH(OptionalNumber, brightness);
    QFETCH(std::optional<qint64>, code);
    const panel::PanelReport report = panel::ReportOf(response);
    QCOMPARE(report.id, id);
    QCOMPARE(report.firmware, version);
    QCOMPARE(report.brightness, brightness);
    QCOMPARE(report.frequencyCode, code);
}

// The answer has three outcomes: the three digits after the ID say off for 000 and on for 001, and
// anything else leaves the optional empty, which must not be taken for off.
void tst_Protocol::statusLight_data() {
    QTest::addColumn<QString>("response");
    QTest::addColumn<std::optional<bool>>("lightOn");
    QTest::newRow("off") << QStringLiteral("*S01000") << std::optional<bool>(false);
    QTest::newRow("on") << QStringLiteral("*S01001") << std::optional<bool>(true);
    // Unlike ReportOf, StatusLight accepts a line end in front of the "*".
    QTest::newRow("after a line end") << QStringLiteral("\r\n*S01001") << std::optional<bool>(true);
    QTest::newRow("another state") << QStringLiteral("*S01002") << std::optional<bool>();
    QTest::newRow("cut short") << QStringLiteral("*S0100") << std::optional<bool>();
    // The length must fit exactly: "*S010011" begins like a valid "on" answer but has one
    // character too many.
    QTest::newRow("too long") << QStringLiteral("*S010011") << std::optional<bool>();
    QTest::newRow("another letter") << QStringLiteral("*L01001") << std::optional<bool>();
}

void tst_Protocol::statusLight() {
    QFETCH(QString, response);
    QFETCH(std::optional<bool>, lightOn);
    QCOMPARE(panel::StatusLight(response), lightOn);
}

// The guiless main creates only a QCoreApplication, so no display is needed. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Protocol)
#include "tst_protocol.moc"
