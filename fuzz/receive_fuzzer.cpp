// Feeds arbitrary bytes, cut into arbitrary chunks, to the link of the real main window
// (offscreen, the port closed), as its port would hand them on, and stops at the first chunk
// after which the window lost, invented or misplaced a byte, tried to send anything or showed
// what no response can.
//
// Input format: the bytes are what the panel sends. 0xFF escapes: 0xFF 0xFF is one 0xFF byte,
// 0xFF followed by any other byte (or by the end of the input) ends the chunk there. Every
// chunk, empty ones included, is handed to the window as one read from the port.
#include "panel/frames.h"
#include "panel/panel_link.h"
#include "panel/response_framer.h"
#include "platform/text.h"
#include "window/failure_box.h"
#include "window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTextBlock>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

constexpr char CutEscape = '\xFF';

QString Shown(const QString& text) {
    return u'"' + platform::Escaped(text) + u'"';
}

// `text` is what went wrong, shown with its control and high bytes written out.
[[noreturn]] void Violation(const char* what, const QString& text = {}) {
    std::fprintf(stderr, "receive fuzzer: %s %s\n", what, qUtf8Printable(Shown(text)));
    std::abort();
}

void Check(bool holds, const char* what, const QString& text = {}) {
    if (!holds)
        Violation(what, text);
}

QList<QByteArray> ChunksOf(const uint8_t* data, size_t size) {
    QList<QByteArray> chunks(1);
    for (size_t i = 0; i < size; ++i) {
        const char byte = static_cast<char>(data[i]);
        if (byte != CutEscape) {
            chunks.back().append(byte);
        } else if (i + 1 < size && static_cast<char>(data[i + 1]) == CutEscape) {
            chunks.back().append(CutEscape);
            ++i;
        } else {
            chunks.append(QByteArray());
            ++i;
        }
    }
    return chunks;
}

// The bytes received so far as a window that loses and invents nothing hands them on: the
// non-empty pieces before each "~", and the unfinished tail. An empty read from the port hands
// on the tail as a "~" would.
class ReceivedModel {
public:
    // The responses that the chunk completes.
    QStringList Take(const QString& chunk) {
        QStringList completed;
        const auto end = [&] {
            if (!m_tail.isEmpty())
                completed.append(std::exchange(m_tail, QString()));
        };
        if (chunk.isEmpty())
            end();
        for (QChar c : chunk) {
            if (c == panel::ResponseDelimiter)
                end();
            else
                m_tail.append(c);
        }
        return completed;
    }

    const QString& Tail() const { return m_tail; }

private:
    QString m_tail;
};

// The lines that a logged response leaves in a pane: the pane starts a line at "\r\n", a lone
// "\r" and "\n", and the log ends every response with "\r".
QStringList LoggedLines(const QString& response) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    return response.split(lineEnd);
}

// The pane's lines from `first` on, as stored (no character turned into another).
QStringList PaneLinesFrom(const QPlainTextEdit& pane, int first) {
    QStringList lines;
    for (QTextBlock block = pane.document()->findBlockByNumber(first); block.isValid();
         block = block.next())
        lines.append(block.text());
    return lines;
}

// The window's controls that a response can change, found by their names.
struct Displays {
    explicit Displays(const wdwMain& window)
        : id(Find<QLabel>(window, "lbID")), version(Find<QLabel>(window, "lbVersion")),
          brightness(Find<QLabel>(window, "lbBrightness")),
          frequency(Find<QComboBox>(window, "pmFreq")),
          received(Find<QPlainTextEdit>(window, "taReceived")),
          sent(Find<QPlainTextEdit>(window, "taSent")) {}

    template <typename Control> static Control& Find(const wdwMain& window, const char* name) {
        auto* control = window.findChild<Control*>(QLatin1StringView(name));
        if (!control)
            Violation("no control named", QString::fromLatin1(name));
        return *control;
    }

    QLabel& id;
    QLabel& version;
    QLabel& brightness;
    QComboBox& frequency;
    QPlainTextEdit& received;
    QPlainTextEdit& sent;
};

