// The simulated panel without a terminal: its answers, its reading of frames in any chunking,
// what it does with malformed input, what its faults do to the answers, and how they are paced.
#include "simulator/answer_faults.h"
#include "simulator/pacer.h"
#include "simulator/simulated_panel.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using sim::PanelState;
using sim::SimulatedPanel;

namespace {

// Brightness 7 and frequency 4 differ from the 128 and 3 that a default PanelState gives further
// down, so an answer built from defaults would show. The light, ID and version keep their
// defaults: off, "01" and "123".
PanelState TestState() {
    PanelState state;
    state.brightness = 7;
    state.frequency = 4;
    return state;
}

// Every frame of the catalogue, some malformed bytes among them.
const QByteArray Stream = ">SOOO<>JOOO<>VOOO<>QOOO<>LOOO<xx>SOOO<>B042<>JOOO<>FOO6<>QOOO<"
                          ">DOOO<>B256<>SOOO<\r\n>FOO1<>LO>B255<~>QOOO<";

// Builds a new panel for each call, so settings changed by one input cannot colour the answers to
// the next. The answers are joined without a separator, as they would follow one another on the
// wire.
QByteArray AnswersToWhole(const QByteArray& bytes) {
    SimulatedPanel panel(TestState());
    return panel.Receive(bytes).join();
}

// Compares field by field. A field added to PanelState goes unnoticed by the malformed input test
// until it is listed here too.
bool SameState(const PanelState& a, const PanelState& b) {
    return a.lightOn == b.lightOn && a.brightness == b.brightness && a.frequency == b.frequency &&
           a.id == b.id && a.version == b.version;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for its
// namesake, which then runs once per row.
class tst_SimulatedPanel : public QObject {
    Q_OBJECT

private slots:
    void answersEveryCatalogueFrame_data();
    void answersEveryCatalogueFrame();
    void malformedInputGetsNoAnswer_data();
    void malformedInputGetsNoAnswer();
    void readsFramesOneByteAtATime();
    void readsFramesSplitAtEveryPosition();
    void randomBytesInRandomChunksNeverBreakIt();
    void faultsShapeTheAnswers_data();
    void faultsShapeTheAnswers();
    void pacingKeepsEveryByteInOrder();
    void cutAnswersGetNoLineEnd();
};

// Lets a Faults value travel through a test table column and QFETCH. The macro specialises a Qt
// template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(sim::Faults)

void tst_SimulatedPanel::answersEveryCatalogueFrame_data() {
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("forcedDigit");
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<QByteArray>("answers");

    // The parameters are ordered so that the usual row needs just frames and answers, while the
    // values below must be streamed in the order of the columns above. An empty forced digit means
    // that the frequency answer is left alone.
    const auto row = [](const char* name, const QByteArray& frames, const QByteArray& answers,
                        const QString& forced = {}, const QByteArray& id = "01",
                        const QByteArray& version = "123") {
        QTest::newRow(name) << id << version << forced << frames << answers;
    };
    row("status, light off", ">SOOO<", "*S01000~");
    row("status, light on", ">LOOO<>SOOO<", "*L01~*S01001~");
    row("status, light off again", ">LOOO<>DOOO<>SOOO<", "*L01~*D01~*S01000~");
    // Brightness is padded to three digits: the 7 from TestState, after the ID 01, gives "01007".
    // Frequency has a single digit, so 4 gives "014".
    row("brightness query", ">JOOO<", "*J01007~");
    row("version query", ">VOOO<", "*V01123~");
    row("frequency query", ">QOOO<", "*Q014~");
    row("light on", ">LOOO<", "*L01~");
    row("light off", ">DOOO<", "*D01~");
    // A set frame is followed by a query, which shows that the value was stored and not merely
    // echoed. 0 and 255 are the ends of the accepted range.
    row("brightness 0", ">B000<>JOOO<", "*B01000~*J01000~");
    row("brightness 9", ">B009<>JOOO<", "*B01009~*J01009~");
    row("brightness 255", ">B255<>JOOO<", "*B01255~*J01255~");
    row("frequency 1", ">FOO1<>QOOO<", "*F011~*Q011~");
    row("frequency 7", ">FOO7<>QOOO<", "*F017~*Q017~");
    // 0 and 8 lie just outside the settings 1 to 7 that the panel accepts, so a forced answer can
    // carry a digit which no set frame could produce.
    row("forced frequency 0", ">QOOO<", "*Q010~", "0");
    row("forced frequency 8", ">QOOO<", "*Q018~", "8");
    // The set frame is still acknowledged with its own digit, 2. The forced 9 appears in the
    // answer to the query.
    row("forced frequency 9 leaves the setting", ">FOO2<>QOOO<", "*F012~*Q019~", "9");
    row("other ID and version", ">VOOO<>LOOO<", "*V7A2.5~*L7A~", {}, "7A", "2.5");
}

void tst_SimulatedPanel::answersEveryCatalogueFrame() {
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, version);
    QFETCH(QString, forcedDigit);
    QFETCH(QByteArray, frames);
    QFETCH(QByteArray, answers);
    PanelState state = TestState();
    state.id = id;
    state.version = version;
    SimulatedPanel panel(state);
    // The check also protects the index below, since an empty string has no first character.
    if (!forcedDigit.isEmpty())
        panel.ForceFrequencyAnswer(forcedDigit[0].toLatin1());

    QCOMPARE(panel.Receive(frames).join(), answers);
}

// A whole frame in these rows must be a query, because the test also demands an unchanged state. A
// row with >LOOO< would be answered and would switch the light on, failing that check.
void tst_SimulatedPanel::malformedInputGetsNoAnswer_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("answers");

