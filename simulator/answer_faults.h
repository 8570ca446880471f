// What a faulty panel or line does to the answers on their way out: a stray byte before each
// one, answers cut off before their "~", or no answers at all.
#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <utility>

namespace sim {

struct Faults {
    std::optional<char> strayByte; // sent just before every answer's "*"
    QList<int> cutAnswers;         // these answers, counted from 1 since the start, lose their "~"
    QByteArray cutCodes;           // every answer with one of these codes loses its "~"
    bool silent = false;           // frames are read, none is answered
};

class AnswerFaults {
public:
    explicit AnswerFaults(Faults faults = {}) : m_faults(std::move(faults)) {}

    bool silent() const { return m_faults.silent; }

    // The bytes that leave the panel for its next answer ("*", code, ID, value, "~"). Every
    // answer is counted, silenced ones included, so a cut answer's number does not depend on
    // other faults.
    QByteArray Shape(const QByteArray& answer);

private:
    bool IsCut(const QByteArray& answer) const;

    Faults m_faults;
    int m_answers = 0;
};

} // namespace sim
