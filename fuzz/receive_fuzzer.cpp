// Feeds arbitrary bytes, cut into arbitrary chunks, through the main window's receive path
// (offscreen, the real window, the port closed) and stops at the first chunk after which the
// window lost, invented or misplaced a byte, wrote to the port or showed what no response can.
//
// Input format: the bytes are what the panel sends. 0xFF escapes: 0xFF 0xFF is one 0xFF byte,
// 0xFF followed by any other byte (or by the end of the input) ends the chunk there. Every
// chunk, empty ones included, is handed to the window as one read from the port.
#include "panel/response_framer.h"
#include "platform/failure.h"
#include "platform/serial_ports.h"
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
    QString shown;
    for (QChar c : text)
        shown += c.unicode() >= 32 && c.unicode() < 127
                     ? QString(c)
                     : QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
    return u'"' + shown + u'"';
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

void CheckLabels(const wdwMain& window) {
    static const QRegularExpression id(QStringLiteral("\\AID: .{0,2}\\z"),
                                       QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression version(QStringLiteral("\\AVersion: .{0,3}\\z"),
                                            QRegularExpression::DotMatchesEverythingOption);
    // A value field of three characters read as a decimal number: -99 to 999, fractions
    // such as 1.5 included, written with no leading zeros and no exponent.
    static const QRegularExpression brightness(
        QStringLiteral("\\A-?(0|[1-9][0-9]{0,2})(\\.[0-9]*[1-9])?\\z"));
    Check(id.match(window.lbID->text()).hasMatch(), "lbID", window.lbID->text());
    Check(version.match(window.lbVersion->text()).hasMatch(), "lbVersion",
          window.lbVersion->text());
    Check(brightness.match(window.lbBrightness->text()).hasMatch(), "lbBrightness",
          window.lbBrightness->text());
    const int row = window.pmFreq->currentIndex();
    Check(row >= -1 && row <= 6 && window.pmFreq->count() == 7, "pmFreq row", QString::number(row));
    Check(!window.selfChange, "selfChange left set");
}

// One window for the whole run, made to look new again before every input so that each
// input, replayed alone, behaves as it did in the run. The message box is replaced so that
// anything it would show (a write to the closed port raises one) is caught.
class Harness {
public:
    Harness() {
        platform::SetPortSource([] { return QList<platform::PortInfo>(); });
        platform::SetMessageBoxSink([](const QString& text) {
            Violation("message box shown (a write to the port?)", text);
        });
        m_window = std::make_unique<wdwMain>();
        m_fresh = Displays(*m_window);
    }

    void Run(const QList<QByteArray>& chunks) {
        wdwMain& window = *m_window;
        Renew(window);
        ReceivedModel model;
        QString shadowBuffer;
        for (const QByteArray& bytes : chunks) {
            const QString chunk = QString::fromLatin1(bytes);
            const int firstNewLine = window.taReceived->document()->blockCount() - 1;
            // What the window's framing hands on, cut by the same function on a copy.
            const QStringList handedOn = panel::CutResponses(shadowBuffer, chunk);

            platform::RunGuarded([&] { window.TakeReceivedChunk(chunk); });

            const QStringList expected = model.Take(chunk);
            Check(!window.ReadBuffer.contains(panel::ResponseDelimiter), "ReadBuffer holds ~",
                  window.ReadBuffer);
            Check(window.ReadBuffer == model.Tail(), "ReadBuffer", window.ReadBuffer);
            Check(handedOn == expected, "responses lost, invented or changed",
                  handedOn.join(panel::ResponseDelimiter));
            Check(shadowBuffer == model.Tail(), "tail kept by the framing", shadowBuffer);

            QStringList expectedLines;
            for (const QString& response : expected)
                expectedLines += LoggedLines(response);
            expectedLines += QString();
            if (PaneLinesFrom(*window.taReceived, firstNewLine) != expectedLines)
                Violation("received pane", window.taReceived->document()->toRawText());
            if (!window.taSent->document()->isEmpty())
                Violation("sent pane not empty", window.taSent->toPlainText());
            Check(!window.comPort1->IsOpen(), "port opened");
            CheckLabels(window);
        }
    }

private:
    struct DisplayState {
        QString id, version, brightness;
        int frequencyRow = -1;
    };

    static DisplayState Displays(const wdwMain& window) {
        return {window.lbID->text(), window.lbVersion->text(), window.lbBrightness->text(),
                window.pmFreq->currentIndex()};
    }

    void Renew(wdwMain& window) const {
        window.ReadBuffer.clear();
        window.taReceived->clear();
        window.taSent->clear();
        window.lbID->setText(m_fresh.id);
        window.lbVersion->setText(m_fresh.version);
        window.lbBrightness->setText(m_fresh.brightness);
        const QSignalBlocker quiet(window.pmFreq);
        window.pmFreq->setCurrentIndex(m_fresh.frequencyRow);
    }

    std::unique_ptr<wdwMain> m_window;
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