    QTest::newRow("brightness above 255") << QByteArray(">B256<") << QByteArray();
    // A lenient number parser would read this as -1. The row holds the panel to three plain
    // digits.
    QTest::newRow("brightness with a sign") << QByteArray(">B-01<") << QByteArray();
    QTest::newRow("brightness not digits") << QByteArray(">BABC<") << QByteArray();
    QTest::newRow("frequency 0") << QByteArray(">FOO0<") << QByteArray();
    QTest::newRow("frequency 8") << QByteArray(">FOO8<") << QByteArray();
    // The filler in a frame is the letter O, not the digit 0: >FOO1< sets frequency 1, while this
    // one gets no answer.
    QTest::newRow("frequency with zeros for O") << QByteArray(">F001<") << QByteArray();
    QTest::newRow("zeros for O") << QByteArray(">L000<") << QByteArray();
    QTest::newRow("unknown letter") << QByteArray(">XOOO<") << QByteArray();
    QTest::newRow("small letter") << QByteArray(">lOOO<") << QByteArray();
    QTest::newRow("too long") << QByteArray(">LOOOO<") << QByteArray();
    QTest::newRow("too short") << QByteArray(">LOO<") << QByteArray();
    QTest::newRow("no start") << QByteArray("LOOO<") << QByteArray();
    QTest::newRow("unfinished") << QByteArray(">LOOO") << QByteArray();
    QTest::newRow("reversed") << QByteArray("<LOOO>") << QByteArray();
    QTest::newRow("only starts") << QByteArray(">>>>>>>>") << QByteArray();
    QTest::newRow("an answer fed back") << QByteArray("*L01~") << QByteArray();
    // The length is given because the text begins with NUL. Without it the constructor would stop
    // there and the row would test an empty input.
    QTest::newRow("control and high bytes") << QByteArray("\0>L\xffOO<\r\n", 10) << QByteArray();
    // A second > drops the frame begun before it and starts a new one, so >LO is lost and >SOOO<
    // is still read.
    QTest::newRow("broken frame, then a whole one")
        << QByteArray(">LO>SOOO<") << QByteArray("*S01000~");
    // A frame is six bytes long with < as the last. The X in that place spoils the frame, and
    // reading resumes at the next >.
    QTest::newRow("bad sixth byte, then a whole one")
        << QByteArray(">LOOOX>VOOO<") << QByteArray("*V01123~");
    QTest::newRow("garbage, unknown frame, then a whole one")
        << QByteArray("~\r\n>XOOO<>JOOO<") << QByteArray("*J01007~");
}

void tst_SimulatedPanel::malformedInputGetsNoAnswer() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, answers);
    SimulatedPanel panel(TestState());

    QCOMPARE(panel.Receive(input).join(), answers);
    // Catches a frame that was carried out silently, which the comparison of answers alone would
    // miss.
    QVERIFY(SameState(panel.state(), TestState()));
}

