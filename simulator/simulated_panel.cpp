/*
 * Plays the panel's side of the protocol: bytes are gathered into frames, and each frame is
 * checked, applied to m_state and answered. A malformed, unknown or out-of-range frame yields an
 * empty answer, which Receive drops, so the sender hears nothing and the state stays as it was.
 * Values set by one frame are reported by later ones: 'J' gives the brightness that 'B' stored.
 */
#include "simulator/simulated_panel.h"

#include <algorithm>

namespace sim {
namespace {

constexpr QByteArrayView NoParameter = "OOO";
constexpr QByteArrayView FrequencyPrefix = "OO";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Three decimal digits, read as a number; nothing when they are not.
std::optional<int> ThreeDigitNumber(QByteArrayView text) {
    if (text.size() != 3 || !std::all_of(text.begin(), text.end(), IsDigit))
        return std::nullopt;
    return (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
}

// Pads on the left, so 7 becomes "007"; a longer number would pass uncut.
QByteArray ThreeDigits(int value) {
    return QByteArray::number(value).rightJustified(3, '0');
}

} // namespace

// Leaves out '~' because it ends an answer and would cut a field short.
bool IsFieldText(QByteArrayView text, qsizetype length) {
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c < '~'; });
}

QList<QByteArray> SimulatedPanel::Receive(QByteArrayView bytes) {
    QList<QByteArray> answers;
    for (const QByteArray& frame : m_parser.Feed(bytes)) {
        QByteArray answer = Answer(frame);
        if (!answer.isEmpty())
            answers.append(std::move(answer));
    }
    return answers;
}

QByteArray SimulatedPanel::Answer(QByteArrayView frame) {
    // The length is tested first, since front() and back() need a view that is not empty.
    if (frame.size() != FrameLength || frame.front() != '>' || frame.back() != '<')
        return {};
    const char letter = frame[1];
    const QByteArrayView parameter = frame.sliced(2, 3);
    if (letter == 'B') {
        const std::optional<int> brightness = ThreeDigitNumber(parameter);
        if (!brightness || *brightness > MaximumBrightness)
            return {};
        m_state.brightness = *brightness;
        return Reply('B', ThreeDigits(m_state.brightness));
    }
    if (letter == 'F') {
        const char digit = parameter[2];
        // The prefix is two letters O, not zeros, so a parameter such as "003" gets no answer.
        if (!parameter.startsWith(FrequencyPrefix) || digit < '0' + LowestFrequency ||
            digit > '0' + HighestFrequency)
            return {};
        m_state.frequency = digit - '0';
        return Reply('F', QByteArray(1, digit));
    }
    // The commands below take no value and must carry the three-letter filler instead.
    if (parameter != NoParameter)
        return {};
    switch (letter) {
    case 'S':
        return Reply('S', m_state.lightOn ? "001" : "000");
    case 'J':
        return Reply('J', ThreeDigits(m_state.brightness));
    case 'V':
        return Reply('V', m_state.version);
    case 'Q':
        // A forced digit changes only this answer: 'F' still stores and echoes the digit it was
        // sent.
        return Reply('Q', QByteArray(1, m_forcedFrequencyDigit.value_or(
                                            static_cast<char>('0' + m_state.frequency))));
    case 'L':
        m_state.lightOn = true;
        return Reply('L');
    case 'D':
        m_state.lightOn = false;
        return Reply('D');
    default:
        return {};
    }
}

// With an id of "01", code 'S' and value "001" give "*S01001~".
QByteArray SimulatedPanel::Reply(char code, QByteArrayView value) const {
    return '*' + QByteArray(1, code) + m_state.id + value.toByteArray() + '~';
}

} // namespace sim