void CheckLabels(const Displays& shown) {
    static const QRegularExpression id(QStringLiteral("\\AID: .{0,2}\\z"),
                                       QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression version(QStringLiteral("\\AVersion: .{0,3}\\z"),
                                            QRegularExpression::DotMatchesEverythingOption);
    // A value field of three characters read as a decimal number: -99 to 999, fractions
    // such as 1.5 included, written with no leading zeros and no exponent.
    static const QRegularExpression brightness(
        QStringLiteral("\\A-?(0|[1-9][0-9]{0,2})(\\.[0-9]*[1-9])?\\z"));
    Check(id.match(shown.id.text()).hasMatch(), "lbID", shown.id.text());
    Check(version.match(shown.version.text()).hasMatch(), "lbVersion", shown.version.text());
    Check(brightness.match(shown.brightness.text()).hasMatch(), "lbBrightness",
          shown.brightness.text());
    const int row = shown.frequency.currentIndex();
    Check(row >= -1 && row <= 6 && shown.frequency.count() == 7, "pmFreq row",
          QString::number(row));
}

// One window for the whole run, made to look new again before every input so that each
// input, replayed alone, behaves as it did in the run; its link's unfinished tail is handed on
// by an empty read at the end of every input. Nothing may be sent, and nothing may show a
// message box.
class Harness {
public:
    Harness() : m_window(WindowWithoutPorts(m_boxes)), m_shown(*m_window) {
        QObject::connect(&m_window->Link(), &panel::PanelLink::CommandNotSent, m_window.get(),
                         [this](const QString& frame) { m_tried.append(frame); });
        m_fresh = {m_shown.id.text(), m_shown.version.text(), m_shown.brightness.text(),
                   m_shown.frequency.currentIndex()};
    }

    void Run(QList<QByteArray> chunks) {
        Renew();
        chunks.append(QByteArray());
        panel::PanelLink& link = m_window->Link();
        ReceivedModel model;
        QString shadowBuffer;
        for (const QByteArray& bytes : chunks) {
            const QString chunk = QString::fromLatin1(bytes);
            const int firstNewLine = m_shown.received.document()->blockCount() - 1;
            // What the link's framing hands on, cut by the same function on a copy.
            const QStringList handedOn = panel::CutResponses(shadowBuffer, chunk);

            link.TakeReceived(bytes);

            const QStringList expected = model.Take(chunk);
            const QString& tail = link.UnfinishedTail();
            Check(!tail.contains(panel::ResponseDelimiter), "tail holds ~", tail);
            Check(tail == model.Tail(), "tail", tail);
            Check(handedOn == expected, "responses lost, invented or changed",
                  handedOn.join(panel::ResponseDelimiter));
            Check(shadowBuffer == model.Tail(), "tail kept by the framing", shadowBuffer);

            QStringList expectedLines;
            for (const QString& response : expected)
                expectedLines += LoggedLines(response);
            expectedLines += QString();
            if (PaneLinesFrom(m_shown.received, firstNewLine) != expectedLines)
                Violation("received pane", m_shown.received.document()->toRawText());
            if (!m_shown.sent.document()->isEmpty())
                Violation("sent pane not empty", m_shown.sent.toPlainText());
            if (!m_tried.isEmpty())
                Violation("a frame sent back to the panel", m_tried.join(u' '));
            Check(link.State().kind == panel::LinkState::Kind::NoPort, "port opened");
            CheckLabels(m_shown);
        }
        CheckUserChoiceGoesOut();
    }

private:
    struct DisplayState {
        QString id, version, brightness;
        int frequencyRow = -1;
    };

    // Whatever the panel reported, the user's next choice of a frequency is sent: a report
    // must never leave the window believing that the change is its own.
    void CheckUserChoiceGoesOut() {
        const int row = m_shown.frequency.currentIndex() == 0 ? 1 : 0;
        m_shown.frequency.setCurrentIndex(row);
        const qint64 code = panel::FrequencyCodes().at(row);
        Check(m_tried == QStringList{panel::FrequencyFrame(code)}, "user's choice not sent",
              m_tried.join(u' '));
        m_tried.clear();
    }

    void Renew() {
        m_shown.received.clear();
        m_shown.sent.clear();
        m_shown.id.setText(m_fresh.id);
        m_shown.version.setText(m_fresh.version);
        m_shown.brightness.setText(m_fresh.brightness);
        const QSignalBlocker quiet(m_shown.frequency);
        m_shown.frequency.setCurrentIndex(m_fresh.frequencyRow);
    }

    static std::unique_ptr<wdwMain> WindowWithoutPorts(window::MessageBoxes& boxes) {
        wdwMain::Parts parts;
        parts.link = new panel::PanelLink(panel::LinkProfile::Monitor());
        parts.messageBoxes = &boxes;
        return std::make_unique<wdwMain>(parts);
    }

    window::MessageBoxes m_boxes{[](const QString& text) { Violation("message box shown", text); }};
    std::unique_ptr<wdwMain> m_window;
    Displays m_shown;
    QStringList m_tried;
    DisplayState m_fresh;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's arguments are its own, apart from the fuzzer's flags.
    static int argc = 1;
    static char name[] = "kelvane-fuzz-receive";
    static char* argv[] = {name, nullptr};
    // Lives as long as the process and is never destroyed: at exit, Qt's own statics that it
    // would still touch may already be gone.
    static const QApplication* const application = new QApplication(argc, argv);
    Q_UNUSED(application);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    harness.Run(ChunksOf(data, size));
    // As the event loop does between reads: without it, what Qt defers (deletions, cache
    // clean-ups, repaints) piles up over millions of inputs.
    QCoreApplication::processEvents();
    return 0;
}