void tst_SimulatedPanel::readsFramesOneByteAtATime() {
    SimulatedPanel panel(TestState());
    QByteArray answers;
    // The panel has to keep a begun frame between calls to Receive. The view points at the loop
    // variable, so its byte is good just for the length of the call.
    for (const char byte : Stream)
        answers += panel.Receive(QByteArrayView(&byte, 1)).join();
    QCOMPARE(answers, AnswersToWhole(Stream));
    // Guards against both sides being equally wrong. Stream holds 15 good frames; >B256< is out of
    // range, >LO is broken off by the next >, and the stray bytes between frames count for
    // nothing.
    QCOMPARE(answers.count('~'), 15);
}

void tst_SimulatedPanel::readsFramesSplitAtEveryPosition() {
    const QByteArray whole = AnswersToWhole(Stream);
    // The end position is included, so an empty chunk is tried both before and after the whole
    // stream.
    for (qsizetype at = 0; at <= Stream.size(); ++at) {
        SimulatedPanel panel(TestState());
        QByteArray answers = panel.Receive(Stream.first(at)).join();
        answers += panel.Receive(Stream.sliced(at)).join();
        QVERIFY2(answers == whole, qPrintable(QStringLiteral("split at %1").arg(at)));
    }
}

void tst_SimulatedPanel::randomBytesInRandomChunksNeverBreakIt() {
    // Whole frames, good and bad, pieces of frames and stray bytes, in random order.
    QRandomGenerator random(20240613);
    const auto digit = [&] { return char('0' + random.bounded(10)); };
    const QList<QByteArray> frames = {">SOOO<", ">JOOO<", ">VOOO<", ">QOOO<", ">LOOO<", ">DOOO<"};
    QByteArray input;
    // Pieces are appended whole, so the input may end a few bytes past this size. The fixed seed
    // makes it the same on every run.
    while (input.size() < 200'000) {
        const QByteArray frame = frames[random.bounded(int(frames.size()))];
        switch (random.bounded(5)) {
        case 0:
            input += frame;
            break;
        case 1:
            // Three free digits give 000 to 999, of which 256 to 999 must be refused: about three
            // frames in four.
            input += QByteArray(">B") + digit() + digit() + digit() + '<';
            break;
        case 2:
            input += QByteArray(">FOO") + digit() + '<';
            break;
        case 3:
            // The upper bound is exclusive, so 1 to 5 bytes of a six-byte frame are taken, never
            // all of it. The next piece then lands in the middle of an unfinished frame.
            input += frame.first(random.bounded(1, int(frame.size())));
            break;
        default:
            input += char(random.bounded(256));
        }
    }

    const QList<QByteArray> whole = SimulatedPanel(TestState()).Receive(input);
    SimulatedPanel panel(TestState());
    QList<QByteArray> chunked;
    for (qsizetype at = 0; at < input.size();) {
        const qsizetype size = random.bounded(1, 20);
        // Chunks are 1 to 19 bytes long. The last is clipped to what is left, since slicing past
        // the end is not allowed; at may then step beyond the end, which ends the loop.
        chunked += panel.Receive(QByteArrayView(input).sliced(at, qMin(size, input.size() - at)));
        at += size;
    }
    // Compares lists, not joined bytes, so the borders between answers must agree as well.
    QCOMPARE(chunked, whole);
    QVERIFY(!whole.isEmpty());
    // The digits after the ID vary by letter: none for L and D, one for Q and F, three for S, J, V
    // and B. No frame changes the ID, so 01 can be fixed here.
    const QRegularExpression answerForm(QStringLiteral("^\\*[SJVQLDBF]01[0-9]{0,3}~$"));
    for (const QByteArray& answer : whole)
        QVERIFY2(answerForm.match(QString::fromLatin1(answer)).hasMatch(), answer.constData());
}

