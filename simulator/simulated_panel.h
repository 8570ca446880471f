// The simulated panel: its state and the answer it gives to each command frame.
//
// Every answer is "*", the command's letter, the two-character panel ID, a value field and "~":
//   >SOOO<  *S<id>000~ light off, *S<id>001~ light on
//   >JOOO<  *J<id><brightness, three digits>~
//   >VOOO<  *V<id><version, three characters>~
//   >QOOO<  *Q<id><frequency digit>~         (or the digit forced by ForceFrequencyAnswer)
//   >LOOO<  *L<id>~                          light on
//   >DOOO<  *D<id>~                          light off
//   >Bnnn<  *B<id><nnn>~                     brightness nnn, 000 to 255
//   >FOOd<  *F<id><d>~                       frequency d, 1 to 7
// Any other frame, or a parameter out of range, changes nothing and gets no answer.
#pragma once

#include "simulator/frame_parser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

namespace sim {

inline constexpr qsizetype IdLength = 2;
inline constexpr qsizetype VersionLength = 3;
inline constexpr int MaximumBrightness = 255;
inline constexpr int LowestFrequency = 1;
inline constexpr int HighestFrequency = 7;

struct PanelState {
    bool lightOn = false;
    int brightness = 128;
    int frequency = 3;
    QByteArray id = "01";
    QByteArray version = "123";
};

// True when the text can stand in an answer's field of that length: printable ASCII without
// the delimiter "~".
bool IsFieldText(QByteArrayView text, qsizetype length);

class SimulatedPanel {
public:
    explicit SimulatedPanel(PanelState initial = {}) : m_state(std::move(initial)) {}

    const PanelState& state() const { return m_state; }

    // Answers the frequency query with this digit whatever the frequency is; nothing: the
    // frequency itself.
    void ForceFrequencyAnswer(std::optional<char> digit) { m_forcedFrequencyDigit = digit; }

    // Takes received bytes in any chunking; returns the answers to the frames they complete.
    QList<QByteArray> Receive(QByteArrayView bytes);

    // Forgets a frame that has begun but not ended (the panel restarts).
    void ForgetPartialFrame() { m_parser.Reset(); }

    // Carries out one whole frame; returns its answer, or nothing for a frame it does not know.
    QByteArray Answer(QByteArrayView frame);

private:
    QByteArray Reply(char code, QByteArrayView value = {}) const;

    PanelState m_state;
    std::optional<char> m_forcedFrequencyDigit;
    FrameParser m_parser;
};

} // namespace sim