void tst_SimulatedPanel::faultsShapeTheAnswers_data() {
    QTest::addColumn<sim::Faults>("faults");
    QTest::addColumn<QByteArray>("sent");

    const auto stray = [](char byte) {
        sim::Faults faults;
        faults.strayByte = byte;
        return faults;
    };
    sim::Faults none;
    sim::Faults thirdCut;
    thirdCut.cutAnswers = {3};
    sim::Faults secondAndFifthCut;
    // The numbers are out of order on purpose of the row: the second and fifth answers must be cut
    // however the list is sorted.
    secondAndFifthCut.cutAnswers = {5, 2};
    sim::Faults lightCut;
    lightCut.cutCodes = "L";
    sim::Faults cutAndStray = stray('#');
    cutAndStray.cutAnswers = {1};
    // Silence outranks the stray byte: the expected wire is empty, without even an 'a'.
    sim::Faults silent = stray('a');
    silent.silent = true;

    QTest::newRow("none") << none << QByteArray("*S01000~*L01~*J01128~*L01~*B01042~");
    // Each answer with the byte before it.
    const auto strayed = [](char byte) {
        QByteArray wire;
        for (const char* answer : {"*S01000~", "*L01~", "*J01128~", "*L01~", "*B01042~"})
            wire += byte + QByteArray(answer);
        return wire;
    };
    QTest::newRow("stray NUL") << stray('\0') << strayed('\0');
    QTest::newRow("stray 0xff") << stray('\xff') << strayed('\xff');
    QTest::newRow("stray ~") << stray('~') << strayed('~');
    // A cut answer loses its closing ~ and nothing else, so *J01128~ goes out as *J01128 and runs
    // straight into the next answer.
    QTest::newRow("third cut") << thirdCut << QByteArray("*S01000~*L01~*J01128*L01~*B01042~");
    QTest::newRow("second and fifth cut")
        << secondAndFifthCut << QByteArray("*S01000~*L01*J01128~*L01~*B01042");
    QTest::newRow("every light answer cut")
        << lightCut << QByteArray("*S01000~*L01*J01128~*L01*B01042~");
    QTest::newRow("cut with a stray byte")
        << cutAndStray << QByteArray("#*S01000#*L01~#*J01128~#*L01~#*B01042~");
    QTest::newRow("silent") << silent << QByteArray();
}

void tst_SimulatedPanel::faultsShapeTheAnswers() {
    QFETCH(sim::Faults, faults);
    QFETCH(QByteArray, sent);
    SimulatedPanel panel;
    // One object shapes the whole run, because it counts the answers from 1 to find those that
    // cutAnswers names. A new one per answer would see each as the first.
    sim::AnswerFaults shaping(faults);
    QByteArray wire;
    for (const QByteArray& answer : panel.Receive(">SOOO<>LOOO<>JOOO<>LOOO<>B042<"))
        wire += shaping.Shape(answer);
    QCOMPARE(wire, sent);
    // The panel carried every frame out, answered or not.
    QVERIFY(panel.state().lightOn);
    // 42 comes from the last frame, so even the silent row shows that reading went on to the end.
    QCOMPARE(panel.state().brightness, 42);
}

void tst_SimulatedPanel::pacingKeepsEveryByteInOrder() {
    sim::Pacing pacing;
    pacing.chunks = true;
    pacing.lineEnds = true;
    pacing.chunkDelayMs = 2;
    QRandomGenerator random(7);
    QList<QByteArray> pieces;
    // The callback writes into pieces, which is therefore declared first and outlives the pacer.
    sim::Pacer pacer(pacing, random, [&](const QByteArray& piece) { pieces.append(piece); });

    pacer.QueueAnswer("*S01000~");
    pacer.QueueUnsolicited("noise");
    pacer.QueueAnswer("*J01128~");
    QVERIFY(QTest::qWaitFor([&] { return pacer.IsIdle(); }, 10000));

    // Line ends follow answers but not unsolicited bytes, so "noise" runs directly into the next
    // answer.
    QCOMPARE(pieces.join(), QByteArray("*S01000~\r\nnoise*J01128~\r\n"));
    // Three items were queued, so more than three pieces means that they were not simply passed on
    // whole.
    QVERIFY(pieces.size() > 3);
    for (const QByteArray& piece : pieces)
        QVERIFY(!piece.isEmpty() && piece.size() <= sim::Pacer::MaximumChunk);
}

void tst_SimulatedPanel::cutAnswersGetNoLineEnd() {
    sim::Pacing pacing;
    pacing.lineEnds = true;
    QRandomGenerator random(1);
    QByteArray sent;
    sim::Pacer pacer(pacing, random, [&](const QByteArray& piece) { sent += piece; });

    pacer.QueueAnswer("*L01");
    // An answer is judged by its end: the NUL in front does not cost it the line end, while *L01
    // without ~ gets none. The literal macro keeps the NUL, where a plain string would stop at it.
    pacer.QueueAnswer(QByteArrayLiteral("\0*B01042~"));
    QVERIFY(QTest::qWaitFor([&] { return pacer.IsIdle(); }, 10000));
    QCOMPARE(sent, QByteArrayLiteral("*L01\0*B01042~\r\n"));
}

// Gives the tests a QCoreApplication, whose events the waits above handle, without needing a
// display.
QTEST_GUILESS_MAIN(tst_SimulatedPanel)
#include "tst_simulated_panel.moc"
